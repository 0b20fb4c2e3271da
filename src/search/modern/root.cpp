// Tarvok chess engine.
// The modern search's root: the root moves, the iterative deepening over them with aspiration
// windows and MultiPV, and the report of each finished iteration.
#include <cstring>

#include "movegen/movegen.h"
#include "position/hash.h"
#include "search/modern/worker.h"
#include "search/think.h"

namespace modern {

// One pass over root_moves[first ..] at depth within the window; each move fully searched gets
// its score (or -SCORE_INFINITY when it failed low), and the list is sorted by score.
int Worker::root_search(int alpha, int beta, int depth, int first) {
    ++nodes;
    pv_length[0] = 0;
    pos.hash_history[pos.ply] = position_hash(pos);
    build_attack_sets(pos);
    const bool check = in_check(pos);
    frames[0].eval = check ? NO_EVAL : histories.corrected(pos, evaluate(0));
    frames[1].killers[0] = frames[1].killers[1] = 0;
    int best = -SCORE_INFINITY;
    for (int i = first; i < root_count; i++) {
        root_index = i;  // for the analysis's status line
        RootMove& rm = root_moves[i];
        const Move m = rm.move;
        const int piece = pos.board[move_from(m)];
        const bool quiet = !is_capture(pos, m) && !is_promotion(pos, m);
        seldepth = 0;
        play(m, 0);
        enter_move(0, m, piece);
        const int new_depth = depth - 1 + (check ? 1 : 0);
        int v;
        if (i == first) {
            v = -search(-beta, -alpha, new_depth, 1, false);
        } else {
            int r = 0;
            if (depth >= 3 && quiet && i - first >= 3) {
                r = std::clamp(reductions[std::min(depth, 63)][std::min(i - first + 1, 63)] - 1, 0,
                               new_depth - 1);
            }
            v = -search(-alpha - 1, -alpha, new_depth - r, 1, true);
            if (v > alpha && r > 0) v = -search(-alpha - 1, -alpha, new_depth, 1, false);
            if (v > alpha && v < beta) v = -search(-beta, -alpha, new_depth, 1, false);
        }
        retract_move(pos);
        if (aborted()) break;

        if (i == first || v > alpha) {
            rm.score = v;
            rm.seldepth = seldepth;
            rm.pv[0] = m;
            const int n = std::min(pv_length[1], MAX_PLY);
            memcpy(rm.pv + 1, pv_table[1], sizeof(Move) * size_t(n));
            rm.pv_length = n + 1;
        } else {
            rm.score = -SCORE_INFINITY;
        }
        if (v > best) {
            best = v;
            if (v > alpha) {
                alpha = v;
                if (v >= beta) break;
            }
        }
    }
    std::stable_sort(root_moves + first, root_moves + root_count,
                     [](const RootMove& a, const RootMove& b) { return a.score > b.score; });
    return best;
}

// Scores as think reports them: a mate in n moves is MATE_SCORE - (n - 1), being mated in n its
// negation; anything else stays clear of the mate range.
int reported_score(int s) {
    if (s >= MATE_WIN) return MATE_SCORE - ((MATE_SCORE - s + 1) / 2 - 1);
    if (s <= -MATE_WIN) return -(MATE_SCORE - ((MATE_SCORE + s) / 2 - 1));
    return std::clamp(s, MATE_ZONE + 1, -MATE_ZONE - 1);
}

// Whether the root move m is one the limits let the search look at.
// The iterations a helper leaves out, so that the threads spread over the depths: helper i
// (counted from 1) takes blocks of a size that grows with i, every other block in a phase of
// its own; the first helpers alternate single depths, the next skip two at a time, and so on.
static bool skips(int index, int depth) {
    static constexpr int SIZE[20] = {1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4};
    static constexpr int PHASE[20] = {0, 1, 0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 6, 7};
    const int i = (index - 1) % 20;
    return ((depth + PHASE[i]) / SIZE[i]) % 2 != 0;
}

static bool searched_at_root(Move m, const ModernLimits& limits) {
    if (limits.search_move_count == 0) return true;
    return std::find(limits.search_moves, limits.search_moves + limits.search_move_count, m) !=
           limits.search_moves + limits.search_move_count;
}

void Worker::report(int depth, int lines) {
    if (shared_.limits.report == nullptr) return;
    const uint64_t all_nodes = shared_.total_nodes();
    const int64_t t = now_ms();
    const int hashfull = mtt_hashfull();
    for (int k = 0; k < lines; k++) {
        const RootMove& rm = root_moves[k];
        IterationReport r{depth,
                          reported_score(rm.score),
                          t - shared_.start,
                          int32_t(uint32_t(all_nodes)),
                          false,
                          rm.move};
        r.seldepth = std::max(rm.seldepth, depth);
        r.hashfull = hashfull;
        r.multipv = k + 1;
        r.pv = rm.pv;
        r.pv_length = rm.pv_length;
        shared_.limits.report(r);
    }
}

void Worker::think(const Net* net) {
    const ModernLimits& limits = this->limits();
    nodes = 0;
    iteration = root_index = 0;
    result.line_count = 0;  // no line of an earlier search survives into this one
    base_ply = pos.ply;
    nmp_min_ply = 0;
    use_net = net != nullptr;
    for (Frame& f : frames.cells) f = Frame{0, 0, NO_EVAL, {0, 0}, nullptr};
    key_path[0] = full_key(pos);
    key_game();
    halfmoves[0] = limits.halfmove_clock;
    pos.hash_history[pos.ply] = position_hash(pos);
    if (use_net) nnue_stack.begin(pos, *net);

    // The legal root moves, the table's move first, then by the generator's keys.
    bool found = false;
    ModernEntry entry;
    mtt_probe(key_path[0], found, entry);
    const Move table_move = found ? entry.move : 0;
    pos.move_top = 0;
    build_opponent_attacks(pos);
    gen_moves(pos, 0);
    sort_entries(pos, 0);
    root_count = 0;
    for (int i = pos.move_top - 1; i >= 0; i--) {
        const Move m = pos.move_stack[i].move;
        if (leaves_king_attacked(pos, m) || !searched_at_root(m, limits)) continue;
        RootMove& rm = root_moves[root_count++];
        rm.move = m;
        rm.score = rm.previous_score = -SCORE_INFINITY;
        rm.seldepth = 0;
        rm.pv[0] = m;
        rm.pv_length = 1;
    }
    pos.move_top = 0;
    for (int i = 1; i < root_count; i++) {
        if (root_moves[i].move == table_move)
            std::rotate(root_moves, root_moves + i, root_moves + i + 1);
    }

    const int depth_cap =
        limits.depth > 0 ? std::min(limits.depth, MODERN_MAX_DEPTH) : MODERN_MAX_DEPTH;
    const int lines = std::clamp(limits.multipv, 1, std::max(root_count, 1));
    int finished_score = 0, finished_depth = 0, stable = 0;
    Move finished_move = root_count > 0 ? root_moves[0].move : 0;
    int previous_best_score = 0;

    for (int depth = 1; depth <= depth_cap && root_count > 0; depth++) {
        if (index_ != 0 && skips(index_, depth)) continue;
        iteration = depth;
        for (int i = 0; i < root_count; i++) root_moves[i].previous_score = root_moves[i].score;
        for (int k = 0; k < lines && !aborted(); k++) {
            int delta = 18, alpha = -SCORE_INFINITY, beta = SCORE_INFINITY;
            const int previous = root_moves[k].previous_score;
            if (depth >= 4 && std::abs(previous) < MATE_WIN) {
                alpha = std::max(previous - delta, -SCORE_INFINITY);
                beta = std::min(previous + delta, int(SCORE_INFINITY));
            }
            // Aspiration: a score outside the window widens it on that side, step by step.
            for (;;) {
                const int v = root_search(alpha, beta, depth, k);
                if (aborted()) break;
                if (v <= alpha) {
                    beta = (alpha + beta) / 2;
                    alpha = std::max(v - delta, -SCORE_INFINITY);
                } else if (v >= beta) {
                    beta = std::min(v + delta, int(SCORE_INFINITY));
                } else {
                    break;
                }
                delta += delta / 2;
                if (delta > 1000) {
                    alpha = -SCORE_INFINITY;
                    beta = SCORE_INFINITY;
                }
            }
            std::stable_sort(
                root_moves, root_moves + k + 1,
                [](const RootMove& a, const RootMove& b) { return a.score > b.score; });
        }
        if (aborted()) {
            // A move that this iteration scored first, if any, is as good as the last finished.
            if (root_moves[0].score > -SCORE_INFINITY) {
                finished_move = root_moves[0].move;
                finished_score = root_moves[0].score;
            }
            break;
        }

        stable = root_moves[0].move == finished_move ? stable + 1 : 0;
        finished_move = root_moves[0].move;
        finished_score = root_moves[0].score;
        finished_depth = depth;
        for (int k = 0; k < lines; k++) {
            result.lines[k] = {root_moves[k].move, reported_score(root_moves[k].score), depth};
        }
        result.line_count = lines;
        // A helper goes on until the main thread ends the search, whatever it finds.
        if (index_ != 0) continue;
        report(depth, lines);

        if (root_count == 1 && !limits.infinite) break;
        if (limits.mate > 0 && finished_score >= MATE_WIN &&
            finished_score >= MATE_SCORE - 2 * limits.mate + 1)
            break;
        if (shared_.soft_limit_passed(stable,
                                      depth > 1 && finished_score < previous_best_score - 25))
            break;
        previous_best_score = finished_score;
    }

    // A search cut before its first iteration finished still names its move.
    if (result.line_count == 0 && finished_move != 0) {
        result.lines[0] = {finished_move, reported_score(finished_score), 0};
        result.line_count = 1;
    }

    // Where the search left off: the iteration after the last finished one, every root move done.
    iteration = finished_depth + 1;
    root_index = root_count;
    pos.move_top = 0;
    result.best_move = finished_move;
    result.score = reported_score(finished_score);
    result.depth = finished_depth;
    result.nodes = nodes;
    result.pv_length = result.seldepth = 0;
    result.ponder_move = 0;
    for (int i = 0; i < root_count; i++) {
        const RootMove& rm = root_moves[i];
        if (rm.move != finished_move) continue;
        result.pv_length = std::min(rm.pv_length, RESULT_PV_SIZE);
        std::copy(rm.pv, rm.pv + result.pv_length, result.pv);
        result.ponder_move = result.pv_length > 1 ? result.pv[1] : 0;
        result.seldepth = std::max(rm.seldepth, finished_depth);
        break;
    }
}

}  // namespace modern
