// Tarvok chess engine.
// The position state and its derived state.
#include "position/board.h"

#include "position/hash.h"

Position the_position;
int knightmate_mode;
int32_t square_value[13][64];

void refresh_derived_state(Position& pos) {
    auto& board = pos.board;
    auto& piece_bb = pos.piece_bb;
    auto& side_bb = pos.side_bb;
    auto& file_count = pos.file_count;
    auto& board_key = pos.board_key;
    auto& square_value_sum = pos.square_value_sum;
    for (Bitboard& b : piece_bb) b = 0;
    for (Bitboard& b : side_bb) b = 0;
    for (auto& row : file_count) {
        for (uint8_t& n : row) n = 0;
    }
    board_key = 0;
    square_value_sum = 0;
    for (int s = 0; s < 64; s++) {
        // A cell holds a piece code.
        const int p = board[s] <= BLACK_PAWN ? int(board[s]) : int(EMPTY);
        piece_bb[p] |= Bitboard(1) << s;
        side_bb[piece_side[p]] |= Bitboard(1) << s;
        file_count[p][square_file(s) + 1]++;
        board_key ^= zobrist_key[p][s];
        square_value_sum += square_value[p][s];
    }
}
