// Tarvok chess engine.
// The modern search's move order: the staged picker of the main search, and quiescence's scores
// of a generated list.
#include <algorithm>
#include <vector>

#include "movegen/attack_map.h"
#include "movegen/movegen.h"
#include "search/modern/worker.h"

namespace modern {

int Worker::noisy_order(Move m) {
    const bool queening = is_promotion(pos, m) && move_promotion(m) == 0;
    const int value = captured_value(pos, m) + (queening ? 800 : 0);
    return value * 16 - see_value[pos.board[move_from(m)]] / 32;
}

void Worker::score_moves(int base, int top, Move table_move, int p) {
    const Frame& previous = frames[p - 1];
    const Move counter =
        previous.move > 0 ? histories.counter_moves[previous.piece][move_to(previous.move)] : 0;
    for (int i = base; i < top; i++) {
        const Move m = pos.move_stack[i].move;
        int32_t s;
        if (m == table_move) {
            s = TT_MOVE_SCORE;
        } else if (is_capture(pos, m) || is_promotion(pos, m)) {
            const bool under = is_promotion(pos, m) && move_promotion(m) != 0;
            s = (under ? BAD_CAPTURE_SCORE - 100000 : GOOD_CAPTURE_SCORE) + noisy_order(m);
        } else if (m == frames[p].killers[0]) {
            s = KILLER_SCORE + 2;
        } else if (m == frames[p].killers[1]) {
            s = KILLER_SCORE + 1;
        } else if (m == counter) {
            s = KILLER_SCORE;
        } else {
            s = quiet_history(m, pos.board[move_from(m)], p);
        }
        move_score[i] = s;
    }
}

void Worker::start_picking(MovePicker& mp, Move table_move, int p) {
    const Frame& previous = frames[p - 1];
    mp.stage = MovePicker::TABLE;
    mp.p = p;
    mp.table_move = table_move;
    mp.killers[0] = frames[p].killers[0];
    mp.killers[1] = frames[p].killers[1];
    mp.counter =
        previous.move > 0 ? histories.counter_moves[previous.piece][move_to(previous.move)] : 0;
    mp.base = mp.cur = mp.end = mp.bad_end = pos.move_top;
    mp.enemy_attacks = pos.opp_map()->attacked;
    mp.king_square = pos.stm_map()->king_square;
}

Move Worker::next_move(MovePicker& mp, int32_t& score) {
    // A killer or counter move is tried before the quiet moves are generated: when the generator
    // would list it here and it is quiet here, and not tried already.
    const auto quiet_here = [&](Move m) {
        return m != 0 && m != mp.table_move && !is_capture(pos, m) && !is_promotion(pos, m) &&
               is_pseudo_legal(pos, m);
    };
    // The moves just generated, from mp.cur up: those tried already are dropped (the last takes
    // their place) and the others scored; mp.end marks the last one kept.
    const auto keep_and_score = [&](auto tried, auto score_of) {
        int end = pos.move_top;
        for (int i = mp.cur; i < end;) {
            const Move m = pos.move_stack[i].move;
            if (tried(m)) {
                pos.move_stack[i] = pos.move_stack[--end];
                continue;
            }
            move_score[i] = score_of(m);
            i++;
        }
        mp.end = end;
    };
    // After a child's search the maps describe some other position: this node's part comes back
    // for the stages that read it.
    if (mp.stage != MovePicker::TABLE && mp.stage <= MovePicker::GEN_QUIETS) {
        pos.stm_side = uint8_t(pos.side_to_move());
        pos.opp_map()->attacked = mp.enemy_attacks;
        pos.stm_map()->king_square = mp.king_square;
    }
    switch (mp.stage) {
        case MovePicker::TABLE:
            mp.stage = MovePicker::GEN_NOISY;
            // A table move from another position (keys collide) is never played.
            if (mp.table_move != 0 && is_pseudo_legal(pos, mp.table_move)) {
                score = TT_MOVE_SCORE;
                return mp.table_move;
            }
            mp.table_move = 0;
            [[fallthrough]];

        case MovePicker::GEN_NOISY: {
            gen_noisy(pos);
            keep_and_score([&](Move m) { return m == mp.table_move; },
                           [&](Move m) {
                               const bool under = is_promotion(pos, m) && move_promotion(m) != 0;
                               return (under ? BAD_CAPTURE_SCORE - 100000 : GOOD_CAPTURE_SCORE) +
                                      noisy_order(m);
                           });
            mp.stage = MovePicker::GOOD_NOISY;
            [[fallthrough]];
        }

        case MovePicker::GOOD_NOISY:
            while (mp.cur < mp.end) {
                pick(mp.cur, mp.end);
                const Move m = pos.move_stack[mp.cur].move;
                const int32_t s = move_score[mp.cur];
                if (s >= GOOD_CAPTURE_SCORE && see_ge(pos, m, -30)) {
                    mp.cur++;
                    score = s;
                    return m;
                }
                // Losing captures and the underpromotions wait until the quiet moves are done.
                pos.move_stack[mp.bad_end] = pos.move_stack[mp.cur];
                move_score[mp.bad_end++] =
                    s >= GOOD_CAPTURE_SCORE ? s - GOOD_CAPTURE_SCORE + BAD_CAPTURE_SCORE : s;
                mp.cur++;
            }
            mp.stage = MovePicker::KILLER_1;
            [[fallthrough]];

        case MovePicker::KILLER_1:
            mp.stage = MovePicker::KILLER_2;
            if (quiet_here(mp.killers[0])) {
                score = KILLER_SCORE + 2;
                return mp.killers[0];
            }
            [[fallthrough]];

        case MovePicker::KILLER_2:
            mp.stage = MovePicker::COUNTER;
            if (mp.killers[1] != mp.killers[0] && quiet_here(mp.killers[1])) {
                score = KILLER_SCORE + 1;
                return mp.killers[1];
            }
            [[fallthrough]];

        case MovePicker::COUNTER:
            mp.stage = MovePicker::GEN_QUIETS;
            if (mp.counter != mp.killers[0] && mp.counter != mp.killers[1] &&
                quiet_here(mp.counter)) {
                score = KILLER_SCORE;
                return mp.counter;
            }
            [[fallthrough]];

        case MovePicker::GEN_QUIETS: {
            // Above the noisy moves, whose tried entries the children may not overwrite.
            pos.move_top = mp.end;
            mp.cur = mp.end;
            gen_quiets(pos);
            keep_and_score(
                [&](Move m) {
                    return m == mp.table_move || m == mp.killers[0] || m == mp.killers[1] ||
                           m == mp.counter;
                },
                [&](Move m) { return quiet_history(m, pos.board[move_from(m)], mp.p); });
            mp.stage = MovePicker::QUIETS;
            [[fallthrough]];
        }

        case MovePicker::QUIETS:
            if (mp.cur < mp.end) {
                pick(mp.cur, mp.end);
                score = move_score[mp.cur];
                return pos.move_stack[mp.cur++].move;
            }
            mp.stage = MovePicker::BAD_NOISY;
            mp.cur = mp.base;
            [[fallthrough]];

        case MovePicker::BAD_NOISY:
            if (mp.cur < mp.bad_end) {
                pick(mp.cur, mp.bad_end);
                score = move_score[mp.cur];
                return pos.move_stack[mp.cur++].move;
            }
            mp.stage = MovePicker::DONE;
            [[fallthrough]];

        case MovePicker::DONE:
            break;
    }
    return 0;
}

const char* Worker::check_picker(int p, uint64_t seed) {
    // The least a node builds before its moves: the net's nodes only the opponent's attacks.
    build_opponent_attacks(pos);
    const int base = pos.move_top;
    gen_moves(pos, 0);
    std::vector<Move> all;
    for (int i = base; i < pos.move_top; i++) all.push_back(pos.move_stack[i].move);
    pos.move_top = base;
    std::sort(all.begin(), all.end());

    // Now a move of this node, now any code (most of them no move here), now none.
    const auto draw = [&]() -> Move {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        switch (seed % 4) {
            case 0:
                return 0;
            case 1:
                return Move((seed >> 8) % 32768);
            default:
                return all.empty() ? 0 : all[(seed >> 8) % all.size()];
        }
    };
    const Frame saved = frames[p], saved_previous = frames[p - 1];
    const Move table_move = draw();
    frames[p].killers[0] = draw();
    frames[p].killers[1] = draw();
    frames[p - 1].move = 1 + int((seed >> 20) % 4095);
    frames[p - 1].piece = 1 + int((seed >> 40) % 12);
    Move& counter = histories.counter_moves[frames[p - 1].piece][move_to(frames[p - 1].move)];
    const Move saved_counter = counter;
    counter = draw();

    MovePicker picker;
    start_picking(picker, table_move, p);
    std::vector<Move> handed;
    int32_t order = 0;
    for (Move m; (m = next_move(picker, order)) != 0;) {
        handed.push_back(m);
        apply_move(pos, m);
        build_attack_maps(pos);
        retract_move(pos);
    }
    pos.move_top = base;
    frames[p] = saved;
    frames[p - 1] = saved_previous;
    counter = saved_counter;
    std::sort(handed.begin(), handed.end());
    return handed == all ? nullptr : "the picker's moves are not the generator's, each once";
}

}  // namespace modern
