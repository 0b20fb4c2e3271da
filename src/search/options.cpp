// Tarvok chess engine.
// The search settings, at their defaults until the settings table writes them.
#include "search/options.h"

#include <algorithm>
#include <thread>

SearchOptions search_options;

int32_t hardware_search_threads() {
    const unsigned n = std::thread::hardware_concurrency();  // 0 when it cannot tell
    return n == 0 ? 1 : int32_t(std::min<unsigned>(n, MAX_SEARCH_THREADS));
}
