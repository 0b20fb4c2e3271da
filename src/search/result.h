// Tarvok chess engine.
// What a search hands back (its move, the line it expects, its score and how far it got), what a
// running search has done so far, and the line of an iteration's report.
#pragma once

#include <cstdint>

#include "position/board.h"
#include "position/stacks.h"

constexpr int RESULT_PV_SIZE = 128;

// One of the best root moves of a search's last finished iteration: its score (centipawns for
// the side to move, mates as think reports them) and the iteration's depth.
struct RootLine {
    Move move;
    int score;
    int depth;
};

struct SearchResult {
    Move best_move = 0;    // 0 when there is no legal move
    Move ponder_move = 0;  // the reply the line expects; 0 when it has none
    int score = 0;         // of best_move, for the side to move; mates as think reports them
    int depth = 0;         // of the last finished iteration; 0 when none finished
    uint64_t nodes = 0;
    int seldepth = 0;  // the deepest ply of the line's iteration; 0 = not given (classic)
    // The principal variation, best_move first; the classic search gives its move alone, as its
    // line goes to the reports through its own stack.
    int pv_length = 0;
    Move pv[RESULT_PV_SIZE];
    // The modern search's best root moves of its last finished iteration, as many as MultiPV
    // asked for (fewer when the position has fewer moves), best first. A search stopped before
    // its first iteration finished has one line, its move, at depth 0; one without a legal move
    // has none.
    int line_count = 0;
    RootLine lines[MAX_POSITION_MOVES];
};

// What the running search has done (once it has finished, where it left off): the iteration it
// is in (the one after the last finished), the root moves searched in it (all once finished),
// and its nodes.
struct SearchProgress {
    int depth = 0;
    int root_moves_done = 0;
    uint64_t nodes = 0;
};

struct IterationReport;

// report_line: the principal variation of a report into line: the report's own (the modern
// search's), or else what take_principal_variation gives, at most capacity moves and only the
// leading moves that are legal where they stand, from pos, the search's root. Call it at most
// once per report; pos is left as it was.
int report_line(Position& pos, const IterationReport& report, Move* line, int capacity);
