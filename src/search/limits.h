// Tarvok chess engine.
// What one search may spend, and the time manager that turns a clock into budgets.
#pragma once

#include <cstdint>

struct IterationReport;

constexpr int32_t DEFAULT_MAX_TIME = 33554432;  // milliseconds, about 9 h 19 min
constexpr int DEFAULT_MAX_DEPTH = 4;
constexpr int PROTOCOL_DEPTH = 32;             // depth limit once a GUI sets the time
constexpr int64_t FIXED_TIME_MIN_MARGIN = 30;  // ms kept in hand below a fixed time per move
constexpr int UCI_MAX_DEPTH = 64;              // deepest iteration of any UCI search
constexpr int64_t UCI_MOVE_OVERHEAD = 30;      // ms kept back from the clock for the GUI and pipe
// Without a hard time limit, an iteration that alone takes this many nodes (about half a minute)
// is abandoned: only crowded set-ups, where promotions and captures multiply without end, get
// there.
constexpr uint32_t UNTIMED_ITERATION_NODES = 1u << 25;

// One search's request: what the front end asked for, and the budgets the time manager derived
// from it. think reads depth, nodes, open_ended, the budgets and the two hooks.
struct SearchLimits {
    // Asked for.
    int32_t depth = DEFAULT_MAX_DEPTH;  // deepest iteration
    // The depth is the ceiling the protocol sets with a clock, not one asked for: the modern
    // search keeps its own.
    bool protocol_depth = false;
    int64_t nodes = 0;              // nodes of the whole search; 0 = no limit
    int64_t move_time = -1;         // fixed ms per move; -1 = none
    int64_t clock = -1;             // ms left on the mover's clock; -1 = unknown
    int64_t increment = 0;          // ms added to it per move
    int32_t moves_to_go = 0;        // moves until the clock is refilled; 0 = unknown
    int32_t moves_per_session = 0;  // xboard's level: moves per session; 0 = the whole game
    int64_t move_overhead = UCI_MOVE_OVERHEAD;  // ms the UCI rule keeps back from the clock
    bool infinite = false;  // UCI's: only stop ends it (no per-iteration node limit)
    // Analysis: no time budget and no node limit (the front end ends the search through its
    // poll), and a forced move is searched on like any other.
    bool open_ended = false;
    // A move the computer plays in a game (not analysis, a hint or a test search): with
    // UCI_LimitStrength on, the playing level chooses it.
    bool at_level = false;
    // UCI's go mate: a mate in this many moves or fewer for the mover ends the search; 0 = none.
    int32_t mate = 0;
    // UCI's go searchmoves: only these root moves are searched (count 0: every one).
    const int* search_moves = nullptr;
    int32_t search_move_count = 0;

    // Derived: no iteration starts once soft_ms has passed; an iteration still running at
    // hard_ms is abandoned (0 = never; then one iteration may take iteration_nodes nodes).
    int64_t soft_ms = DEFAULT_MAX_TIME;
    int64_t hard_ms = 0;
    uint32_t iteration_nodes = UNTIMED_ITERATION_NODES;

    // Where each finished iteration goes (nullptr: nowhere), and what the search calls every 1024
    // nodes (nullptr: nothing); both belong to the front end.
    void (*report)(const IterationReport& report) = nullptr;
    void (*poll)() = nullptr;
};

// xboard_time_budget: xboard's rule. With a fixed time per move (move_time, from st) that is the
// budget, and an iteration still running at it (or at the clock, when that shows less) minus a
// margin is abandoned. Else, from the clock: a sixtieth of it, a hundredth below 45 s, and never
// more than an eighth of it for one iteration. With neither, the budgets stay as they are.
void xboard_time_budget(SearchLimits& limits);

// uci_time_budget: UCI's rule: from the clock less move_overhead a thirtieth (or that over
// moves_to_go when fewer moves remain), plus three quarters of the increment, at most an eighth
// of the clock; the hard limit four times that, within the eighth. move_time is a ceiling on both;
// an infinite search has no hard limit but stop.
void uci_time_budget(SearchLimits& limits);
