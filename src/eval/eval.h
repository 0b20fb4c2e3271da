// Tarvok chess engine.
// The static evaluation.
#pragma once

#include "position/board.h"

// static_eval: the score of the position for the side to move, from pst, the pawn-structure,
// rook-file and square-control terms and a small game-dependent random term. Needs the attack
// maps of the current position and pst prepared for the running search; changes nothing.
int static_eval(Position& pos);
