// Tarvok chess engine.
// Moves read from text (SAN, coordinates, castling spellings) and played from the command line.
#pragma once

#include "position/board.h"

// read_move: the one legal move of the side to move that the text denotes, or 0 when the text
// yields no constraint, no legal move or more than one. consumed gets the characters read
// (leading blanks and trailing marks included), whatever the result.
Move read_move(const char* text, int& consumed);

// move_entry: plays the move the line denotes and records its hash, then tells
// move_entered_hook; or reports the line.
void move_entry(const char* line);

// move_entered_hook: set by the user interface, told of every move move_entry has played.
extern void (*move_entered_hook)(Move m);

// take_back_two_plies: the GUI's "remove": takes back the last two plies when there are two.
void take_back_two_plies();

// is_protocol_word: GUI words the command table lacks; they are never read as moves.
bool is_protocol_word(const char* line);
