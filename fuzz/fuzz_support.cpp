// Tarvok chess engine.
// What the fuzz targets share: a quiet, freshly reset engine and the checks that end a run.
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>

#include "book/book.h"
#include "game/game.h"
#include "notation/move_output.h"
#include "position/fen.h"
#include "position/hash.h"
#include "search/search.h"
#include "search/think.h"
#include "search/tt.h"
#include "support/reference.h"
#include "ui/engine.h"

void fuzz_init() {
    // The engine talks a lot; the fuzzer's own reports go to standard error.
    if (freopen("/dev/null", "w", stdout) == nullptr) abort();
    // Runs after the redirection, so whatever the reset prints is dropped too. The process starts
    // in variant 0.
    fuzz_reset(false);
}

void fuzz_reset(bool knightmate) {
    reset_engine_state();
    // Set after the reset, so the argument decides the variant whatever the reset left there.
    knightmate_mode = knightmate ? 1 : 0;
}

// Reads game_position at the moment of the call, so a caller must fail before it takes moves back
// or the report shows another position.
void fuzz_fail(const char* what, const std::string& context) {
    fprintf(stderr,
            "\n*** %s\n*** position %s (ply %d, undo_top %d, move_top %d, knightmate %d)\n%s\n",
            what, fen_text().c_str(), game_position.ply, game_position.undo_top,
            game_position.move_top, knightmate_mode, context.c_str());
    fflush(stderr);
    abort();
}

void check_invariants(const char* where, const std::string& context, bool between_commands) {
    if (const char* fault = position_invariant_violation(game_position, between_commands)) {
        fuzz_fail((std::string(where) + ": " + fault).c_str(), context);
    }
}

void check_reference(const char* where, const std::string& context) {
    if (const char* fault = reference_violation())
        fuzz_fail((std::string(where) + ": " + fault).c_str(), context);
}

void check_unchanged(const PositionSnapshot& before, const char* where,
                     const std::string& context) {
    if (take_snapshot(game_position) != before) fuzz_fail(where, context);
}

// Swaps the stdout stream itself, so output written straight to descriptor 1 is not caught. f must
// return normally, or stdout stays on the sink.
std::string printed(const std::function<void()>& f) {
    char* text = nullptr;
    size_t size = 0;
    FILE* sink = open_memstream(&text, &size);
    if (sink == nullptr) abort();
    FILE* const saved = stdout;
    stdout = sink;
    f();
    stdout = saved;
    // Closing flushes the stream and settles text and size, so both are read only afterwards; the
    // buffer is then ours to free.
    fclose(sink);
    std::string result(text, size);
    free(text);
    return result;
}

std::string fen_text() {
    std::string text;
    for (int rank = 7; rank >= 0; rank--) {
        int empty = 0;
        for (int file = 0; file < 8; file++) {
            // Squares run up the files: e4 is file 4, rank 3, so cell 35.
            const int p = game_position.board[file * 8 + rank];
            if (p == EMPTY) {
                empty++;
                continue;
            }
            if (empty) text += char('0' + empty);
            empty = 0;
            // A code above BLACK_PAWN prints as '?' without a lookup, so a damaged board can still
            // be reported.
            text += p <= BLACK_PAWN ? PIECE_LETTERS[p] : '?';
        }
        if (empty) text += char('0' + empty);
        if (rank) text += '/';
    }
    text += (game_position.ply & 1) ? " b " : " w ";
    // Castling and en passant appear as the raw cell numbers, not in FEN notation.
    text += std::to_string(game_position.board[CELL_CASTLING]) + " ep " +
            std::to_string(game_position.board[CELL_EN_PASSANT]);
    return text;
}
