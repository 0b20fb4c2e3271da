// Tarvok chess engine.
// The modern search's 64-bit position keys: constant tables drawn once at start, the key of a
// position from scratch, and its change by a move or by an undo segment of the log.
#pragma once

#include <cstdint>

#include "position/board.h"

namespace modern {

struct KeyTables {
    uint64_t piece[13][64];
    uint64_t castling[16];
    uint64_t en_passant[64];
    uint64_t white_to_move;
};
extern const KeyTables keys;

// full_key: the key of the current position, from scratch.
uint64_t full_key(Position& pos);

// segment_delta: the key change of the segment whose marker is at undo_log[marker]: each cell it
// names once, from its first logged (oldest) value to its value now.
uint64_t segment_delta(Position& pos, int marker);

// cell_key: the key of the cell's value in a key, nothing for the cells no key covers.
inline uint64_t cell_key(int cell, int value) {
    if (cell < 64) return keys.piece[value][cell];
    if (cell == CELL_CASTLING) return keys.castling[value & 15];
    if (cell == CELL_EN_PASSANT) return keys.en_passant[value & 63];
    return 0;
}

// key_before_move: the key after m, from the position before it: exact for every move that is
// not special (castling, a double step, a promotion, en passant), which segment_delta keys after
// the fact. Known before the move is made, the child's bucket can be asked for that much sooner.
inline uint64_t key_before_move(Position& pos, Move m, uint64_t key) {
    const int from = move_from(m), to = move_to(m), piece = pos.board[from];
    const int rights = pos.board[CELL_CASTLING];
    const int kept = rights & ~(castling_mask[from] | castling_mask[to]);
    return key ^ keys.white_to_move ^ keys.en_passant[pos.board[CELL_EN_PASSANT] & 63] ^
           keys.piece[piece][from] ^ keys.piece[piece][to] ^ keys.piece[pos.board[to]][to] ^
           keys.castling[rights & 15] ^ keys.castling[kept & 15];
}

}  // namespace modern
