// Tarvok chess engine.
// The modern search's quiescence: the captures and promotions that may raise the static
// evaluation, or every move in check.
#include "movegen/movegen.h"
#include "search/modern/worker.h"

namespace modern {

// Fail-soft negamax: the result may lie outside alpha and beta. Out of check, the evaluation is a
// floor for best, since the side to move may decline every capture; in check there is no such
// floor and every move is tried. A 0 returned on a stop is no score, so callers test aborted()
// before using it.
int Worker::qsearch(int alpha, int beta, int p) {
    ++nodes;
    if (stopping()) return 0;
    pv_length[p] = 0;
    if (p > seldepth) seldepth = p;
    if (drawn_by_rule(p)) return ply_limit_score(pos, p);
    if (stack_full(pos, p)) {
        build_attack_sets(pos);
        return evaluate(p);
    }

    // The table first: a node it settles builds no attack maps.
    const bool pv = beta - alpha > 1;
    const uint64_t key = key_path[p];
    const TableProbe table = probe_table(key, p);
    if (table.found && !pv && settles(table.bound, table.score, alpha, beta)) return table.score;
    MttSlot* const slot = table.slot;

    const bool check = check_and_prepare_eval();
    int best = -SCORE_INFINITY, stand = NO_EVAL, raw = 0;
    if (!check) {
        raw = table.found ? mtt_eval(table.entry) : MTT_NO_EVAL;
        if (raw == MTT_NO_EVAL) raw = evaluate(p);
        stand = histories.corrected(pos, raw);
        frames[p].eval = stand;
        int refined = stand;
        // The table's score replaces the evaluation only if its bound points that way: with stand
        // 40, a score of 90 counts as a lower bound or exact, not as an upper bound.
        if (table.found && (table.bound & (table.score > stand ? BOUND_LOWER : BOUND_UPPER))) {
            refined = table.score;
        }
        if (refined >= beta) {
            // An entry already found is kept, as it may hold a move or a greater depth.
            if (!table.found)
                mtt_store(slot, key, score_to_table(refined, p), raw, 0, 0, BOUND_LOWER);
            return refined;
        }
        best = refined;
        if (refined > alpha) alpha = refined;
    } else {
        frames[p].eval = NO_EVAL;
    }

    if (use_net) build_opponent_attacks(pos);
    const int base = pos.move_top;
    if (check)
        gen_moves(pos, 0);
    else
        gen_captures(pos);
    const int top = pos.move_top;
    score_moves(base, top, table.move, p);

    // Taken after the evaluation has raised alpha, so a node where no move beats it is stored as
    // an upper bound.
    const int alpha0 = alpha;
    int best_move = 0, legal = 0;
    for (int i = base; i < top; i++) {
        pick(i, top);
        const Move m = pos.move_stack[i].move;
        const bool promotion = is_promotion(pos, m);
        if (!check) {
            if (!promotion && !is_capture(pos, m)) continue;  // castling
            if (promotion && move_promotion(m) != 0) continue;
            // With stand 0, alpha 500 and a victim worth 300, 450 falls short and the capture is
            // skipped.
            if (!promotion && stand + captured_value(pos, m) + 150 <= alpha) continue;
            if (!see_ge(pos, m, 0)) continue;
        }
        // Read before the move is played, while the piece still stands there.
        const int piece = pos.board[move_from(m)];
        if (!play(m, p)) continue;
        legal++;
        enter_move(p, m, piece);
        const int v = -qsearch(-beta, -alpha, p + 1);
        retract_move(pos);
        if (aborted()) {
            pos.move_top = base;
            return 0;
        }
        if (v > best) {
            best = v;
            if (v > alpha) {
                alpha = v;
                best_move = m;
                if (v >= beta) break;
            }
        }
    }
    pos.move_top = base;

    // Out of check, no legal move here proves nothing, because quiet moves were not tried.
    if (check && legal == 0) return -MATE_SCORE + p;
    const uint8_t b =
        best >= beta ? BOUND_LOWER : (best > alpha0 && pv ? BOUND_EXACT : BOUND_UPPER);
    mtt_store(slot, key, score_to_table(best, p), raw, best_move, 0, b);
    return best;
}

}  // namespace modern
