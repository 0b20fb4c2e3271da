// Tarvok chess engine.
// Start-up, the command table and the command loop: the one place that knows every front end.
#pragma once

#include <cstdio>

#include "ui/prompt/board_display.h"
#include "ui/prompt/commands.h"
#include "ui/prompt/computer.h"
#include "ui/prompt/friendly.h"
#include "ui/prompt/move_entry.h"
#include "ui/prompt/record_commands.h"
#include "ui/session.h"
#include "ui/xboard/analysis.h"
#include "ui/xboard/protocol.h"

using CommandHandler = void (*)(const char* line);

struct CommandEntry {
    const char* name;  // command word; nullptr in the end row
    CommandHandler handler;
    const char* help;
};

constexpr int COMMAND_ROWS = 45;  // the end row is row 36; the rows after it come last in help
extern const CommandEntry command_table[COMMAND_ROWS];

// engine_startup: unbuffered streams, defaults, tables, start position, banner, SIGINT, arguments.
void engine_startup(int argc, char** argv);

// reset_engine_state: the state of a freshly started program (generator at its start-up state,
// start position, normal chess, default settings, empty tables and book), without the banner;
// lets tests and fuzzers start every case from the same place.
void reset_engine_state();

// command_loop: prompts, reads and dispatches lines from input until it ends or quit runs.
void command_loop(FILE* input);

// find_command: the first row named word, or the end row when none is.
const CommandEntry* find_command(const char* word);

// dispatch_line: runs one command line as the loop does (handler, then the computer's moves).
void dispatch_line(const char* line);

// The handlers of the command table's own rows.
void cmd_help(const char* line);
void cmd_quit(const char* line);
