// Tarvok chess engine.
// Analysis mode: an open-ended search of the current position that listens to its input.
#pragma once

#include <cstdint>

// While analysing, the engine searches the current position without a time budget, prints a
// thinking line per finished iteration and plays no move. It reads its input at the search's
// 1024-node checks: ".", ping and the settings that leave the position alone are answered in
// passing; a move, undo, new or a set-up stops the search and starts the new position's
// analysis; exit, and any other command (handled as usual afterwards), leave analysis mode.
// Outside analysis nothing reads the input during a search.

constexpr int ANALYSIS_DEPTH = 32;  // a finished iteration of this depth waits for input

// The command loop's way to run one command line, for the settings answered in passing.
using CommandRunner = void (*)(const char* line);

// Analysis mode's state, one per process as the one connection.
struct Analysis {
    int32_t mode = 0;                // 1 from analyze until exit or another command
    int32_t depth = ANALYSIS_DEPTH;  // deepest iteration of an analysis (fuzzers lower it)
    bool searching = false;          // an analysis search is running
    int64_t started_ms = 0;          // when the latest analysis search began
    int64_t finished_ms = 0;         // when it ended, once it has
    int32_t total_moves = 0;         // legal moves of the analysed position
    CommandRunner runner = nullptr;  // runs the settings that arrive while the search runs
};
extern Analysis analysis;

// analysis_reset: out of analysis mode, with the default depth limit.
void analysis_reset();

// analyse_position: searches the current position until the input stops it or the depth limit
// is reached; the computer plays neither side. Settings that arrive meanwhile go to run.
void analyse_position(CommandRunner run);

// answer_in_passing: answers the line when the analysis can go on after it ("." with the status
// line, a setting through run); false for a line that has to wait until the search has stopped.
bool answer_in_passing(const char* line, CommandRunner run);

// The handlers of analyze and exit.
void cmd_analyze(const char* line);
void cmd_exit(const char* line);
