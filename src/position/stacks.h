// Tarvok chess engine.
// The per-game stacks: the hash of every position by ply, the undo log and the shared move stack.
#pragma once

#include <cstdint>

// Capacities. The game stops at ply 1000; the search path may use the rest of each array.
constexpr int GAME_PLY_LIMIT = 1000;
constexpr int SEARCH_PATH_PLIES = 88;  // room above the game's plies for a search path
constexpr int HASH_HISTORY_SIZE = GAME_PLY_LIMIT + SEARCH_PATH_PLIES;
constexpr int MAX_SEGMENT_BYTES = 15;  // marker and seven records
constexpr int UNDO_LOG_SIZE = HASH_HISTORY_SIZE * MAX_SEGMENT_BYTES + 16;
constexpr int MOVE_STACK_SIZE = 8192;
constexpr int MAX_POSITION_MOVES = 1800;  // more than any board can generate in one call
constexpr uint8_t UNDO_MARKER = 255;

struct MoveEntry {
    int16_t move;  // the Move, never negative
    uint16_t key;  // ordering key: material key | history counter
};

// segment_marker: the index of the marker of the undo segment that ends at top (top > 0 and the
// log well formed); its records, (old value, cell) pairs, fill the bytes between. The segment
// below ends at the marker.
inline int segment_marker(const uint8_t* log, int top) {
    while (int8_t(log[top - 1]) >= 0) top -= 2;
    return top - 1;
}

// reset_stacks: empties the move stack and the undo log and records the hash at hash_history[ply].
struct Position;
void reset_stacks(Position& pos);
