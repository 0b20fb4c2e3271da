// Tarvok chess engine.
// The root search: iterative deepening over one root iteration at a time, the aspiration window,
// the limits of the request, and the report of each finished iteration.
#include "search/think.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "eval/pst.h"
#include "movegen/attack_map.h"
#include "movegen/movegen.h"
#include "position/make_move.h"
#include "search/search.h"

uint16_t node_key(uint32_t count) {
    uint32_t k = 0;
    while (count >= 2048) {
        count >>= 1;
        k++;
    }
    return uint16_t(65535 - (2048 * k + count));
}

int take_principal_variation(Position& pos, Move* line, int capacity) {
    int length = 0;
    while (classic.pv_top > 0 && length < capacity && pos.ply < SEARCH_PLY_LIMIT) {
        const Move m = classic.pv_stack[--classic.pv_top];
        // Checked before it is played: nothing illegal ever reaches the board.
        if (!is_legal_move(pos, m)) break;
        line[length++] = m;
        apply_move(pos, m);
    }
    classic.pv_top = 0;
    while (pos.ply > classic.root_ply) retract_move(pos);
    return length;
}

void think_reset() { classic.last_score = 0; }

namespace {

// The root search's state, kept from one iteration to the next.
struct RootSearch {
    int n;            // moves in the root list (the illegal ones are dropped as they are met)
    int alpha, beta;  // the window of the next root move's search
    int32_t last;     // classic.node_count when the latest root move's search began
    Move best_move;
    int best;
};

// The search's clocks and limits, from the request.
int64_t start_search(Position& pos, const SearchLimits& limits) {
    classic.node_count = 0;
    classic.root_ply = pos.ply;
    prepare_pst(pos);
    const int64_t start = now_ms();
    classic.search_deadline = start + limits.soft_ms;
    // A GUI clock bounds every iteration by time; without one, by nodes. An analysis runs until
    // its input stops it.
    classic.hard_deadline = limits.hard_ms > 0 ? start + limits.hard_ms : 0;
    classic.iteration_node_limit = limits.hard_ms > 0 ? 0 : limits.iteration_nodes;
    if (limits.open_ended) {
        classic.search_deadline = INT64_MAX;
        classic.hard_deadline = 0;
        classic.iteration_node_limit = 0;
    }
    classic.search_node_limit = limits.nodes > 0 ? std::min<int64_t>(limits.nodes, INT32_MAX) : 0;
    classic.search_poll_hook = limits.poll;
    search_aborted = 0;
    return start;
}

// One iteration over the root list to depth d. Returns the slot it stopped at: r.n when it
// finished, else the move whose search was cut.
int search_root(Position& pos, RootSearch& r, int d) {
    classic.iteration_first_node = uint32_t(classic.node_count);
    r.best = INT_MIN;
    int i = 0;
    while (i < r.n) {
        classic.root_move_index = i;
        apply_move(pos, pos.move_stack[i].move);
        if (mover_king_attacked(pos)) {
            // An illegal root move is dropped for the rest of the search.
            retract_move(pos);
            pos.move_stack[i] = pos.move_stack[--r.n];
            pos.move_top = r.n;
            continue;
        }
        int v;
        if (d > 1) {
            v = -ab_search(pos, d - 1, -r.beta, -r.alpha);
        } else {
            classic.pv_top = 0;
            v = -quiesce(pos, -r.beta, -r.alpha);
        }
        retract_move(pos);
        if (search_aborted) break;

        // Outside the window: the same move again with the full window, unless it was full
        // already (only absurd material gets there, and it would repeat for ever). Its node count
        // then takes in both searches.
        const bool full = r.alpha == -SCORE_INFINITY && r.beta == SCORE_INFINITY;
        if ((v >= r.beta || (v <= r.alpha && i == 0)) && !full) {
            r.alpha = -SCORE_INFINITY;
            r.beta = SCORE_INFINITY;
            continue;
        }

        pos.move_stack[i].key = node_key(uint32_t(classic.node_count) - uint32_t(r.last));
        r.last = classic.node_count;

        if (v > r.best) {
            r.best = v;
            r.alpha = v;
            r.beta = v + 1;
            r.best_move = pos.move_stack[i].move;
            std::swap(pos.move_stack[i], pos.move_stack[0]);
            if (classic.pv_top < PV_STACK_SIZE)
                classic.pv_stack[classic.pv_top++] = int16_t(r.best_move);
        }
        i++;
    }
    return i;
}

// Only the root moves the limits name stay in the list, in its order.
void keep_search_moves(Position& pos, const SearchLimits& limits) {
    const int* const end = limits.search_moves + limits.search_move_count;
    int kept = 0;
    for (int i = 0; i < pos.move_top; i++) {
        if (std::find(limits.search_moves, end, int(pos.move_stack[i].move)) != end)
            pos.move_stack[kept++] = pos.move_stack[i];
    }
    pos.move_top = kept;
}

}  // namespace

Move think(Position& pos, const SearchLimits& limits) {
    const int64_t start = start_search(pos, limits);

    // The root list, generated and sorted once, at the bottom of the move stack.
    pos.move_top = 0;
    gen_moves(pos, 0);
    sort_entries(pos, 0);
    if (limits.search_move_count > 0) keep_search_moves(pos, limits);

    // The first iteration searches with the full window.
    RootSearch r{pos.move_top, -SCORE_INFINITY, SCORE_INFINITY, classic.node_count, 0, 0};
    classic.iteration_depth = 1;
    Move finished_move = 0;  // best move and score of the last finished iteration
    int finished_score = 0;

    while (limits.depth >= 1) {
        const int d = classic.iteration_depth;
        const int stopped_at = search_root(pos, r, d);

        // An abandoned iteration counts for nothing: the last finished one decides. A cut first
        // iteration keeps its best fully searched move, or the legal move it was on.
        if (search_aborted) {
            if (d > 1) {
                r.best_move = finished_move;
                r.best = finished_score;
            } else if (r.best_move == 0) {
                r.best_move = pos.move_stack[stopped_at].move;
                r.best = 0;
            }
            break;
        }
        finished_move = r.best_move;
        finished_score = r.best;

        // A forced move, or none, needs no further thought, unless it is being analysed.
        classic.root_move_index = r.n;
        if (r.n == 0 || (r.n == 1 && !limits.open_ended)) break;

        const int64_t t = now_ms();
        const IterationReport report{
            classic.iteration_depth,      r.best,     t - start, classic.node_count,
            t >= classic.search_deadline, r.best_move};
        if (limits.report != nullptr) limits.report(report);
        if (report.time_up) break;
        if (limits.mate > 0 && r.best > MATE_SCORE - limits.mate) break;

        // The best move stays first; the rest follow by the nodes their searches took.
        pos.move_top = r.n;
        sort_entries(pos, 1);

        r.alpha = r.best - ASPIRATION_MARGIN;
        r.beta = r.best + ASPIRATION_MARGIN;
        if (++classic.iteration_depth > limits.depth) break;
    }

    // The limits and the hook cleared, the move stack empty again, and the chosen move's score.
    classic.hard_deadline = 0;
    classic.iteration_node_limit = 0;
    classic.search_node_limit = 0;
    classic.search_poll_hook = nullptr;
    pos.move_top = 0;
    classic.last_score = r.best;
    return r.best_move;
}
