// Tarvok chess engine.
// Counting the leaves of the legal move tree.
#include "movegen/perft.h"

#include "movegen/attack_map.h"
#include "movegen/movegen.h"
#include "position/make_move.h"

uint64_t perft(Position& pos, int depth) {
    if (depth <= 0) return 1;
    build_attack_sets(pos);
    const int base = pos.move_top;
    gen_moves(pos, 0);
    uint64_t nodes = 0;
    for (int i = base; i < pos.move_top; i++) {
        const Move m = pos.move_stack[i].move;
        apply_move(pos, m);
        // The mover is now the side not to move: its king must not be attacked.
        if (!mover_king_attacked(pos)) nodes += depth == 1 ? 1 : perft(pos, depth - 1);
        retract_move(pos);
    }
    pos.move_top = base;
    return nodes;
}
