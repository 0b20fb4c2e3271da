// Tarvok chess engine.
// The transposition table.
#include "search/tt.h"

#include <algorithm>
#include <cstring>

#include "movegen/history.h"
#include "search/search.h"

// Each hash has one slot: a store overwrites it whatever it held, and a probe accepts it when the
// low 16 bits match, taking the move even from too shallow an entry.
bool tt_probe(uint32_t h, int depth, int& alpha, int& beta, int& table_move, int& cut_score) {
    const TTEntry& e = classic.tt_table[tt_slot(h)];
    table_move = 0;
    if (e.lock != (h & 0xFFFF)) return false;
    table_move = e.move & 0xFFF;
    if (e.depth >= depth) {
        // Bound 0 passes both tests: score 15 in window 10 to 20 sets both ends to 15.
        if (e.bound <= 0) beta = std::min(beta, int(e.score));
        if (e.bound >= 0) alpha = std::max(alpha, int(e.score));
        if (alpha >= beta) {
            cut_score = e.score;
            return true;
        }
    }
    return false;
}

void tt_store(uint32_t h, int depth, int score, int move, int alpha0, int beta0) {
    TTEntry& e = classic.tt_table[tt_slot(h)];
    e.lock = uint16_t(h & 0xFFFF);
    e.move = uint16_t(move);
    e.score = int16_t(std::clamp(score, -32767, 32767));  // only absurd set-ups reach the limits
    e.depth = int8_t(depth);
    // For window 10 to 20: 25 gives 1 - 0 = 1, 10 gives 0 - 1 = -1, 15 gives 0.
    e.bound = int8_t((alpha0 < score ? 1 : 0) - (score < beta0 ? 1 : 0));
}

void tt_reset() { memset(classic.tt_table, 0, sizeof classic.tt_table); }

void tt_clear() {
    tt_reset();
    history_reset();
}
