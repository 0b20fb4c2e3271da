// Tarvok chess engine.
// The state the front ends share: who is talking, who plays which side, and the output settings.
#include "ui/session.h"

int32_t book_flag;
int32_t xboard_mode;
int32_t computer_plays[2];
int32_t resign_count;
int32_t last_search_score;
int32_t quit_requested;
int32_t post_enabled = 1;
int32_t post_chosen;

void session_reset() {
    book_flag = 0;
    xboard_mode = 0;
    computer_plays[0] = computer_plays[1] = 0;
    resign_count = 0;
    last_search_score = 0;
    quit_requested = 0;
    post_enabled = 1;
    post_chosen = 0;
}
