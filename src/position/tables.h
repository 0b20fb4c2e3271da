// Tarvok chess engine.
// The tables filled once at start-up (and again by `new`): the Zobrist keys, the step offsets and
// the castling masks.
#pragma once

#include "position/board.h"

// init_tables: draws the 3072 key bytes from random_state and fills the step offsets and castling
// masks; board_key follows the new keys.
void init_tables(Position& pos);
