// Tarvok chess engine.
// The random generator, Zobrist keys, position hashing and the table initialisation.
#pragma once

#include <cstdint>

#include "position/board.h"

extern int32_t random_state;            // Park-Miller state, 1..2147483646; 1 at program start
extern uint32_t zobrist_key[13][64];    // key by piece code (1..12) and square; row 0 (EMPTY) stays 0

// next_random: advances random_state by one minimal-standard step (Schrage) and returns it.
int32_t next_random();

// init_tables: draws the 3072 key bytes from random_state and fills the step offsets and castling
// masks; board_key follows the new keys.
void init_tables();

// position_hash: XOR of the keys of every occupied square, XOR 1 when white is to move. The XOR over
// the squares is kept in board_key as the squares change.
inline uint32_t position_hash() { return board_key ^ uint32_t(~ply & 1); }

// reset_stacks: empties the move stack and the undo log and records the hash at hash_history[ply].
void reset_stacks();
