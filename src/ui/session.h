// Tarvok chess engine.
// The state the front ends share: who is talking, who plays which side, and the output settings.
#pragma once

#include <cstdint>

// One per process, as the one connection the engine talks over.
struct Session {
    int32_t book_flag = 0;           // the book is wanted (last program argument "-book")
    int32_t xboard_mode = 0;         // a protocol GUI is connected: no prompt
    int32_t computer_plays[2] = {};  // by side (0 white, 1 black): the computer moves for it
    int32_t resign_count = 0;        // consecutive computer moves scored below RESIGN_THRESHOLD
    // The score of the computer's latest searched move, its side's view; a book move is judged
    // by it.
    int32_t last_search_score = 0;
    int32_t quit_requested = 0;  // set by quit; the command loop returns
    int32_t post_enabled = 1;    // 1: thinking lines carry the principal variation
    // post or nopost was said: the talking prompt shows the thinking lines they govern, not its own
    int32_t post_chosen = 0;
};
extern Session session;

constexpr int RESIGN_THRESHOLD = -1200;
constexpr int RESIGN_MOVES = 3;

// session_reset: the shared state as the program starts.
void session_reset();
