// Tarvok chess engine.
// The current position written as FEN text that the set-up reads back.
#pragma once

#include "position/board.h"

constexpr int FEN_SIZE = 128;  // room for the longest FEN with its counters, and the terminator

// fen_from_board: writes the position (board, side to move from ply) into text as a six-field
// FEN with the given half-move clock and move number. The en-passant field names the square
// behind the pawn that has just double-stepped. The commoner of Knightmate keeps the knight's
// letter, as the prompt's fen reads it.
void fen_from_board(Position& pos, char* text, int halfmove_clock, int move_number);
