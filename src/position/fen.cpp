// Tarvok chess engine.
// Position set-up from FEN text.
#include "position/fen.h"

#include <cstdio>
#include <cstring>

#include "position/board.h"
#include "position/hash.h"

namespace {

bool is_fen_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The position stays as far as it was read, with its derived state in step.
bool fen_failure() {
    refresh_derived_state();
    printf("fen error\n\n");
    return false;
}

}  // namespace

bool board_from_fen(const char* text) {
    const char* p = text;

    // Step 1. Skip leading white space.
    while (is_fen_space(*p)) p++;

    // Step 2. Clear the position.
    for (int c = 0; c < BOARD_CELLS; c++) board[c] = 0;

    // Step 3. The placement, from a8; it ends after the square that completes the first rank.
    int file = 0, rank = 7;
    for (;;) {
        char c = *p++;
        if (c == '/') {
            // A ninth rank would lie below the board.
            if (rank == 0) return fen_failure();
            rank--;
            file = 0;
            continue;
        }
        if (c >= '1' && c <= '8') {
            int n = c - '0';
            // A rank may describe at most eight squares.
            if (file + n > 8) return fen_failure();
            file += n;
        } else if (c != '\0' && c != '-' && strchr(PIECE_LETTERS, c) != nullptr) {
            if (file >= 8) return fen_failure();
            board[file * 8 + rank] = uint8_t(strchr(PIECE_LETTERS, c) - PIECE_LETTERS);
            file++;
        } else {
            return fen_failure();
        }
        if (rank == 0 && file >= 8) break;
    }

    // Step 4. The side letter stands right after one separator character.
    int new_ply = 0;
    if (*p != '\0') {
        p++;
        if (*p == 'b') new_ply = 1;
        if (*p != '\0') p++;
    }
    ply = new_ply;
    board[CELL_LAST_IRREVERSIBLE] = uint8_t(ply);

    // Step 5. Castling letters and an en-passant file anywhere in the rest.
    for (; *p != '\0'; p++) {
        switch (*p) {
            case 'K': board[CELL_CASTLING] |= WHITE_KINGSIDE; break;
            case 'Q': board[CELL_CASTLING] |= WHITE_QUEENSIDE; break;
            case 'k': board[CELL_CASTLING] |= BLACK_KINGSIDE; break;
            case 'q': board[CELL_CASTLING] |= BLACK_QUEENSIDE; break;
            default:
                if (*p >= 'a' && *p <= 'h') {
                    board[CELL_EN_PASSANT] = uint8_t((*p - 'a') * 8 + (ply == 0 ? 4 : 3));
                }
        }
    }

    // Steps 6 and 7. A fresh game history at the new position.
    refresh_derived_state();
    reset_stacks();
    return true;
}
