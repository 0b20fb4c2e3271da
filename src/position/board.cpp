// Tarvok chess engine.
// The position state and the constant step, castling and value tables.
#include "position/board.h"


uint8_t board[BOARD_CELLS];
int ply;
int knightmate_mode;

int8_t king_step_offset[129];
int8_t knight_jump_offset[129];
uint8_t castling_mask[64];

uint32_t hash_history[HASH_HISTORY_SIZE];
uint8_t undo_log[UNDO_LOG_SIZE];
int undo_top;
MoveEntry move_stack[MOVE_STACK_SIZE];
int move_top;

