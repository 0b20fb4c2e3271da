// Tarvok chess engine.
// The root search: iterative deepening, aspiration window, time control and thinking output.
#pragma once

#include <cstdint>

#include "position/board.h"
#include "search/clock.h"  // now_ms, the clock of the deadlines below

constexpr int ASPIRATION_MARGIN = 33;
constexpr int32_t DEFAULT_MAX_TIME = 33554432;  // milliseconds, about 9 h 19 min
constexpr int DEFAULT_MAX_DEPTH = 4;
// Without a time setting, an iteration that alone takes this many nodes (about half a minute) is
// abandoned: only crowded set-ups, where promotions and captures multiply without end, get there.
constexpr uint32_t UNTIMED_ITERATION_NODES = 1u << 25;
extern uint32_t untimed_iteration_nodes;  // that limit; UNTIMED_ITERATION_NODES (tests lower it)

extern int32_t max_time;         // time budget of one computer search, milliseconds
extern int32_t max_depth;        // deepest iteration of a computer search
extern int32_t post_enabled;     // 1: thinking lines carry the principal variation and a line end
extern int32_t hard_time_limit;  // ms after which a running iteration is abandoned; 0 = never
extern int32_t last_score;       // score of the move chosen by the latest search, root side's view
// 1 while analysing: no time budget and no node limit (the front end ends the search through
// search_aborted), and a forced move is searched on like any other.
extern int32_t open_ended_search;

extern int32_t root_ply;         // ply of the root position
extern int32_t iteration_depth;  // depth of the running iteration
extern int64_t search_deadline;  // now_ms() at which no further iteration starts
extern int32_t root_move_index;  // root-list slot being searched; root_move_count once finished
extern int32_t root_move_count;  // root-list length (the legal moves from the second iteration on)

// What a finished iteration reports. time_up: the budget is spent and no further iteration starts.
struct IterationReport {
    int depth;
    int score;  // centipawns for the side to move at the root
    int64_t elapsed_ms;
    int32_t nodes;
    bool time_up;
    Move best_move = 0;  // the iteration's choice, the first move of its principal variation
};

// Where think sends each finished iteration (print_thinking_line unless a front end replaces it;
// nullptr keeps the search silent).
extern void (*thinking_output)(const IterationReport& report);

// print_thinking_line: "depth score centiseconds nodes", then with post_enabled, unless time_up,
// the principal variation in coordinates and the line end.
void print_thinking_line(const IterationReport& report);

// take_principal_variation: moves the principal variation of the last finished iteration into
// line, root move first: at most capacity moves, and only the leading moves that are legal where
// they stand (the stack keeps moves of inferior lines too). Empties pv_stack; call it at most once
// per iteration, from thinking_output. Board, ply and the undo log are left as they were.
int take_principal_variation(Move* line, int capacity);

// node_key: a falling logarithmic code of a root move's node count, for reordering the root.
uint16_t node_key(uint32_t count);

// think_reset: the root search's settings and results as the program starts: default time and
// depth, no hard limit, the untimed node limit, thinking lines with their variation (to
// print_thinking_line), no analysis, last_score 0.
void think_reset();

// think: searches the side to move's position by iterative deepening up to depth_limit and returns
// the best move of the last finished iteration (0 when there is none), its score in last_score.
// Expects move_top at the start of the move stack and leaves it there; board, ply and the undo log
// are as before.
Move think(int depth_limit);
