// Tarvok chess engine.
// Moves in UCI coordinates (e2e4, e7e8q; e7e8m for the Knightmate commoner).
#pragma once

#include "position/board.h"

constexpr int UCI_MOVE_SIZE = 6;  // e7e8q and the terminator

// uci_move_text: m in UCI coordinates into text (UCI_MOVE_SIZE characters at least); board must
// show the position before m.
void uci_move_text(Position& pos, Move m, char* text);

// parse_uci_move: the legal move of the current position that text (one word) names, or 0.
Move parse_uci_move(Position& pos, const char* text);
