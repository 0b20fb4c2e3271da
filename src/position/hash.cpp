// Tarvok chess engine.
// The Zobrist keys behind the position hash.
#include "position/hash.h"

uint32_t zobrist_key[13][64];
