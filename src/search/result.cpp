// Tarvok chess engine.
// The line of an iteration's report.
#include "search/result.h"

#include "movegen/movegen.h"
#include "position/make_move.h"
#include "search/search.h"
#include "search/think.h"

int report_line(const IterationReport& report, Move* line, int capacity) {
    if (report.pv == nullptr) return take_principal_variation(line, capacity);
    const int start = ply;
    int length = 0;
    while (length < report.pv_length && length < capacity && ply < SEARCH_PLY_LIMIT) {
        const Move m = report.pv[length];
        // Checked before it is played: nothing illegal ever reaches the board.
        if (!is_legal_move(m)) break;
        line[length++] = m;
        apply_move(m);
    }
    while (ply > start) retract_move();
    return length;
}
