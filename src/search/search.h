// Tarvok chess engine.
// Alpha-beta and quiescence search.
#pragma once

#include <cstdint>

#include "position/stacks.h"
#include "search/tt.h"

constexpr int MATE_SCORE = 30000;
constexpr int SCORE_INFINITY = 32000;
constexpr int MATE_ZONE = -(MATE_SCORE - 1000);  // below this a score is a mate against the mover
constexpr int PV_STACK_SIZE = 128;

// A node at this ply has no children: every array indexed by ply stays in bounds.
constexpr int SEARCH_PLY_LIMIT = HASH_HISTORY_SIZE - 1;

// The classic search's state: it runs on one thread, on the game's position, so there is one.
// Fixed-size, as its node counts depend on nothing else.
struct ClassicSearch {
    int32_t node_count;               // nodes entered since the running think started
    int16_t pv_stack[PV_STACK_SIZE];  // principal-variation moves, the deepest first
    int pv_top;                       // next free cell of pv_stack

    int64_t hard_deadline;          // now_ms() at which a running iteration is abandoned; 0 = never
    uint32_t iteration_node_limit;  // nodes after which one iteration is abandoned; 0 = no limit
    uint32_t iteration_first_node;  // node_count when the running iteration began
    int64_t search_node_limit;      // nodes after which the whole search ends; 0 = no limit

    // Called at every limit check (each 1024 nodes) when set: a front end that listens while the
    // engine thinks reads its input there, and may set search_aborted to end the search. think
    // sets it from its limits for the search's length.
    void (*search_poll_hook)();

    // think's (search/think.h).
    int32_t last_score;       // score of the move chosen by the latest search, root side's view
    int32_t root_ply;         // ply of the root position
    int32_t iteration_depth;  // depth of the running iteration
    int64_t search_deadline;  // now_ms() at which no further iteration starts
    int32_t root_move_index;  // root-list slot being searched; the list's length once finished

    // The table (search/tt.h) has storage of its own, so that a search never touches a loaded
    // opening book.
    TTEntry tt_table[TT_SLOTS];
};
extern ClassicSearch classic;

// Set once a limit has passed, and every level of either search unwinds: by the classic search's
// limits, and by a front end's poll to stop the search that runs, classic or modern.
extern int32_t search_aborted;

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
