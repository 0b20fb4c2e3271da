// Tarvok chess engine.
// The modern search's histories: emptied, and rewarded at a quiet move's cut-off.
#include "search/modern/history.h"

#include <cstring>

#include "search/modern/worker.h"

namespace modern {

void Histories::clear() {
    memset(butterfly, 0, sizeof butterfly);
    memset(correction, 0, sizeof correction);
    memset(continuation, 0, sizeof continuation);
    memset(counter_moves, 0, sizeof counter_moves);
}

void Histories::clear_correction() { memset(correction, 0, sizeof correction); }

namespace {

// The butterfly entry and the continuation entries of the two moves before of the quiet move m
// of piece, at the node whose two previous frames are given, moved towards bonus.
void reward_quiet(Histories& h, int side, const Frame& one_back, const Frame& two_back, Move m,
                  int piece, int bonus) {
    const int to = move_to(m);
    update_history(h.butterfly[side][m & 4095], bonus);
    if (one_back.continuation != nullptr) update_history(one_back.continuation[piece][to], bonus);
    if (two_back.continuation != nullptr) update_history(two_back.continuation[piece][to], bonus);
}

}  // namespace

// The quiet move m of piece cut off at the node p plies from the root, searched to depth after
// the quiet moves before it had failed: its histories gain what theirs lose, it becomes the
// node's first killer and the counter move of the move before.
void Worker::reward_cutoff(Move m, int piece, int p, int depth, const Move* quiets,
                           const int* quiet_pieces, int quiet_count) {
    const int bonus = std::min(150 * depth - 100, 1600);
    reward_quiet(histories, pos.side_to_move(), frames[p - 1], frames[p - 2], m, piece, bonus);
    for (int q = 0; q < quiet_count; q++) {
        reward_quiet(histories, pos.side_to_move(), frames[p - 1], frames[p - 2], quiets[q],
                     quiet_pieces[q], -bonus);
    }
    if (frames[p].killers[0] != m) {
        frames[p].killers[1] = frames[p].killers[0];
        frames[p].killers[0] = m;
    }
    const Frame& previous = frames[p - 1];
    if (previous.move > 0) histories.counter_moves[previous.piece][move_to(previous.move)] = m;
}

}  // namespace modern
