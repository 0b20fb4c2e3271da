// Tarvok chess engine.
// Counting the leaves of the legal move tree.
#include "movegen/perft.h"

#include "movegen/attack_map.h"
#include "movegen/movegen.h"
#include "position/make_move.h"

uint64_t perft(int depth) {
    if (depth <= 0) return 1;
    build_attack_sets();
    const int base = move_top;
    gen_moves(0);
    uint64_t nodes = 0;
    for (int i = base; i < move_top; i++) {
        const Move m = move_stack[i].move;
        apply_move(the_position, m);
        // The mover is now the side not to move: its king must not be attacked.
        if (!mover_king_attacked()) nodes += depth == 1 ? 1 : perft(depth - 1);
        retract_move(the_position);
    }
    move_top = base;
    return nodes;
}
