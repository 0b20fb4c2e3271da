// Tarvok chess engine.
// The modern search's path: the keys of the game before the root for repetitions, and the draws
// by rule.
#include <cstring>

#include "movegen/movegen.h"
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
