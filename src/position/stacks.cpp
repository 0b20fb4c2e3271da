// Tarvok chess engine.
// The per-game stacks: the hash of every position by ply, the undo log and the shared move stack.
#include "position/stacks.h"

#include "position/hash.h"

void reset_stacks(Position& pos) {
    pos.move_top = 0;
    pos.undo_top = 0;
    pos.hash_history[pos.ply] = position_hash(pos);
}
