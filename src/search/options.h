// Tarvok chess engine.
// The search settings the searches read, defined here at their defaults; the settings table
// (game/settings) is their one writer.
#pragma once

#include <cstdint>

constexpr int32_t SEARCH_CLASSIC = 0;
constexpr int32_t SEARCH_MODERN = 1;

// The modern search's evaluation: the net of the variant, or the classic search's evaluation.
constexpr int32_t EVAL_NET = 0;
constexpr int32_t EVAL_CLASSIC = 1;
// The net by default: it beat the classic evaluation by about 200 Elo in self-play.
constexpr int32_t DEFAULT_EVAL = EVAL_NET;

// The defaults, which the options hold from the start, before any setting is read.
constexpr int32_t DEFAULT_HASH_MEGABYTES = 16;
constexpr int32_t DEFAULT_MOVE_OVERHEAD_MS = 30;
constexpr int32_t LEVEL_ELO_MIN = 1000;
constexpr int32_t LEVEL_ELO_MAX = 2000;  // full strength, as measured: no limit at or above it

// The search settings, one per process: every search and thread reads the same.
struct SearchOptions {
    int32_t search_choice = SEARCH_CLASSIC;  // SEARCH_CLASSIC (the default) or SEARCH_MODERN
    int32_t hash_megabytes = DEFAULT_HASH_MEGABYTES;  // size of the modern search's own table, MB
    int32_t eval_choice = DEFAULT_EVAL;  // the modern search's evaluation: EVAL_NET or EVAL_CLASSIC
    int32_t multi_pv = 1;                // root lines the modern search reports, 1 or more
    int32_t move_overhead_ms = DEFAULT_MOVE_OVERHEAD_MS;  // kept back from the clock for the GUI
    int32_t ponder_enabled = 0;                           // 1 when the UCI GUI may send go ponder
    int32_t limit_strength = 0;                           // 1: play at the level of level_elo
    int32_t level_elo = LEVEL_ELO_MAX;  // the playing level when limit_strength is set
    int32_t level_seed = 0;             // 0: levels draw from the clock; else a fixed seed
    int32_t search_threads = 1;         // threads of the modern search, 1 or more
};
extern SearchOptions search_options;

// The most threads the modern search takes: the machine's hardware threads, at most 256.
constexpr int32_t MAX_SEARCH_THREADS = 256;
int32_t hardware_search_threads();
