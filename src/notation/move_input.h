// Tarvok chess engine.
// Moves read from text (SAN, coordinates, castling spellings).
#pragma once

#include "position/board.h"

// read_move: the one legal move of the side to move that the text denotes, or 0 when the text
// yields no constraint, no legal move or more than one. consumed gets the characters read
// (leading blanks and trailing marks included), whatever the result.
Move read_move(const char* text, int& consumed);

// is_coordinate_word: the word is a coordinate move in form (e2e4, e7e8q), legal or not.
bool is_coordinate_word(const char* word);
