// Tarvok chess engine.
// Fuzz target: any text read as moves in a set of positions of both variants. A move read must be
// a legal move of the position, the count of characters read must stay within the text, and the
// position must be the same afterwards; the text is also read as a book line and entered as a
// command line.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "game/game.h"
#include "movegen/movegen.h"
#include "notation/move_input.h"
#include "notation/move_output.h"
#include "position/fen.h"
#include "position/hash.h"
#include "position/make_move.h"
#include "ui/engine.h"
#include "ui/prompt/move_entry.h"

namespace {

// Positions with castling both ways, en passant, promotions with and without capture, rivals to
// disambiguate, pins, checks, mate and stalemate.
const char* const POSITIONS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
    "r3k2r/pppq1ppp/2npbn2/4p3/2B1P3/2NP1N2/PPPQ1PPP/R3K2R w KQkq - 0 8",
    "r3k2r/pppq1ppp/2npbn2/4p3/2B1P3/2NP1N2/PPPQ1PPP/R3K2R b KQkq - 0 8",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    "rnbqkbnr/pppp1ppp/8/8/3Pp3/8/PPP1PPPP/RNBQKBNR b KQkq d3 0 3",
    "1r2k3/P1P5/8/8/8/8/1p4p1/4K2R w K - 0 1",
    "1r2k3/P1P5/8/8/8/8/1p4p1/R3K1R1 b q - 0 1",
    "4k3/8/8/8/R3R3/8/8/R3K2N w - - 0 1",
    "4k3/8/2N1N3/8/8/2N1N3/8/4K3 w - - 0 1",
    "Q3Q3/8/8/8/Q3Q3/8/8/4K2k w - - 0 1",
    "4k3/4r3/8/8/8/8/4B3/4K3 w - - 0 1",
    "4k3/8/8/8/1b6/8/3P4/4K3 w - - 0 1",
    "3qk3/8/8/8/8/8/8/3QK3 b - - 0 1",
    "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",
    "6rk/5Npp/8/8/8/8/8/6K1 b - - 0 1",
    "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
    "8/2P5/8/8/8/8/5p2/K6k w - - 0 1",
    "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
};
constexpr int POSITION_COUNT = int(sizeof POSITIONS / sizeof POSITIONS[0]);

bool first_word_is(const char* line, const char* word) {
    char first[128];
    return sscanf(line, "%127s", first) == 1 && strcmp(first, word) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t control = data[0];
    const char* const fen = POSITIONS[(control >> 2) % POSITION_COUNT];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const int length = int(strlen(text.c_str()));  // read_move sees the text up to its first NUL
    const std::string context = std::string("position ") + fen +
                                (control & 1 ? " (knightmate)" : "") + " text \"" + text + "\"";

    fuzz_reset(control & 1);
    session.xboard_mode = notation_gui_spelling = (control >> 1) & 1;
    printed([&] { board_from_fen(game_position, fen); });
    const PositionSnapshot start = take_snapshot(game_position);

    // One move.
    int consumed = -1;
    const Move m = read_move(game_position, text.c_str(), consumed);
    check_unchanged(start, "read_move changed the position", context);
    if (consumed < 0 || consumed > length)
        fuzz_fail("read_move consumed outside the text", context);
    if (m != 0 && !is_legal_move(game_position, m))
        fuzz_fail("read_move returned an illegal move", context);

    // The same text entered at the prompt: played when it is a move, refused and harmless if not.
    printed([&] { move_entry(text.c_str()); });
    check_invariants("after move_entry", context, true);
    const bool refused =
        m == 0 || first_word_is(text.c_str(), "remove") || is_protocol_word(text.c_str());
    if (refused) {
        check_unchanged(start, "a refused move changed the position", context);
    } else {
        if (game_position.ply != start.ply + 1)
            fuzz_fail("move_entry did not play the move read", context);
        if (game_position.hash_history[game_position.ply] != position_hash(game_position))
            fuzz_fail("move_entry recorded the wrong hash", context);
        const PositionSnapshot entered = take_snapshot(game_position);
        retract_move(game_position);
        check_unchanged(start, "the entered move did not take back", context);
        apply_move(game_position, m);
        check_unchanged(entered, "move_entry played another move", context);
        retract_move(game_position);
    }

    // The text as a book line: moves one after another until one fails.
    int position = 0;
    while (position <= length && game_position.ply < GAME_PLY_LIMIT) {
        const Move next = read_move(game_position, text.c_str() + position, consumed);
        if (consumed < 0 || consumed > length - position)
            fuzz_fail("read_move consumed outside the line", context);
        if (next == 0) break;
        if (!is_legal_move(game_position, next))
            fuzz_fail("read_move returned an illegal move in a line", context);
        if (consumed == 0) fuzz_fail("read_move returned a move from no text", context);
        position += consumed;
        apply_move(game_position, next);
        check_invariants("along a line", context, false);
        check_reference("along a line", context);
    }
    while (game_position.ply > start.ply) retract_move(game_position);
    check_unchanged(start, "a line of moves did not take back", context);
    return 0;
}
