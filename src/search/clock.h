// Tarvok chess engine.
// The millisecond clock the time limits are measured on.
#pragma once

#include <cstdint>

// now_ms: a millisecond clock that never goes back.
int64_t now_ms();
