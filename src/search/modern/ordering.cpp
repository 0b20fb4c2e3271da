// Tarvok chess engine.
// The modern search's move order: each generated move scored for the picker.
#include "search/modern/worker.h"

namespace modern {

void Worker::score_moves(int base, int top, Move table_move, int p, bool captures_only) {
    const Frame& previous = frames[p - 1];
    const Move counter =
        previous.move > 0 ? histories.counter_moves[previous.piece][move_to(previous.move)] : 0;
    for (int i = base; i < top; i++) {
        const Move m = pos.move_stack[i].move;
        const int piece = pos.board[move_from(m)];
        int32_t s;
        if (m == table_move) {
            s = TT_MOVE_SCORE;
        } else if (is_capture(pos, m) || is_promotion(pos, m)) {
            const bool under = is_promotion(pos, m) && move_promotion(m) != 0;
            const int value = captured_value(pos, m) + (is_promotion(pos, m) && !under ? 800 : 0);
            const int order = value * 16 - see_value[piece] / 32;
            if (under)
                s = BAD_CAPTURE_SCORE - 100000 + order;
            else if (captures_only || see_ge(pos, m, -30))
                s = GOOD_CAPTURE_SCORE + order;
            else
                s = BAD_CAPTURE_SCORE + order;
        } else if (m == frames[p].killers[0]) {
            s = KILLER_SCORE + 2;
        } else if (m == frames[p].killers[1]) {
            s = KILLER_SCORE + 1;
        } else if (m == counter) {
            s = KILLER_SCORE;
        } else {
            s = quiet_history(m, piece, p);
        }
        move_score[i] = s;
    }
}

}  // namespace modern
