// Tarvok chess engine.
// What one search may spend, and the time manager that turns a clock into budgets.
#include "search/limits.h"

#include <algorithm>
#include <climits>

void xboard_time_budget(SearchLimits& limits) {
    if (limits.move_time >= 0) {
        // The seconds per move stay the budget; the clock only lowers the ceiling, so that the
        // GUI's flag never falls.
        limits.soft_ms = limits.move_time;
        int64_t ceiling = limits.move_time;
        if (limits.clock >= 0) ceiling = std::min<int64_t>(ceiling, limits.clock);
        const int64_t margin = std::max<int64_t>(ceiling / 20, FIXED_TIME_MIN_MARGIN);
        limits.hard_ms = int32_t(std::max<int64_t>(ceiling - margin, 1));
        return;
    }
    if (limits.clock < 0) return;
    const int64_t remaining = limits.clock;
    const int64_t budget = remaining >= 45000 ? remaining / 60 : remaining / 100;
    limits.soft_ms = int32_t(std::min<int64_t>(budget, INT32_MAX));
    // Never let one iteration run the clock down: an eighth of what is left at most.
    limits.hard_ms =
        int32_t(std::min<int64_t>(std::max<int64_t>(remaining / 8, budget), INT32_MAX));
}

void uci_time_budget(SearchLimits& limits) {
    int64_t budget = DEFAULT_MAX_TIME, hard = 0;
    if (limits.clock >= 0) {
        const int64_t available = std::max<int64_t>(limits.clock - limits.move_overhead, 1);
        const int64_t moves = limits.moves_to_go > 0 ? std::min(limits.moves_to_go, 30) : 30;
        // An eighth of the clock at most, whatever the increment promises.
        const int64_t cap = std::max<int64_t>(available / 8, 1);
        budget = std::min(available / moves + limits.increment * 3 / 4, cap);
        budget = std::max<int64_t>(budget, 1);
        hard = std::max(budget, std::min(4 * budget, cap));
    }
    if (limits.move_time > 0) {
        budget = std::min(budget, limits.move_time);
        hard = hard > 0 ? std::min(hard, limits.move_time) : limits.move_time;
    }
    // An infinite search knows no per-iteration node limit either; stop ends it.
    if (limits.infinite && hard == 0) hard = INT32_MAX;
    limits.soft_ms = std::clamp<int64_t>(budget, 0, INT32_MAX);
    limits.hard_ms = std::clamp<int64_t>(hard, 0, INT32_MAX);
}
