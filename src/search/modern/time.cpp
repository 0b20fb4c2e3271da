// Tarvok chess engine.
// The modern search's time: the budget of a clock, the limits of a front end's request, the soft
// limit between iterations and the ponder hit.
#include <algorithm>

#include "search/modern/worker.h"
#include "search/options.h"

void modern_time_budget(int64_t time_left, int64_t increment, int moves_to_go, int64_t overhead,
                        int64_t& soft, int64_t& hard) {
    const int64_t available = std::max<int64_t>(time_left - overhead, 1);
    const int64_t moves = moves_to_go > 0 ? std::min(moves_to_go, 40) : 25;
    soft = available / (moves + 1) + increment;
    // A session's last move may take more of what is left, as the clock is refilled after it.
    const int64_t cap = moves == 1 ? available * 2 / 3 : available / 4;
    hard = std::min(soft * 4, cap);
    soft = std::clamp<int64_t>(soft, 1, std::max<int64_t>(hard, 1));
    hard = std::max<int64_t>(hard, 1);
}

ModernLimits modern_limits(const Position& pos, const SearchLimits& limits) {
    ModernLimits m;
    // Under a GUI's clock the clock decides, up to the search's own ceiling.
    m.depth = limits.protocol_depth ? 0 : limits.depth;
    m.nodes = limits.nodes > 0 ? uint64_t(limits.nodes) : 0;
    m.multipv = search_options.multi_pv;
    m.mate = limits.mate;
    m.search_moves = limits.search_moves;
    m.search_move_count = limits.search_move_count;
    m.report = limits.report;
    m.poll = limits.poll;
    if (limits.infinite || limits.open_ended) {
        m.infinite = true;
        return m;
    }
    int64_t soft = 0, hard = 0;
    if (limits.clock >= 0) {
        int moves_to_go = limits.moves_to_go;
        const int session = limits.moves_per_session;
        if (moves_to_go == 0 && session > 0) moves_to_go = session - (pos.ply / 2) % session;
        modern_time_budget(limits.clock, limits.increment, moves_to_go, limits.move_overhead, soft,
                           hard);
    }
    if (limits.move_time > 0) {
        // A fixed time per move is a ceiling for every iteration, kept a twentieth (at least the
        // overhead) below the GUI's. Without a clock the whole time is the move's.
        const int64_t margin = std::max<int64_t>(limits.move_overhead, limits.move_time / 20);
        const int64_t ceiling = std::max<int64_t>(limits.move_time - margin, 1);
        hard = hard > 0 ? std::min(hard, ceiling) : ceiling;
        soft = soft > 0 ? std::min(soft, ceiling) : 0;
    }
    if (hard == 0 && limits.hard_ms > 0) {
        soft = limits.soft_ms;
        hard = limits.hard_ms;
    }
    m.soft_ms = soft;
    m.hard_ms = hard;
    // Without a clock only the depth ends the search, and a node count guards crowded set-ups; a
    // search for a mate goes on until it finds one.
    if (hard == 0 && m.nodes == 0 && m.mate == 0) m.nodes = uint64_t(limits.iteration_nodes) * 4;
    return m;
}

namespace modern {

bool Shared::soft_limit_passed(int stable, bool score_dropped) const {
    if (limits.soft_ms <= 0 || limits.infinite) return false;
    // Less time when the best move has held for several iterations, more when the score has
    // just dropped.
    double factor = stable >= 6 ? 0.55 : stable >= 3 ? 0.75 : stable == 0 ? 1.25 : 1.0;
    if (score_dropped) factor *= 1.3;
    const int64_t elapsed = now_ms() - time_base;
    return double(elapsed) > double(limits.soft_ms) * factor * 0.6;
}

void Shared::ponder_hit(const ModernLimits& timed) {
    limits.infinite = false;
    limits.soft_ms = timed.soft_ms;
    limits.hard_ms = timed.hard_ms;
    time_base = now_ms();
    hard_at = timed.hard_ms > 0 ? time_base + timed.hard_ms : 0;
}

}  // namespace modern
