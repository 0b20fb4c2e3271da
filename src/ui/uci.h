// Tarvok chess engine.
// The UCI front end: handshake, options, positions, go with the GUI's clock, listening in a search.
#pragma once

#include <cstdint>

#include "position/board.h"

extern int32_t uci_mode;  // 1 once "uci" has been read: every later line is a UCI command
extern int32_t own_book;  // the OwnBook option: book.txt is used in normal chess

constexpr int UCI_MAX_DEPTH = 64;  // deepest iteration of any UCI search

// cmd_uci: the command table's "uci": switches to UCI mode for good and answers the handshake.
void cmd_uci(const char* line);

// uci_command: runs one line in UCI mode; unknown commands are answered with an info string.
void uci_command(const char* line);

// uci_reset: UCI mode off and the options at their defaults (for tests and fuzzers).
void uci_reset();

// uci_move_text: m in UCI coordinates (e2e4, e7e8q; e7e8m for the Knightmate commoner) into text,
// which holds at least 6 characters; board must show the position before m.
void uci_move_text(Move m, char* text);

// parse_uci_move: the legal move of the current position that text (one word) names, or 0.
Move parse_uci_move(const char* text);

// UciLimits: what one go asks for; a 0 field sets no limit.
struct UciLimits {
    int64_t time_left = -1, increment = 0;  // the mover's clock and increment, ms (-1: no clock)
    int moves_to_go = 0;
    int64_t move_time = 0;
    int depth = 0;
    int64_t nodes = 0;
    bool infinite = false;
};

// uci_time_budget: the soft budget (no new iteration once spent) and the hard limit (a running
// iteration is abandoned) for a clock, both in ms.
void uci_time_budget(int64_t time_left, int64_t increment, int moves_to_go, int64_t& budget,
                     int64_t& hard);
