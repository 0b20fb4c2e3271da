// Tarvok chess engine.
// Position set-up from FEN text.
#include "position/fen.h"

#include <cstdarg>
#include <cstdio>  // vsnprintf
#include <cstring>

#include "position/board.h"
#include "position/hash.h"

FenFailure fen_failure;

namespace {

bool is_fen_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A position read from FEN text, kept apart from the board until the whole text has been read.
struct FenSetup {
    uint8_t cells[BOARD_CELLS];
    int ply;
};

// How a character is named in a failure's description; the text lives as long as the value.
struct Shown {
    char text[16];
};
Shown shown(char c) {
    Shown s{};
    const unsigned char u = static_cast<unsigned char>(c);
    if (u > ' ' && u < 0x7F)
        snprintf(s.text, sizeof s.text, "'%c'", c);
    else if (c == ' ')
        snprintf(s.text, sizeof s.text, "a blank");
    else
        snprintf(s.text, sizeof s.text, "byte 0x%02x", u);
    return s;
}

// Notes what is wrong and where (start is the first character of the FEN itself).
[[gnu::format(printf, 3, 4)]] bool fail(const char* start, const char* at, const char* format,
                                        ...) {
    fen_failure.at = int(at - start) + 1;
    va_list args;
    va_start(args, format);
    vsnprintf(fen_failure.reason, sizeof fen_failure.reason, format, args);
    va_end(args);
    return false;
}

// A castling right stands only while the piece that castles (the one with the king's code, the
// royal piece in Knightmate too) and its rook are on their first squares, as in a game; any other
// right would move the king alone, to a position no game can reach.
void keep_founded_castling_rights(uint8_t* cells) {
    const struct {
        uint8_t right;
        Square king, rook;
        uint8_t king_code, rook_code;
    } rights[] = {
        {WHITE_KINGSIDE, SQ_E1, SQ_H1, WHITE_KING, WHITE_ROOK},
        {WHITE_QUEENSIDE, SQ_E1, SQ_A1, WHITE_KING, WHITE_ROOK},
        {BLACK_KINGSIDE, SQ_E8, SQ_H8, BLACK_KING, BLACK_ROOK},
        {BLACK_QUEENSIDE, SQ_E8, SQ_A8, BLACK_KING, BLACK_ROOK},
    };
    for (const auto& r : rights) {
        if (cells[r.king] != r.king_code || cells[r.rook] != r.rook_code)
            cells[CELL_CASTLING] &= uint8_t(~r.right);
    }
}

// Reads the text into s; on failure fills fen_failure and leaves the board alone.
bool read_fen(const char* text, FenSetup& s) {
    const char* p = text;

    // Skip leading white space.
    while (is_fen_space(*p)) p++;
    const char* const start = p;

    // Clear the position.
    memset(s.cells, 0, sizeof s.cells);

    // The placement, from a8; it ends after the square that completes the first rank.
    int file = 0, rank = 7;
    for (;;) {
        const char* at = p;
        char c = *p++;
        if (c == '/') {
            // A ninth rank would lie below the board.
            if (rank == 0) return fail(start, at, "'/' after rank 1 starts a ninth rank");
            rank--;
            file = 0;
            continue;
        }
        if (c >= '1' && c <= '8') {
            int n = c - '0';
            // A rank may describe at most eight squares.
            if (file + n > 8)
                return fail(start, at, "'%c' takes rank %d past eight squares", c, rank + 1);
            file += n;
        } else if (c != '\0' && c != '-' && strchr(PIECE_LETTERS, c) != nullptr) {
            if (file >= 8)
                return fail(start, at, "'%c' takes rank %d past eight squares", c, rank + 1);
            s.cells[file * 8 + rank] = uint8_t(strchr(PIECE_LETTERS, c) - PIECE_LETTERS);
            file++;
        } else if (c == '\0' && at == start) {
            return fail(start, at, "there is no FEN text");
        } else if (c == '\0' && rank == 0) {
            return fail(start, at, "the text ends after %d of rank 1's eight squares", file);
        } else if (c == '\0') {
            return fail(start, at, "the text ends in rank %d; the placement needs ranks 8 to 1",
                        rank + 1);
        } else if (rank == 0 && is_fen_space(c)) {
            return fail(start, at, "%s ends rank 1 after %d of its eight squares", shown(c).text,
                        file);
        } else {
            return fail(start, at, "%s is not a piece, a digit 1-8 or '/'", shown(c).text);
        }
        if (rank == 0 && file >= 8) break;
    }

    // The side letter stands right after one separator character.
    s.ply = 0;
    if (*p != '\0') {
        p++;
        if (*p == 'b') s.ply = 1;
        if (*p != '\0') p++;
    }
    s.cells[CELL_LAST_IRREVERSIBLE] = uint8_t(s.ply);

    // Castling letters and an en-passant file anywhere in the rest.
    for (; *p != '\0'; p++) {
        switch (*p) {
            // clang-format off
            case 'K': s.cells[CELL_CASTLING] |= WHITE_KINGSIDE; break;
            case 'Q': s.cells[CELL_CASTLING] |= WHITE_QUEENSIDE; break;
            case 'k': s.cells[CELL_CASTLING] |= BLACK_KINGSIDE; break;
            case 'q': s.cells[CELL_CASTLING] |= BLACK_QUEENSIDE; break;
            // clang-format on
            default:
                if (*p >= 'a' && *p <= 'h') {
                    s.cells[CELL_EN_PASSANT] = uint8_t((*p - 'a') * 8 + (s.ply == 0 ? 4 : 3));
                }
        }
    }
    keep_founded_castling_rights(s.cells);
    return true;
}

}  // namespace

bool board_from_fen(Position& pos, const char* text) {
    FenSetup s;
    if (!read_fen(text, s)) return false;

    // The one place where a set-up reaches the position.
    memcpy(pos.board, s.cells, sizeof pos.board);
    pos.ply = s.ply;

    // The derived state from the new squares, and a fresh game history at the new position.
    refresh_derived_state(pos);
    reset_stacks(pos);
    return true;
}

void position_reset(Position& pos) {
    knightmate_mode = 0;
    init_tables(pos);
    board_from_fen(pos, START_FEN);
}
