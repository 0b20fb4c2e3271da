// Tarvok chess engine.
// The search settings' globals, at their defaults until the settings table writes them.
#include "search/options.h"

#include <algorithm>
#include <thread>

int32_t search_choice = SEARCH_CLASSIC;
int32_t eval_choice = DEFAULT_EVAL;
int32_t hash_megabytes = DEFAULT_HASH_MEGABYTES;
int32_t multi_pv = 1;
int32_t move_overhead_ms = DEFAULT_MOVE_OVERHEAD_MS;
int32_t ponder_enabled;
int32_t limit_strength;
int32_t level_elo = LEVEL_ELO_MAX;
int32_t level_seed;
int32_t search_threads = 1;

int32_t hardware_search_threads() {
    const unsigned n = std::thread::hardware_concurrency();  // 0 when it cannot tell
    return n == 0 ? 1 : int32_t(std::min<unsigned>(n, MAX_SEARCH_THREADS));
}
