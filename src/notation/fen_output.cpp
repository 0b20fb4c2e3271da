// Tarvok chess engine.
// The current position written as FEN text that the set-up reads back.
#include "notation/fen_output.h"

#include <cstdio>

#include "position/board.h"

void fen_from_board(Position& pos, char* text, int halfmove_clock, int move_number) {
    char* p = text;
    for (int rank = 7; rank >= 0; rank--) {
        int empty = 0;
        for (int file = 0; file < 8; file++) {
            const int piece = pos.board[file * 8 + rank];
            if (piece == EMPTY || piece > BLACK_PAWN) {
                empty++;
                continue;
            }
            if (empty > 0) *p++ = char('0' + empty);
            empty = 0;
            *p++ = PIECE_LETTERS[piece];
        }
        if (empty > 0) *p++ = char('0' + empty);
        if (rank > 0) *p++ = '/';
    }
    *p++ = ' ';
    *p++ = pos.side_to_move() ? 'b' : 'w';
    *p++ = ' ';
    const uint8_t rights = pos.board[CELL_CASTLING];
    if (rights & WHITE_KINGSIDE) *p++ = 'K';
    if (rights & WHITE_QUEENSIDE) *p++ = 'Q';
    if (rights & BLACK_KINGSIDE) *p++ = 'k';
    if (rights & BLACK_QUEENSIDE) *p++ = 'q';
    if ((rights & 15) == 0) *p++ = '-';
    *p++ = ' ';
    // The cell holds the pawn's own square; FEN names the square it passed over.
    const int pawn = pos.board[CELL_EN_PASSANT];
    const int pawn_rank = pos.side_to_move() ? 3 : 4;
    if (pawn != 0 && pawn < 64 && square_rank(pawn) == pawn_rank) {
        *p++ = char('a' + square_file(pawn));
        *p++ = char('1' + (pos.side_to_move() ? 2 : 5));
    } else {
        *p++ = '-';
    }
    snprintf(p, size_t(FEN_SIZE - (p - text)), " %d %d", halfmove_clock, move_number);
}
