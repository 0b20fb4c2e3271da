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

Analysis analysis;

namespace {

// Lines that leave the position alone: answered at once, and the analysis goes on.
constexpr const char* SETTINGS[] = {"ping",     "post", "nopost", "hard",     "easy",    "random",
                                    "computer", "time", "otim",   "accepted", "rejected"};

// "stat01: time nodes depth movesleft totalmoves", time in centiseconds since the analysis of
// this position began; once it has finished, the figures of its last iteration.
void print_status() {
    const int64_t elapsed =
        (analysis.searching ? now_ms() : analysis.finished_ms) - analysis.started_ms;
    const SearchProgress progress = search_progress();
    int depth = progress.depth, left = 0;
    if (analysis.searching) {
        left = analysis.total_moves - progress.root_moves_done;
        if (left < 0) left = 0;
    } else {
        depth = progress.depth - 1;  // the last one that finished
    }
    printf("stat01: %d %u %d %d %d\n", int(elapsed / 10), uint32_t(progress.nodes), depth, left,
           analysis.total_moves);
}

// The search's hook: takes the lines that have arrived, in order, and stops the search at the
// first one it cannot answer in passing, or at the end of the input.
void poll_input() {
    input_poll();
    while (input_queued() > 0) {
        if (!answer_in_passing(input_queued_line(0), analysis.runner)) {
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
    analysis.total_moves = legal_move_count();
    analysis.runner = run;
    SearchLimits limits = game.limits;
    limits.depth = analysis.depth;
    limits.open_ended = true;
    limits.report = print_thinking_line;
    limits.poll = poll_input;
    analysis.searching = true;
    analysis.started_ms = now_ms();
    search_move(limits);
    analysis.finished_ms = now_ms();
    analysis.searching = false;
}

void analysis_reset() { analysis = Analysis{}; }

void cmd_analyze(const char*) {
    analysis.mode = 1;
    session.computer_plays[0] = session.computer_plays[1] = 0;
}

void cmd_exit(const char* line) {
    // Outside analysis the word means nothing. Under a GUI a late exit is harmless and stays quiet;
    // at the prompt it is answered as any unknown word is.
    if (!analysis.mode) {
        if (!session.xboard_mode) move_entry(line);
        return;
    }
    analysis.mode = 0;
    session.computer_plays[0] = session.computer_plays[1] = 0;
}
