// Tarvok chess engine.
// The modern search: principal variation search with null move, late-move reductions and
// pruning, static exchange evaluation, killer, counter and continuation-history ordering, its own
// transposition table, aspiration windows, MultiPV and a time manager with soft and hard limits.
// It plays over the same position, generator and evaluation as think.
#pragma once

#include <cstdint>

#include "position/board.h"
#include "position/stacks.h"
#include "search/limits.h"
#include "search/result.h"

constexpr int MODERN_MAX_DEPTH = 100;
constexpr int MODERN_MAX_MULTIPV = 64;

// What one modern search may spend. Zero means no limit of that kind.
struct ModernLimits {
    int depth = 0;           // deepest iteration (MODERN_MAX_DEPTH when 0)
    uint64_t nodes = 0;      // the search stops once it has entered this many nodes
    int64_t soft_ms = 0;     // no iteration starts that is unlikely to finish by this time
    int64_t hard_ms = 0;     // a running iteration is abandoned at this time
    bool infinite = false;   // only depth and search_aborted end it; a forced move is searched on
    int multipv = 1;         // how many best root moves get a line of their own
    int mate = 0;            // a mate in this many moves or fewer for the mover ends the search
    int halfmove_clock = 0;  // the root's plies since a capture or pawn move (fifty-move rule)
    int threads = 0;         // threads to search on, at most the Threads setting's; 0: all of them
    const Move* search_moves = nullptr;  // the root moves to search, when not all
    int search_move_count = 0;
    void (*report)(const IterationReport& report) = nullptr;  // each finished iteration, per line
    void (*poll)() = nullptr;  // called every 1024 nodes; may set search_aborted
};

// modern_time_budget: the soft and hard limits (ms from the search's start) for a clock of
// time_left ms with an increment, moves to go (0 for the rest of the game) and overhead ms kept
// back for the GUI and the pipe.
void modern_time_budget(int64_t time_left, int64_t increment, int moves_to_go, int64_t overhead,
                        int64_t& soft, int64_t& hard);

// modern_limits: the modern search's limits for a request of the front ends: the depth, the
// nodes, the clock with its increment, moves to go (or xboard's moves per session) and overhead
// through modern_time_budget, a fixed time per move as a ceiling, the front end's own budgets
// when there is neither, infinite and open-ended searches without any; MultiPV from the setting.
ModernLimits modern_limits(const Position& pos, const SearchLimits& limits);

// modern_think: searches root for its side to move within limits and returns its result: the
// best move (0 when there is no legal move), its score, line and depth, the nodes, and the best
// root lines. Reports each finished iteration through limits.report, one report per line of
// MultiPV, each with its line. The search plays on its own copies of root; root itself only has
// the evaluation's square tables prepared. At a fixed depth or node count it is deterministic
// after modern_clear. It writes none of the classic search's results.
SearchResult modern_think(Position& root, const ModernLimits& limits);

// modern_progress: what the running modern search has done, or the latest one did.
SearchProgress modern_progress();

// modern_ponderhit: the running search, begun as infinite, now has the limits modern_limits gives
// for the clock of limits, counted from this moment (a ponder hit); it may be called from the poll.
void modern_ponderhit(const Position& pos, const SearchLimits& limits);

// modern_key: the modern search's 64-bit key of pos, from scratch.
uint64_t modern_key(Position& pos);
// modern_key_after: the key after m without playing it, as the search keys a move that is not
// special (castling, a double step, a promotion, en passant).
uint64_t modern_key_after(Position& pos, Move m);

// modern_check_workers: every worker of the thread count set plays random lines of up to plies
// moves from its own copy of root and checks its keys and accumulators against ones made from
// scratch, and runs its move picker at every node (Worker::check_walk); nullptr when they agree,
// else the first fault.
const char* modern_check_workers(Position& root, uint64_t seed, int plies);

// modern_clear: the table and the move-ordering statistics emptied (a new game, Clear Hash).
void modern_clear();

// modern_reset: as the program starts: no table until a search needs one, everything empty.
void modern_reset();
