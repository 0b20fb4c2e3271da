// Tarvok chess engine.
// The state the front ends share: who is talking, who plays which side, and the output settings.
#pragma once

#include <cstdint>

extern int32_t book_flag;          // the book is wanted (last program argument "-book")
extern int32_t xboard_mode;        // a protocol GUI is connected: no prompt
extern int32_t computer_plays[2];  // by side (0 white, 1 black): the computer moves for it
extern int32_t resign_count;       // consecutive computer moves scored below RESIGN_THRESHOLD
// The score of the computer's latest searched move, its side's view; a book move is judged by it.
extern int32_t last_search_score;
extern int32_t quit_requested;  // set by quit; the command loop returns
extern int32_t post_enabled;    // 1: thinking lines carry the principal variation
// post or nopost was said: the talking prompt shows the thinking lines they govern, not its own
extern int32_t post_chosen;

constexpr int RESIGN_THRESHOLD = -1200;
constexpr int RESIGN_MOVES = 3;

// session_reset: the shared state as the program starts.
void session_reset();
