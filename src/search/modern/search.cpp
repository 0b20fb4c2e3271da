// Tarvok chess engine.
// The modern search's main search: principal variation search with null move and its
// verification, reverse futility, internal iterative reduction, late-move pruning and reductions,
// static exchange pruning, and the correction of the static evaluation by what it finds.
#include <cstring>

#include "movegen/movegen.h"
#include "search/modern/worker.h"

namespace modern {

namespace {

// The natural logarithm at compile time (std::log is not constexpr): halvings to [1, 2), then
// the series of 2 atanh((x - 1) / (x + 1)). Within an ulp or two of std::log; the table's values
// lie at least 0.0008 from a rounding step, so they are the same.
constexpr double log_of(double x) {
    double halvings = 0;
    while (x >= 2) {
        x /= 2;
        halvings++;
    }
    const double z = (x - 1) / (x + 1), z2 = z * z;
    double term = z, sum = 0;
    for (int n = 1; n < 60; n += 2) {
        sum += term / n;
        term *= z2;
    }
    return halvings * 0.693147180559945309417232121458176568 + 2 * sum;
}

}  // namespace

constexpr Reductions::Reductions() : table{} {
    double logs[64] = {};
    for (int n = 1; n < 64; n++) logs[n] = log_of(n);
    for (int d = 1; d < 64; d++) {
        for (int m = 1; m < 64; m++) table[d][m] = int(0.75 + logs[d] * logs[m] / 2.25);
    }
}

constinit const Reductions reductions;

int Worker::search(int alpha, int beta, int depth, int p, bool cut_node) {
    const bool pv = beta - alpha > 1;
    if (depth <= 0) return qsearch(alpha, beta, p);
    ++nodes;
    if (stopping()) return 0;
    pv_length[p] = 0;
    if (p > seldepth) seldepth = p;

    if (drawn_by_rule(p)) return ply_limit_score(pos, p);
    if (is_repetition(key_path[p])) return 0;
    if (stack_full(pos, p)) {
        build_attack_sets(pos);
        return evaluate(p);
    }
    // No mate can be nearer than one already found above.
    alpha = std::max(alpha, -MATE_SCORE + p);
    beta = std::min(beta, MATE_SCORE - p - 1);
    if (alpha >= beta) return alpha;

    const uint64_t key = key_path[p];
    const TableProbe table = probe_table(key, p);
    if (table.found && !pv && table.entry.depth >= depth &&
        settles(table.bound, table.score, alpha, beta)) {
        return table.score;
    }
    MttSlot* const slot = table.slot;
    const Move table_move = table.move;

    const bool check = check_and_prepare_eval();
    int eval = NO_EVAL, raw = 0;
    if (check) {
        frames[p].eval = NO_EVAL;
    } else {
        raw = table.found ? mtt_eval(table.entry) : MTT_NO_EVAL;
        if (raw == MTT_NO_EVAL) raw = evaluate(p);
        frames[p].eval = eval = histories.corrected(pos, raw);
        if (table.found && (table.bound & (table.score > eval ? BOUND_LOWER : BOUND_UPPER)))
            eval = table.score;
    }
    const int e2 = frames[p - 2].eval, e4 = frames[p - 4].eval;
    const bool improving =
        !check && (e2 != NO_EVAL ? frames[p].eval > e2 : e4 != NO_EVAL && frames[p].eval > e4);
    frames[p + 1].killers[0] = frames[p + 1].killers[1] = 0;

    bool tried_null_move = false;
    if (!pv && !check) {
        // Reverse futility: far enough above beta that a quiet move will not lose it all.
        if (depth <= 8 && eval - 75 * (depth - improving) >= beta && eval < MATE_WIN) return eval;

        // Null move: passing still holds beta, so a real move will.
        if (depth >= 3 && eval >= beta && frames[p - 1].move != NULL_MOVE && p >= nmp_min_ply &&
            beta > -MATE_WIN && has_pieces_to_pass(pos)) {
            const int r = 3 + depth / 3 + std::min((eval - beta) / 200, 3);
            tried_null_move = true;
            frames[p].move = NULL_MOVE;
            frames[p].piece = 0;
            frames[p].continuation = nullptr;
            const int marker = pos.undo_top;
            apply_null_move(pos);
            key_path[p + 1] = key ^ segment_delta(pos, marker);
            if (use_net) nnue_stack.push_null(p);
            int v = -search(-beta, -beta + 1, depth - r, p + 1, !cut_node);
            retract_move(pos);
            if (aborted()) return 0;
            if (v >= beta) {
                if (v >= MATE_WIN) v = beta;
                if (nmp_min_ply != 0 || depth < 12) return v;
                // Deep down, verify without passing for a few plies: zugzwang.
                nmp_min_ply = p + 3 * (depth - r) / 4;
                const int w = search(beta - 1, beta, depth - r, p, false);
                nmp_min_ply = 0;
                if (w >= beta) return v;
            }
        }
    }

    // Internal iterative reduction: without a table move this node is likely less important.
    if (depth >= 4 && table_move == 0 && (pv || cut_node)) depth--;

    // The generator reads this position's maps (castling through check, the en-passant flag of a
    // double step): the net's nodes have none yet, and a null move's search built other ones.
    if (tried_null_move || use_net) build_opponent_attacks(pos);
    const int base = pos.move_top;
    MovePicker picker;
    start_picking(picker, table_move, p);

    const int alpha0 = alpha;
    int best = -SCORE_INFINITY, best_move = 0, legal = 0;
    Move quiets[64];
    int quiet_pieces[64], quiet_count = 0;
    const int lmp_limit = (3 + depth * depth) / (2 - improving);
    // A quiet move checks only from a square on a line, step or jump from the king, or by
    // leaving a square on its lines: the others need not be played to know they do not.
    Bitboard check_from = 0, check_to = 0;
    if (const Bitboard king = pos.piece_bb[(pos.ply & 1) ? WHITE_KING : BLACK_KING]; king != 0) {
        const int s = highest_square(king);
        check_from = rook_attacks(s, 0) | bishop_attacks(s, 0);
        check_to = check_from | knight_jump_bb[s];
    }

    int32_t order = 0;
    for (Move m; (m = next_move(picker, order)) != 0;) {
        const int piece = pos.board[move_from(m)];
        const bool capture = is_capture(pos, m), promotion = is_promotion(pos, m);
        const bool quiet = !capture && !promotion;

        // Late, hopeless or losing quiet moves are left out unless they check; losing captures
        // at low depth always. A quiet move's order below the killers' is its history.
        const int hist = !quiet ? 0 : order < KILLER_SCORE ? order : quiet_history(m, piece, p);
        bool prune = false;
        if (best > -MATE_WIN) {
            if (quiet) {
                const int lmr_depth = std::max(
                    depth - 1 - reductions[std::min(depth, 63)][std::min(legal + 1, 63)], 0);
                prune = (depth <= 8 && legal >= lmp_limit) ||
                        (!check && lmr_depth <= 8 && eval + 100 + 90 * lmr_depth <= alpha) ||
                        (lmr_depth <= 3 && hist < -3000 * depth) ||
                        (lmr_depth <= 8 && !see_ge(pos, m, -25 * lmr_depth * lmr_depth));
            } else if (depth <= 8 && order < GOOD_CAPTURE_SCORE && !see_ge(pos, m, -100 * depth)) {
                continue;
            }
        }

        if (prune && !move_is_special(m) && !((check_from >> move_from(m)) & 1) &&
            !((check_to >> move_to(m)) & 1)) {
            continue;
        }
        // A move that may yet be pruned is not worth asking the memory for.
        const uint64_t child_key = move_is_special(m) ? 0 : key_before_move(pos, m, key);
        if (!prune && child_key != 0) mtt_prefetch(child_key);
        const int marker = pos.undo_top;
        if (!play_unkeyed(pos, m)) continue;
        // Only pruning and the reductions (from depth 3) ask whether the move checks.
        const bool gives_check = (prune || depth >= 3) && opponent_in_check(pos);
        if (prune && !gives_check) {
            retract_move(pos);
            continue;
        }
        if (prune && child_key != 0) mtt_prefetch(child_key);
        key_child(m, child_key, marker, p);
        legal++;
        enter_move(p, m, piece);
        const int new_depth = depth - 1 + (check ? 1 : 0);

        int v;
        if (legal == 1) {
            v = -search(-beta, -alpha, new_depth, p + 1, !pv && !cut_node);
        } else {
            int r = 0;
            if (depth >= 3 && (quiet || order < GOOD_CAPTURE_SCORE)) {
                r = reductions[std::min(depth, 63)][std::min(legal, 63)];
                r += !pv;
                r += !improving;
                r += cut_node;
                if (order >= KILLER_SCORE) r--;
                if (quiet) r -= hist / 8000;
                if (check || gives_check) r--;
                r = std::clamp(r, 0, new_depth - 1);
            }
            v = -search(-alpha - 1, -alpha, new_depth - r, p + 1, true);
            if (v > alpha && r > 0) v = -search(-alpha - 1, -alpha, new_depth, p + 1, !cut_node);
            if (pv && v > alpha && v < beta) v = -search(-beta, -alpha, new_depth, p + 1, false);
        }
        retract_move(pos);
        if (aborted()) {
            pos.move_top = base;
            return 0;
        }

        if (v > best) {
            best = v;
            if (v > alpha) {
                best_move = m;
                if (pv) {
                    pv_table[p][0] = m;
                    const int n = std::min(pv_length[p + 1], MAX_PLY);
                    memcpy(pv_table[p] + 1, pv_table[p + 1], sizeof(Move) * size_t(n));
                    pv_length[p] = n + 1;
                }
                if (v >= beta) {
                    if (quiet) reward_cutoff(m, piece, p, depth, quiets, quiet_pieces, quiet_count);
                    break;
                }
                alpha = v;
            }
        }
        if (quiet && quiet_count < 64) {
            quiets[quiet_count] = m;
            quiet_pieces[quiet_count++] = piece;
        }
    }
    pos.move_top = base;

    if (legal == 0) return check ? -MATE_SCORE + p : 0;

    const uint8_t b =
        best >= beta ? BOUND_LOWER : (best > alpha0 && pv ? BOUND_EXACT : BOUND_UPPER);
    // A quiet best move (or none) whose score says more than the evaluation: the bound decides
    // on which side the evaluation is known to be wrong.
    if (!check &&
        (best_move == 0 || (!is_capture(pos, best_move) && !is_promotion(pos, best_move))) &&
        std::abs(best) < MATE_WIN && !(b == BOUND_LOWER && best <= frames[p].eval) &&
        !(b == BOUND_UPPER && best >= frames[p].eval)) {
        histories.update_correction(pos, raw, best, depth);
    }
    mtt_store(slot, key, score_to_table(best, p), check ? 0 : raw, best_move, depth, b);
    return best;
}

}  // namespace modern
