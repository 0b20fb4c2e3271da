// Tarvok chess engine.
// The per-game stacks: the hash of every position by ply, the undo log and the shared move stack.
#include "position/stacks.h"

#include "position/hash.h"

uint32_t hash_history[HASH_HISTORY_SIZE];
uint8_t undo_log[UNDO_LOG_SIZE];
int undo_top;
MoveEntry move_stack[MOVE_STACK_SIZE];
int move_top;

void reset_stacks() {
    move_top = 0;
    undo_top = 0;
    hash_history[ply] = position_hash();
}
