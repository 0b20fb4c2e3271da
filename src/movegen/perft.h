// Tarvok chess engine.
// Counting the leaves of the legal move tree, for checking the generator.
#pragma once

#include <cstdint>

#include "position/board.h"

// perft: the number of legal move sequences of the given length from the current position.
// Uses gen_moves and the legality test exactly as the engine does; restores everything.
uint64_t perft(Position& pos, int depth);
