// Tarvok chess engine.
// The talking prompt's view of a search: one readable line that follows the thinking, and Ctrl-C
// to make the computer move now. Nothing here acts on pipes or under a GUI unless the Friendly
// setting says on.
#pragma once

#include "search/limits.h"

// friendly_search_limits: at the talking prompt, a search that reports its iterations reports them
// on the readable line (unless post or nopost was said: then on the thinking lines they govern),
// and Ctrl-C ends any search with the best move found so far.
void friendly_search_limits(SearchLimits& limits);

// friendly_search_done: after such a search: ends the readable line, and says when Ctrl-C cut the
// search short (playing: the computer plays its move now).
void friendly_search_done(bool playing);

// friendly_waiting: the prompt waits for a line (true), or a command runs (false); Ctrl-C at the
// talking prompt's wait says how to leave.
void friendly_waiting(bool waiting);

// friendly_interrupt: the SIGINT handler's part; async-signal-safe.
void friendly_interrupt();
