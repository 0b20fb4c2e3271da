// Tarvok chess engine.
// The transposition table.
#pragma once

#include <cstdint>

struct TTEntry {
    uint16_t lock;  // low 16 bits of the stored node's hash (the slot is the high 16 bits)
    uint16_t move;  // the node's best Move; 0 when it had no legal move
    int16_t score;  // the score the node returned
    int8_t bound;   // -1 upper bound, 0 exact, +1 lower bound
    int8_t depth;   // remaining depth the node was searched with
};

constexpr int TT_SLOTS = 65536;

// The table, classic.tt_table, is part of the classic search's state (search/search.h).

inline uint32_t tt_slot(uint32_t h) { return h >> 16; }

// tt_probe: for the node with hash h, sets table_move to the stored move's from-to index (0 when
// none) and narrows alpha and beta by a deep enough entry; returns true with cut_score when the
// window closes.
bool tt_probe(uint32_t h, int depth, int& alpha, int& beta, int& table_move, int& cut_score);

// tt_store: overwrites the slot of h; the bound is classified against the window entered with.
void tt_store(uint32_t h, int depth, int score, int move, int alpha0, int beta0);

// tt_reset: empties the table.
void tt_reset();

// tt_clear: empties the table and the history counters, which start afresh together before a
// computer search.
void tt_clear();
