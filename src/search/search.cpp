// Tarvok chess engine.
// Alpha-beta and quiescence search.
#include "search/search.h"

#include "eval/eval.h"
#include "movegen/attack_map.h"
#include "movegen/history.h"
#include "movegen/movegen.h"
#include "position/hash.h"
#include "position/make_move.h"
#include "search/clock.h"
#include "search/tt.h"

ClassicSearch classic;
int32_t search_aborted;

namespace {

// A line that would run the ply-indexed arrays or the move stack out of room ends here.
inline bool out_of_room(Position& pos) {
    return pos.ply >= SEARCH_PLY_LIMIT || pos.move_top + MAX_POSITION_MOVES > MOVE_STACK_SIZE;
}

// The limits are looked at every 1024 nodes; the clock only when a hard deadline is set.
inline bool time_is_up() {
    if (search_aborted) return true;
    if ((uint32_t(classic.node_count) & 1023) != 0) return false;
    if (classic.search_poll_hook != nullptr) classic.search_poll_hook();
    if (classic.search_node_limit != 0 && classic.node_count >= classic.search_node_limit)
        search_aborted = 1;
    const bool nodes_spent =
        classic.iteration_node_limit != 0 &&
        uint32_t(classic.node_count) - classic.iteration_first_node >= classic.iteration_node_limit;
    if (nodes_spent || (classic.hard_deadline != 0 && now_ms() >= classic.hard_deadline))
        search_aborted = 1;
    return search_aborted != 0;
}

}  // namespace

void search_reset() {
    classic.node_count = 0;
    classic.pv_top = 0;
    classic.hard_deadline = 0;
    classic.iteration_node_limit = 0;
    classic.iteration_first_node = 0;
    classic.search_node_limit = 0;
    search_aborted = 0;
    classic.search_poll_hook = nullptr;
}

int ab_search(Position& pos, int depth, int alpha, int beta) {
    // Count the node; give up when a limit has passed, stop where the arrays run out.
    // Wraps, never overflows, on a very long search.
    classic.node_count = int32_t(uint32_t(classic.node_count) + 1);
    if (time_is_up()) return 0;
    if (out_of_room(pos)) {
        build_attack_sets(pos);
        return static_eval(pos);
    }
    const int alpha0 = alpha, beta0 = beta;

    // A wide window starts a new principal variation.
    if (alpha0 < beta0 - 1) classic.pv_top = 0;

    // Record the hash for the repetition scans of the nodes below.
    const uint32_t h = position_hash(pos);
    pos.hash_history[pos.ply] = h;

    // Third occurrence of the position with the same side to move.
    int repeats = 0;
    for (int i = pos.ply - 4; i >= pos.board[CELL_LAST_IRREVERSIBLE]; i -= 2) {
        if (pos.hash_history[i] == h && ++repeats >= 2) return 0;
    }

    // Probe the transposition table.
    int table_move = 0, cut_score = 0;
    if (tt_probe(h, depth, alpha, beta, table_move, cut_score)) return cut_score;

    // Generate, with the table move marked so that it sorts last and is searched first.
    // Each node builds what it reads itself, so that nodes cut off above build nothing; here that
    // is the opponent's attacked squares, for the check test and the keys.
    build_opponent_attacks(pos);
    history_mark(table_move);
    const bool check = in_check(pos);
    const int base = pos.move_top;
    gen_moves(pos, 0);
    history_unmark(table_move);

    // A side in check does not lose a ply.
    int best = -SCORE_INFINITY, best_move = 0;
    const int child_depth = check ? depth : depth - 1;

    // Search the moves, highest key first: most nodes cut off after a move or two, so the
    // first few are picked one by one and only a list that goes on is sorted.
    const int top = pos.move_top;
    for (int k = top - 1; k >= base; k--) {
        next_entry(pos, base, k, top);
        pos.move_top = k;
        const int m = pos.move_stack[k].move;
        apply_move(pos, m);
        // The child builds its own maps; an illegal move needs none.
        if (mover_king_attacked(pos)) {
            retract_move(pos);
            continue;
        }
        int v = child_depth > 0 ? -ab_search(pos, child_depth, -beta, -alpha)
                                : -quiesce(pos, -beta, -alpha);
        if (v < MATE_ZONE) v++;  // a mate further away scores one point nearer zero
        retract_move(pos);
        if (search_aborted) {
            pos.move_top = base;
            return 0;
        }
        if (v > best) {
            best = v;
            best_move = m;
            if (v > alpha) {
                alpha = v;
                if (v >= beta) break;
            }
        }
    }
    pos.move_top = base;

    // No legal move: mate or stalemate.
    if (best == -SCORE_INFINITY) best = check ? -MATE_SCORE : 0;

    // Reward the best move, store the result, and extend the principal variation.
    history_reward(best_move, depth);
    tt_store(h, depth, best, best_move, alpha0, beta0);
    if (alpha0 < beta0 - 1 && best_move != 0 && classic.pv_top < PV_STACK_SIZE) {
        classic.pv_stack[classic.pv_top++] = int16_t(best_move);
    }
    return best;
}

int quiesce(Position& pos, int alpha, int beta) {
    // Count the node, then stand pat on the static evaluation.
    // Wraps, never overflows, on a very long search.
    classic.node_count = int32_t(uint32_t(classic.node_count) + 1);
    if (time_is_up()) return 0;
    build_attack_sets(pos);  // the evaluation reads both sides' counts
    const int stand = static_eval(pos);
    if (stand >= beta || out_of_room(pos)) return stand;

    // The captures, promotions and castling moves, keyed as gen_moves keys them.
    int best = stand;
    const int base = pos.move_top;
    gen_captures(pos);  // the entries of gen_moves(CAPTURE_KEY_BASE)

    // Search them, highest key first, as ab_search does.
    const int top = pos.move_top;
    for (int k = top - 1; k >= base; k--) {
        next_entry(pos, base, k, top);
        pos.move_top = k;
        const int m = pos.move_stack[k].move;
        apply_move(pos, m);
        // The child builds its own maps; an illegal move needs none.
        if (mover_king_attacked(pos)) {
            retract_move(pos);
            continue;
        }
        const int v = -quiesce(pos, -beta, -alpha);
        retract_move(pos);
        if (search_aborted) {
            pos.move_top = base;
            return 0;
        }
        if (v > best) {
            best = v;
            if (v > alpha) {
                alpha = v;
                if (v >= beta) break;
            }
        }
    }
    pos.move_top = base;
    return best;
}
