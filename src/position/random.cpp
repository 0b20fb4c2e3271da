// Tarvok chess engine.
// The engine's one random generator: the minimal standard (Park-Miller) sequence.
#include "position/random.h"

int32_t random_state = 1;

int32_t next_random() {
    int32_t hi = random_state / 127773;
    int32_t lo = random_state - hi * 127773;
    int32_t t = 16807 * lo - 2836 * hi;
    if (t < 0) t += 2147483647;
    random_state = t;
    return t;
}

void random_reset() { random_state = 1; }
