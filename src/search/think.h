// Tarvok chess engine.
// The root search: iterative deepening over one root iteration at a time, the aspiration window,
// the limits of the request, and the report of each finished iteration.
#pragma once

#include <cstdint>

#include "position/board.h"
#include "search/clock.h"  // now_ms, the clock of the deadlines below
#include "search/limits.h"
#include "search/search.h"

constexpr int ASPIRATION_MARGIN = 33;

// The score, root ply, depth, deadline and root-list slot of the running or latest think are
// the classic search's state (search/search.h: classic.last_score and the rest).

// What a finished iteration reports. time_up: the budget is spent and no further iteration starts.
struct IterationReport {
    int depth;
    int score;  // centipawns for the side to move at the root
    int64_t elapsed_ms;
    int32_t nodes;
    bool time_up;
    Move best_move = 0;  // the iteration's choice, the first move of its principal variation
    // Shown by the UCI front end when set, by the modern search only.
    int seldepth = 0;   // the deepest ply the iteration reached; 0 = not given
    int hashfull = -1;  // permille of the table in use; -1 = not given
    int multipv = 0;    // which of the best lines this is, from 1; 0 = not given
    // The line, root move first, when the search gives it with the report (the modern search);
    // nullptr: the sinks take it from pv_stack (take_principal_variation).
    const Move* pv = nullptr;
    int pv_length = 0;
};

// take_principal_variation: moves the principal variation of the last finished iteration into
// line, root move first: at most capacity moves, and only the leading moves that are legal where
// they stand (the stack keeps moves of inferior lines too). Empties classic.pv_stack; call it at
// most once per iteration, from the limits' report. Board, ply and the undo log are left as they
// were.
int take_principal_variation(Position& pos, Move* line, int capacity);

// node_key: a falling logarithmic code of a root move's node count, for reordering the root.
uint16_t node_key(uint32_t count);

// think_reset: the root search's results as the program starts: classic.last_score 0.
void think_reset();

// think: searches the side to move's position by iterative deepening up to limits.depth within
// the limits, sending each finished iteration to limits.report, and returns the best move of the
// last finished iteration (0 when there is none), its score in classic.last_score. Expects move_top
// at the start of the move stack and leaves it there; board, ply and the undo log are as before.
Move think(Position& pos, const SearchLimits& limits);
