// Tarvok chess engine.
// The talking prompt's answers to a move it does not play: a pawn move the lenient reader would
// turn into another piece's move, and why a refused move is no move here. Nothing of it appears on
// pipes or under a GUI unless the Friendly setting says on.
#pragma once

#include "position/board.h"

// friendly_holds_move: at the talking prompt, when line is written as a pawn move (no piece
// letter, not both squares given) and was read as m, another piece's move, says what it would play
// and how to type it ("e4: no pawn can go to e4; type Ne4 to play the knight") and returns true:
// the move is not played. False, having printed nothing, in every other case.
bool friendly_holds_move(const char* line, Move m);

// friendly_explain_refusal: after the line that a refused move gets, why the move written in line
// is none here: the king in check and by what, a king left in check, castling without its right
// or through an attacked square, a promotion without its piece, the moves an ambiguous text may
// mean, the Knightmate pieces. Nothing for a line that is no move, or when the game is over.
void friendly_explain_refusal(const char* line);
