// Tarvok chess engine.
// Analysis mode: an open-ended search of the current position that listens to its input.
#include "ui/xboard/analysis.h"

#include <cstdio>
#include <cstring>

#include "game/game.h"
#include "movegen/movegen.h"
#include "notation/read_line.h"
#include "search/search.h"
#include "search/think.h"
#include "ui/input.h"
#include "ui/prompt/move_entry.h"
#include "ui/session.h"
#include "ui/text_output.h"

int32_t analysis_mode;
int32_t analysis_depth = ANALYSIS_DEPTH;

namespace {

bool searching;        // an analysis search is running
int64_t started_ms;    // when the latest analysis search began
int64_t finished_ms;   // when it ended, once it has
int32_t total_moves;   // legal moves of the analysed position
CommandRunner runner;  // runs the settings that arrive while the search runs

// Lines that leave the position alone: answered at once, and the analysis goes on.
constexpr const char* SETTINGS[] = {"ping",     "post", "nopost", "hard",     "easy",    "random",
                                    "computer", "time", "otim",   "accepted", "rejected"};

// "stat01: time nodes depth movesleft totalmoves", time in centiseconds since the analysis of
// this position began; once it has finished, the figures of its last iteration.
void print_status() {
    const int64_t elapsed = (searching ? now_ms() : finished_ms) - started_ms;
    const SearchProgress progress = search_progress();
    int depth = progress.depth, left = 0;
    if (searching) {
        left = total_moves - progress.root_moves_done;
        if (left < 0) left = 0;
    } else {
        depth = progress.depth - 1;  // the last one that finished
    }
    printf("stat01: %d %u %d %d %d\n", int(elapsed / 10), uint32_t(progress.nodes), depth, left,
           total_moves);
}

// The search's hook: takes the lines that have arrived, in order, and stops the search at the
// first one it cannot answer in passing, or at the end of the input.
void poll_input() {
    input_poll();
    while (input_queued() > 0) {
        if (!answer_in_passing(input_queued_line(0), runner)) {
            search_aborted = 1;
            return;
        }
        input_drop(0);
    }
    if (input_ended()) search_aborted = 1;
}

// The list lives only here, off the stack the search then takes.
int legal_move_count() {
    LegalMoves list;
    legal_moves(game_position, list);
    return list.count;
}

}  // namespace

bool answer_in_passing(const char* line, CommandRunner run) {
    char word[LINE_SIZE];
    if (sscanf(line, "%127s", word) != 1) return true;  // a line without a word does nothing
    if (strcmp(word, ".") == 0) {
        print_status();
        return true;
    }
    for (const char* name : SETTINGS) {
        if (strcmp(word, name) == 0) {
            run(line);
            return true;
        }
    }
    return false;
}

void analyse_position(CommandRunner run) {
    session.computer_plays[0] = session.computer_plays[1] = 0;
    total_moves = legal_move_count();
    runner = run;
    SearchLimits limits = game_limits;
    limits.depth = analysis_depth;
    limits.open_ended = true;
    limits.report = print_thinking_line;
    limits.poll = poll_input;
    searching = true;
    started_ms = now_ms();
    search_move(limits);
    finished_ms = now_ms();
    searching = false;
}

void analysis_reset() {
    analysis_mode = 0;
    analysis_depth = ANALYSIS_DEPTH;
}

void cmd_analyze(const char*) {
    analysis_mode = 1;
    session.computer_plays[0] = session.computer_plays[1] = 0;
}

void cmd_exit(const char* line) {
    // Outside analysis the word means nothing. Under a GUI a late exit is harmless and stays quiet;
    // at the prompt it is answered as any unknown word is.
    if (!analysis_mode) {
        if (!session.xboard_mode) move_entry(line);
        return;
    }
    analysis_mode = 0;
    session.computer_plays[0] = session.computer_plays[1] = 0;
}
