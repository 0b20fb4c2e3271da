// Tarvok chess engine.
// The modern search's path: the keys of the game before the root for repetitions, the draws by
// rule, and a check of the keys, accumulators and move picker along a path.
#include <algorithm>
#include <cstring>
#include <memory>

#include "movegen/movegen.h"
#include "position/invariants.h"
#include "search/modern/worker.h"

namespace modern {

// The position of key occurred before with the same side to move since the last capture or pawn
// move: once within the search, or twice in all.
bool Worker::is_repetition(uint64_t key) {
    const int bound = std::max(repetition_bound(pos), keyed_from);
    int count = 0;
    for (int i = pos.ply - 4; i >= bound; i -= 2) {
        const uint64_t past = i >= base_ply ? key_path[i - base_ply] : game_keys[i];
        if (past == key && (i > base_ply || ++count >= 2)) return true;
    }
    return false;
}

// The keys of the game's positions back to the repetition bound (or as far as the undo log goes),
// from the root's: each segment of the log, undone on a copy of the cells, changes the key by
// what it names.
void Worker::key_game() {
    const int bound = repetition_bound(pos);
    uint8_t cells[BOARD_CELLS];
    memcpy(cells, pos.board, sizeof cells);
    uint64_t key = key_path[0];
    int at = pos.ply, top = pos.undo_top;
    game_keys[at] = key;
    while (at > bound && top > 0) {
        const int marker = segment_marker(pos.undo_log, top);
        for (int i = top - 2; i > marker; i -= 2) {
            const int old = pos.undo_log[i], cell = pos.undo_log[i + 1];
            key ^= cell_key(cell, cells[cell]) ^ cell_key(cell, old);
            cells[cell] = uint8_t(old);
        }
        key ^= keys.white_to_move;
        top = marker;
        game_keys[--at] = key;
    }
    keyed_from = at;
}

int ply_limit_score(Position& pos, int p) {
    build_opponent_attacks(pos);
    if (!in_check(pos)) return 0;
    const int base = pos.move_top;
    gen_moves(pos, 0);
    bool any = false;
    for (int i = base; i < pos.move_top && !any; i++)
        any = !leaves_king_attacked(pos, pos.move_stack[i].move);
    pos.move_top = base;
    return any ? 0 : -MATE_SCORE + p;
}

}  // namespace modern

namespace modern {

const char* Worker::check_walk(const Net* net, uint64_t seed, int plies) {
    const PositionSnapshot root = take_snapshot(pos);
    use_net = net != nullptr;
    base_ply = pos.ply;
    key_path[0] = full_key(pos);
    if (use_net) nnue_stack.begin(pos, *net);
    std::unique_ptr<NnueStack> fresh = use_net ? std::make_unique<NnueStack>() : nullptr;
    const char* fault = nullptr;
    int p = 0;
    for (; p < plies && p + 1 < MAX_PLY && fault == nullptr; p++) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        if ((fault = check_picker(p, seed)) != nullptr) break;
        const int marker = pos.undo_top;
        if (seed % 8 == 0 && !side_in_check(pos)) {
            apply_null_move(pos);
            key_path[p + 1] = key_path[p] ^ segment_delta(pos, marker);
            if (use_net) nnue_stack.push_null(p);
        } else {
            LegalMoves list;
            legal_moves(pos, list);
            if (list.count == 0) break;
            if (!play(list.moves[(seed >> 8) % uint64_t(list.count)], p)) {
                fault = "a legal move was refused";
                break;
            }
        }
        if (key_path[p + 1] != full_key(pos)) fault = "the key differs from one made from scratch";
        if (fault == nullptr) fault = position_invariant_violation(pos);
        if (fault == nullptr && use_net) {
            fresh->begin(pos, *net);
            for (int c = 0; c < 2 && fault == nullptr; c++) {
                const int16_t* kept = nnue_stack.accumulator(p + 1, c);
                const int16_t* made = fresh->accumulator(0, c);
                if (!std::equal(kept, kept + net->hidden, made))
                    fault = "an accumulator differs from one made from scratch";
            }
            if (fault == nullptr && nnue_stack.evaluate(p + 1) != fresh->evaluate(0))
                fault = "the net's evaluation differs from one made from scratch";
        }
    }
    for (; p > 0; p--) retract_move(pos);
    if (fault == nullptr && take_snapshot(pos) != root) fault = "the line taken back left a change";
    return fault;
}

}  // namespace modern
