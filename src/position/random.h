// Tarvok chess engine.
// The engine's one random generator: the minimal standard (Park-Miller) sequence.
#pragma once

#include <cstdint>

extern int32_t random_state;  // Park-Miller state, 1..2147483646; 1 at program start

// next_random: advances random_state by one minimal-standard step (Schrage) and returns it.
int32_t next_random();

// random_reset: the generator as the program starts (random_state 1).
void random_reset();
