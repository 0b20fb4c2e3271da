// Tarvok chess engine.
// The position state and its derived state.
#include "position/board.h"

#include "position/hash.h"

int knightmate_mode;
int32_t square_value[13][64];

void refresh_derived_state(Position& pos) {
    for (Bitboard& b : pos.piece_bb) b = 0;
    for (Bitboard& b : pos.side_bb) b = 0;
    for (auto& row : pos.file_count) {
        for (uint8_t& n : row) n = 0;
    }
    pos.board_key = 0;
    pos.square_value_sum = 0;
    for (int s = 0; s < 64; s++) {
        // A cell holds a piece code.
        const int p = pos.board[s] <= BLACK_PAWN ? int(pos.board[s]) : int(EMPTY);
        pos.piece_bb[p] |= Bitboard(1) << s;
        pos.side_bb[piece_side[p]] |= Bitboard(1) << s;
        pos.file_count[p][square_file(s) + 1]++;
        pos.board_key ^= zobrist_key[p][s];
        pos.square_value_sum += square_value[p][s];
    }
}
