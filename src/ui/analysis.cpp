// Tarvok chess engine.
// Analysis mode: an open-ended search of the current position that listens to its input.
#include "ui/analysis.h"

#include <cstdio>
#include <cstring>

#include "movegen/attack_map.h"
#include "movegen/movegen.h"
#include "notation/read_line.h"
#include "search/search.h"
#include "search/think.h"
#include "ui/engine.h"
#include "ui/input.h"
#include "ui/move_entry.h"

int32_t analysis_mode;
int32_t analysis_depth = ANALYSIS_DEPTH;

namespace {

bool searching;       // an analysis search is running
int64_t started_ms;   // when the latest analysis search began
int64_t finished_ms;  // when it ended, once it has
int32_t total_moves;  // legal moves of the analysed position

// Lines that leave the position alone: answered at once, and the analysis goes on.
constexpr const char* SETTINGS[] = {"ping",     "post", "nopost", "hard",     "easy",    "random",
                                    "computer", "time", "otim",   "accepted", "rejected"};

int count_legal_moves() {
    build_attack_maps();
    const int base = move_top;
    gen_moves(0);
    const int top = move_top;
    int count = 0;
    for (int i = base; i < top; i++) count += !leaves_king_attacked(move_stack[i].move);
    move_top = base;
    return count;
}

// "stat01: time nodes depth movesleft totalmoves", time in centiseconds since the analysis of
// this position began; once it has finished, the figures of its last iteration.
void print_status() {
    const int64_t elapsed = (searching ? now_ms() : finished_ms) - started_ms;
    int depth = iteration_depth, left = 0;
    if (searching) {
        left = total_moves - root_move_index;
        if (left < 0) left = 0;
    } else {
        depth = iteration_depth - 1;  // the last one that finished
    }
    printf("stat01: %d %u %d %d %d\n", int(elapsed / 10), uint32_t(node_count), depth, left,
           total_moves);
}

// Answers the line when the analysis can go on after it; false for a line that has to wait until
// the search has stopped.
bool answer_in_passing(const char* line) {
    char word[LINE_SIZE];
    if (sscanf(line, "%127s", word) != 1) return true;  // a line without a word does nothing
    if (strcmp(word, ".") == 0) {
        print_status();
        return true;
    }
    for (const char* name : SETTINGS) {
        if (strcmp(word, name) == 0) {
            find_command(word)->handler(line);
            return true;
        }
    }
    return false;
}

// The search's hook: takes the lines that have arrived, in order, and stops the search at the
// first one it cannot answer in passing, or at the end of the input.
void poll_input() {
    input_poll();
    while (input_queued() > 0) {
        if (!answer_in_passing(input_queued_line(0))) {
            search_aborted = 1;
            return;
        }
        input_drop(0);
    }
    if (input_ended()) search_aborted = 1;
}

}  // namespace

void analyse_position() {
    computer_plays[0] = computer_plays[1] = 0;
    total_moves = count_legal_moves();
    open_ended_search = 1;
    search_poll_hook = poll_input;
    searching = true;
    started_ms = now_ms();
    think(analysis_depth);
    finished_ms = now_ms();
    searching = false;
    search_poll_hook = nullptr;
    open_ended_search = 0;
}

bool analysis_takes_line(const char* line, const char* word) {
    if (answer_in_passing(line)) return true;
    const CommandHandler handler = find_command(word)->handler;
    if (handler == cmd_exit) {
        cmd_exit(line);
        return true;
    }
    // A move (or anything else the move reader answers), undo, new and set-ups change the position
    // and start its analysis afresh.
    if (handler == move_entry || handler == cmd_undo || handler == cmd_new || handler == cmd_fen) {
        handler(line);
        analyse_position();
        return true;
    }
    // Any other command is handled as usual, outside analysis mode.
    analysis_mode = 0;
    return false;
}

void analysis_reset() {
    analysis_mode = 0;
    analysis_depth = ANALYSIS_DEPTH;
}

void cmd_analyze(const char*) {
    analysis_mode = 1;
    computer_plays[0] = computer_plays[1] = 0;
}

void cmd_exit(const char* line) {
    // Outside analysis the word means nothing. Under a GUI a late exit is harmless and stays quiet;
    // at the prompt it is answered as any unknown word was before analysis mode existed.
    if (!analysis_mode) {
        if (!xboard_mode) move_entry(line);
        return;
    }
    analysis_mode = 0;
    computer_plays[0] = computer_plays[1] = 0;
}
