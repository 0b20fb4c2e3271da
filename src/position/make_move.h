// Tarvok chess engine.
// Playing and taking back moves through the undo log.
#pragma once

#include "position/board.h"

// apply_move: plays m for the side to move, appends its undo segment to undo_log and advances ply.
// m must come from gen_moves for this position; the caller keeps ply below HASH_HISTORY_SIZE - 1.
void apply_move(Position& pos, Move m);

// apply_null_move: passes the turn: ends any en-passant chance and advances ply in a segment of its
// own, which retract_move takes back. The passed turn bounds the repetition scan as a capture does.
void apply_null_move(Position& pos);

// retract_move: restores the cells of the last undo segment and steps ply back; no-op if none.
void retract_move(Position& pos);
