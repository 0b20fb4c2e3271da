// Tarvok chess engine.
// Moves written in coordinate notation and SAN, and the legal-move listing.
#pragma once

#include <cstdint>

#include "position/board.h"

// 1: the GUI's spelling, in which the Knightmate commoner (the piece on the knight's code) is M, in
// moves read and written; 0: it is N. The front end sets it for a GUI.
extern int32_t notation_gui_spelling;

// promotion_letter: the letter of a promotion index as this engine writes it ("QRBN", or M for the
// Knightmate commoner under a GUI).
char promotion_letter(int index);

// write_square: prints the file letter and rank digit of a square.
void write_square(Square s);

// write_move_coord: prints from and to squares, and "=" with the promotion letter for a promotion.
// Reads the board before the move.
void write_move_coord(Move m);

constexpr int SAN_SIZE = 16;  // the longest SAN (Qa1xe5+, exd8=Q#) and the terminator

// san_text: m (legal in the current position) in SAN with its "+" or "#" mark, into text.
// Leaves board, ply and move_top as they were; the attack maps describe some other position.
void san_text(Move m, char* text);

// write_move_san: prints m (legal in the current position) in SAN with its "+" or "#" mark.
// Leaves board, ply and move_top as they were; the attack maps describe some other position.
void write_move_san(Move m);

// list_moves: the ls/list command: every legal move from the highest key down, then the count.
void list_moves(const char* line);
