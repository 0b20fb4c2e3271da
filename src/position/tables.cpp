// Tarvok chess engine.
// The Zobrist keys, drawn once at start-up and again by `new`.
#include "position/tables.h"

#include "position/board.h"
#include "position/hash.h"
#include "position/random.h"

void init_tables(Position& pos) {
    // One generator step per key byte, least significant byte first, piece code 1 first.
    for (int p = 1; p <= 12; p++) {
        for (int s = 0; s < 64; s++) {
            uint32_t key = 0;
            for (int k = 0; k < 4; k++) key |= uint32_t(next_random() & 0xFF) << (8 * k);
            zobrist_key[p][s] = key;
        }
    }

    refresh_derived_state(pos);  // the board's key sum under the new keys
}
