// Tarvok chess engine.
// The millisecond clock the time limits are measured on.
#include "search/clock.h"

#include <chrono>

int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
