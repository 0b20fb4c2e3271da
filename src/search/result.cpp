// Tarvok chess engine.
// The line of an iteration's report.
#include "search/result.h"

#include "movegen/movegen.h"
#include "position/make_move.h"
#include "search/search.h"
#include "search/think.h"

int report_line(Position& pos, const IterationReport& report, Move* line, int capacity) {
    if (report.pv == nullptr) return take_principal_variation(pos, line, capacity);
    // Played on a copy: the line is checked move by move, and the position it came from is not
    // touched, whichever thread is searching what.
    Position copy = pos;
    int length = 0;
    while (length < report.pv_length && length < capacity && copy.ply < SEARCH_PLY_LIMIT) {
        const Move m = report.pv[length];
        if (!is_legal_move(copy, m)) break;
        line[length++] = m;
        apply_move(copy, m);
    }
    return length;
}
