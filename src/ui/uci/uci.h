// Tarvok chess engine.
// The UCI front end: handshake, options, positions, go with the GUI's clock, listening in a search.
#pragma once

#include <cstdint>

#include "notation/uci_move.h"
#include "search/limits.h"

extern int32_t uci_mode;  // 1 once "uci" has been read: every later line is a UCI command
extern int32_t own_book;  // the OwnBook option: book.txt is used in normal chess
extern int32_t san_pv;    // the SAN PV option: each info line's pv is repeated in SAN

// cmd_uci: the command table's "uci": switches to UCI mode for good and answers the handshake.
void cmd_uci(const char* line);

// uci_command: runs one line in UCI mode; unknown commands are answered with an info string.
void uci_command(const char* line);

// uci_reset: UCI mode off and the options at their defaults (for tests and fuzzers).
void uci_reset();
