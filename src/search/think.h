// Tarvok chess engine.
// The root search: iterative deepening, aspiration window, time control and thinking output.
#pragma once

#include <cstdint>

#include "position/board.h"

constexpr int ASPIRATION_MARGIN = 33;
constexpr int32_t DEFAULT_MAX_TIME = 33554432;  // milliseconds, about 9 h 19 min
constexpr int DEFAULT_MAX_DEPTH = 4;
// Without a time setting, an iteration that alone takes this many nodes (about half a minute) is
// abandoned: only crowded set-ups, where promotions and captures multiply without end, get there.
constexpr uint32_t UNTIMED_ITERATION_NODES = 1u << 25;
extern uint32_t untimed_iteration_nodes;  // that limit; UNTIMED_ITERATION_NODES (tests lower it)

extern int32_t max_time;      // time budget of one computer search, milliseconds
extern int32_t max_depth;     // deepest iteration of a computer search
extern int32_t post_enabled;  // 1: thinking lines carry the principal variation and a line end
extern int32_t hard_time_limit;  // ms after which a running iteration is abandoned; 0 = never
extern int32_t last_score;    // score of the move chosen by the latest search, root side's view

extern int32_t root_ply;         // ply of the root position
extern int32_t iteration_depth;  // depth of the running iteration
extern int64_t search_deadline;  // now_ms() at which no further iteration starts

// now_ms: a millisecond clock.
int64_t now_ms();

// node_key: a falling logarithmic code of a root move's node count, for reordering the root.
uint16_t node_key(uint32_t count);

// think: searches the side to move's position by iterative deepening up to depth_limit and returns
// the best move of the last finished iteration (0 when there is none), its score in last_score.
// Expects move_top at the start of the move stack and leaves it there; board, ply and the undo log
// are as before.
Move think(int depth_limit);
