// Tarvok chess engine.
// The UCI front end: handshake, options, positions, go with the GUI's clock, listening in a search.
#pragma once

#include <cstdint>

#include "notation/uci_move.h"
#include "position/stacks.h"
#include "search/limits.h"

// The UCI front end's state, one per process as the one connection: the mode and the book option,
// the latest position and go, and what the poll learned while the engine thought.
struct UciFrontEnd {
    int32_t mode = 0;             // 1 once "uci" has been read: every later line is a UCI command
    int32_t own_book = 0;         // the OwnBook option: book.txt is used in normal chess
    bool stop_requested = false;  // a stop with nothing but isready or debug queued before it
    bool quit_after_search = false;  // the same for quit
    bool stop_sent_later = false;  // a stop or quit behind a line that waits for this search to end
    bool lines_waiting = false;    // a line queued that waits for this search to end
    bool searching_infinite = false;
    bool pondering = false;         // a go ponder that has not had its ponderhit
    bool search_running = false;    // inside the search, not waiting for stop after it
    SearchLimits ponder_limits;     // the clock of the go ponder, for its hit
    bool go_has_limit = false;      // the latest go named a limit its search can reach by itself
    bool position_refused = false;  // the latest position line was refused: no move answers a go
    Move go_search_moves[MAX_POSITION_MOVES] = {};  // the root moves of the latest go's searchmoves
};
extern UciFrontEnd uci_front_end;

// cmd_uci: the command table's "uci": switches to UCI mode for good and answers the handshake.
void cmd_uci(const char* line);

// uci_command: runs one line in UCI mode; unknown commands are answered with an info string.
void uci_command(const char* line);

// uci_reset: UCI mode off and the options at their defaults (for tests and fuzzers).
void uci_reset();
