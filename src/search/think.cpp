// Tarvok chess engine.
// The root search: iterative deepening, aspiration window, time control and thinking output.
#include "search/think.h"

#include <climits>
#include <cstdio>
#include <utility>

#include "eval/pst.h"
#include "movegen/attack_map.h"
#include "movegen/movegen.h"
#include "notation/move_output.h"
#include "position/make_move.h"
#include "search/search.h"

int32_t max_time = DEFAULT_MAX_TIME;
int32_t max_depth = DEFAULT_MAX_DEPTH;
int32_t post_enabled = 1;
int32_t hard_time_limit;
uint32_t untimed_iteration_nodes = UNTIMED_ITERATION_NODES;
int32_t last_score;

int32_t open_ended_search;

int32_t root_ply;
int32_t iteration_depth;
int64_t search_deadline;
int32_t root_move_index;
int32_t root_move_count;

uint16_t node_key(uint32_t count) {
    uint32_t k = 0;
    while (count >= 2048) {
        count >>= 1;
        k++;
    }
    return uint16_t(65535 - (2048 * k + count));
}

void (*thinking_output)(const IterationReport& report) = print_thinking_line;

int take_principal_variation(Move* line, int capacity) {
    int length = 0;
    while (pv_top > 0 && length < capacity && ply < SEARCH_PLY_LIMIT) {
        const Move m = pv_stack[--pv_top];
        // Checked before it is played: nothing illegal ever reaches the board.
        if (!is_legal_move(m)) break;
        line[length++] = m;
        apply_move(m);
    }
    pv_top = 0;
    while (ply > root_ply) retract_move();
    return length;
}

void print_thinking_line(const IterationReport& report) {
    printf("%i %i %i %i ", report.depth, report.score, int(report.elapsed_ms / 10), report.nodes);
    if (report.time_up || !post_enabled) return;
    Move line[PV_STACK_SIZE];
    const int length = take_principal_variation(line, PV_STACK_SIZE);
    // Each move is written in the position it is played in.
    for (int i = 0; i < length; i++) {
        write_move_coord(line[i]);
        putchar(' ');
        apply_move(line[i]);
    }
    while (ply > root_ply) retract_move();
    putchar('\n');
}

void think_reset() {
    max_time = DEFAULT_MAX_TIME;
    max_depth = DEFAULT_MAX_DEPTH;
    hard_time_limit = 0;
    untimed_iteration_nodes = UNTIMED_ITERATION_NODES;
    post_enabled = 1;
    last_score = 0;
    open_ended_search = 0;
    thinking_output = print_thinking_line;
}

Move think(int depth_limit) {
    // Counters, the evaluation's tables and the limits of this search.
    node_count = 0;
    root_ply = ply;
    prepare_pst();
    const int64_t start = now_ms();
    search_deadline = start + max_time;
    // A GUI clock bounds every iteration by time; without one, by nodes. An analysis runs until
    // its input stops it.
    hard_deadline = hard_time_limit > 0 ? start + hard_time_limit : 0;
    iteration_node_limit = hard_time_limit > 0 ? 0 : untimed_iteration_nodes;
    if (open_ended_search) {
        search_deadline = INT64_MAX;
        hard_deadline = 0;
        iteration_node_limit = 0;
    }
    search_aborted = 0;

    // The root list, generated and sorted once, at the bottom of the move stack.
    move_top = 0;
    gen_moves(0);
    sort_entries(0);
    int n = move_top;

    // The deepening's state.
    iteration_depth = 1;
    Move best_move = 0;
    int best = 0;
    Move finished_move = 0;  // best move and score of the last finished iteration
    int finished_score = 0;

    if (depth_limit >= 1) {
        // The first iteration searches with the full window.
        int alpha = -SCORE_INFINITY, beta = SCORE_INFINITY;
        int32_t last = node_count;

        for (;;) {
            // One iteration over the root list.
            const int d = iteration_depth;
            iteration_first_node = uint32_t(node_count);
            best = INT_MIN;
            int i = 0;
            while (i < n) {
                root_move_index = i;
                root_move_count = n;
                apply_move(move_stack[i].move);
                if (mover_king_attacked()) {
                    // An illegal root move is dropped for the rest of the search.
                    retract_move();
                    move_stack[i] = move_stack[--n];
                    move_top = n;
                    continue;
                }
                int v;
                if (d > 1) {
                    v = -ab_search(d - 1, -beta, -alpha);
                } else {
                    pv_top = 0;
                    v = -quiesce(-beta, -alpha);
                }
                retract_move();
                if (search_aborted) break;

                // Outside the window: search again with the full window, unless it was full
                // already (only absurd material gets there, and it would repeat for ever).
                const bool full = alpha == -SCORE_INFINITY && beta == SCORE_INFINITY;
                if ((v >= beta || (v <= alpha && i == 0)) && !full) {
                    alpha = -SCORE_INFINITY;
                    beta = SCORE_INFINITY;
                    continue;
                }

                move_stack[i].key = node_key(uint32_t(node_count) - uint32_t(last));
                last = node_count;

                if (v > best) {
                    best = v;
                    alpha = v;
                    beta = v + 1;
                    best_move = move_stack[i].move;
                    std::swap(move_stack[i], move_stack[0]);
                    if (pv_top < PV_STACK_SIZE) pv_stack[pv_top++] = int16_t(best_move);
                }
                i++;
            }

            // An abandoned iteration counts for nothing: the last finished one decides. A cut
            // first iteration keeps its best fully searched move, or the legal move it was on.
            if (search_aborted) {
                if (d > 1) {
                    best_move = finished_move;
                    best = finished_score;
                } else if (best_move == 0) {
                    best_move = move_stack[i].move;
                    best = 0;
                }
                break;
            }
            finished_move = best_move;
            finished_score = best;

            // A forced move, or none, needs no further thought, unless it is being analysed.
            root_move_index = root_move_count = n;
            if (n == 0 || (n == 1 && !open_ended_search)) break;

            const int64_t t = now_ms();
            const IterationReport report{iteration_depth,      best,     t - start, node_count,
                                         t >= search_deadline, best_move};
            if (thinking_output != nullptr) thinking_output(report);
            if (report.time_up) break;

            // The best move stays first; the rest follow by the nodes their searches took.
            move_top = n;
            sort_entries(1);

            alpha = best - ASPIRATION_MARGIN;
            beta = best + ASPIRATION_MARGIN;
            if (++iteration_depth > depth_limit) break;
        }
    }

    // The limits cleared, the move stack empty again, and the chosen move's score.
    hard_deadline = 0;
    iteration_node_limit = 0;
    move_top = 0;
    last_score = best;
    return best_move;
}
