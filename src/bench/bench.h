// Tarvok chess engine.
// The bench: fixed-depth searches of a fixed set of positions, whose total node count is the
// signature of the search's behaviour.
#pragma once

#include <cstdint>

struct BenchPosition {
    const char* fen;
    int knightmate;     // 1: searched as Knightmate
    const char* moves;  // coordinate moves played from fen before the search; may be empty
};

constexpr int BENCH_POSITION_COUNT = 20;
constexpr int BENCH_DEFAULT_DEPTH = 7;
extern const BenchPosition bench_positions[BENCH_POSITION_COUNT];

// bench_start: the generator and hash keys as the program starts, before any `new`.
void bench_start();

// bench_position: sets up position i and searches it to depth as a computer move does (tables
// cleared first) with the thinking output sent nowhere; returns the nodes searched, 0 when the
// position cannot be set up. Leaves the variant as it found it.
uint64_t bench_position(int index, int depth);

// run_bench: bench_start, then every position; returns the total node count.
uint64_t run_bench(int depth);
