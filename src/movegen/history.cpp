// Tarvok chess engine.
// The history counters and the table-move mark.
#include "movegen/history.h"

#include <cstring>

uint16_t history[HISTORY_SIZE];

void history_reset() { memset(history, 0, sizeof history); }

void history_mark(int i) { history[i & 0xFFF] |= TT_MOVE_MARK; }

void history_unmark(int i) { history[i & 0xFFF] &= 0x3FFF; }

void history_reward(int move, int depth) {
    const int i = move & 0xFFF;
    history[i] = uint16_t(history[i] + uint32_t(depth) * uint32_t(depth));  // test N may be huge
    if (history[i] > HISTORY_LIMIT) {
        for (uint16_t& counter : history) counter = uint16_t(counter >> HISTORY_AGE_SHIFT);
    }
}
