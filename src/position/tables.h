// Tarvok chess engine.
// The Zobrist keys, drawn once at start-up and again by `new`.
#pragma once

#include "position/board.h"

// init_tables: draws the 3072 key bytes from random_state; board_key follows the new keys.
void init_tables(Position& pos);
