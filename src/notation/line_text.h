// Tarvok chess engine.
// A line of moves written out, as the thinking lines show the principal variation.
#pragma once

#include "position/board.h"

constexpr int LINE_TEXT_SIZE = 1024;  // a principal variation of 128 moves, each with its blank

// line_text: the moves of line, each legal where it stands after the ones before it from the
// current position, into text (LINE_TEXT_SIZE characters) with a blank after each: in
// coordinates (coord_text), or with uci in UCI's spelling. Board, ply and the undo log end as
// they were.
void line_text(Position& pos, const Move* line, int length, bool uci, char* text);

// line_san: the same line in SAN, each move with its check or mate mark as san_text writes it in
// the position it is played in, separated by single blanks, into text (size characters; moves that
// do not fit are left out). Board, ply and the undo log end as they were.
void line_san(Position& pos, const Move* line, int length, char* text, int size);
