// Tarvok chess engine.
// Alpha-beta and quiescence search.
#pragma once

#include <cstdint>

#include "position/stacks.h"

constexpr int MATE_SCORE = 30000;
constexpr int SCORE_INFINITY = 32000;
constexpr int MATE_ZONE = -(MATE_SCORE - 1000);  // below this a score is a mate against the mover
constexpr int PV_STACK_SIZE = 128;

// A node at this ply has no children: every array indexed by ply stays in bounds.
constexpr int SEARCH_PLY_LIMIT = HASH_HISTORY_SIZE - 1;

extern int32_t node_count;               // nodes entered since the running think started
extern int16_t pv_stack[PV_STACK_SIZE];  // principal-variation moves, the deepest first
extern int pv_top;                       // next free cell of pv_stack

extern int64_t hard_deadline;  // now_ms() at which a running iteration is abandoned; 0 = never
extern uint32_t iteration_node_limit;  // nodes after which one iteration is abandoned; 0 = no limit
extern uint32_t iteration_first_node;  // node_count when the running iteration began
extern int64_t search_node_limit;      // nodes after which the whole search ends; 0 = no limit
extern int32_t search_aborted;         // set once a limit has passed; every level unwinds

// Called at every limit check (each 1024 nodes) when set: a front end that listens while the
// engine thinks reads its input there, and may set search_aborted to end the search. think sets
// it from its limits for the search's length.
extern void (*search_poll_hook)();

// search_reset: the search's counters, limits, hook and principal-variation stack as the program
// starts.
void search_reset();

// ab_search: fail-soft negamax of the current position to the remaining depth (at least 1).
// Needs pst prepared and builds the attack sets it reads; restores board, ply, the undo log and
// move_top, and records the position's hash at hash_history[ply].
int ab_search(Position& pos, int depth, int alpha, int beta);

// quiesce: stands pat on static_eval or tries the captures, promotions and castling moves the
// generator lists for CAPTURE_KEY_BASE. Same preconditions and restorations as ab_search.
int quiesce(Position& pos, int alpha, int beta);
