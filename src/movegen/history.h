// Tarvok chess engine.
// The history counters: the quiet part of every ordering key, and the mark that puts the table
// move first. The generator reads them for its keys; the search marks the table move around a
// node's generation, rewards each node's best move and clears them before a computer search.
// They sit at the generator's level because the generator reads them, and includes go downward.
#pragma once

#include <cstdint>

constexpr int HISTORY_SIZE = 4096;         // one counter per from-to index (low 12 bits of a Move)
constexpr uint16_t TT_MOVE_MARK = 0xC000;  // above every material key: the marked move sorts last
constexpr int HISTORY_LIMIT = 511;
constexpr int HISTORY_AGE_SHIFT = 4;

extern uint16_t history[HISTORY_SIZE];  // counters by from-to index, at most HISTORY_LIMIT unmarked

// history_reset: every counter 0.
void history_reset();

// history_mark / history_unmark: bracket the generation of a node whose table move has index i, so
// that the key of that move carries TT_MOVE_MARK.
void history_mark(int i);
void history_unmark(int i);

// history_reward: credits the best move of a finished node with depth squared; ages all counters
// when one passes HISTORY_LIMIT.
void history_reward(int move, int depth);
