// Tarvok chess engine.
// Zobrist keys and the position hash. The generator and the start-up tables the keys come from
// have headers of their own, included here for the hash's users.
#pragma once

#include <cstdint>

#include "position/board.h"
#include "position/random.h"
#include "position/tables.h"

extern uint32_t zobrist_key[13][64];  // key by piece code (1..12) and square; row 0 (EMPTY) stays 0

// position_hash: XOR of the keys of every occupied square, XOR 1 when white is to move. The XOR
// over the squares is kept in board_key as the squares change.
inline uint32_t position_hash(const Position& pos) {
    return pos.board_key ^ uint32_t(pos.side_to_move() ^ 1);
}
