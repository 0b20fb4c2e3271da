// Tarvok chess engine.
// Start-up, the command table and the command loop.
#include <csignal>
#include <cstring>

#include "book/book.h"
#include "notation/move_input.h"
#include "notation/move_output.h"
#include "notation/read_line.h"
#include "position/board.h"
#include "position/fen.h"
#include "position/hash.h"
#include "search/search.h"
#include "search/think.h"
#include "search/tt.h"
#include "ui/engine.h"
#include "ui/input.h"

int32_t book_flag;
int32_t book_allowed = 1;
int32_t xboard_mode;
int32_t computer_plays[2];
int32_t resign_count;
int32_t quit_requested;

const CommandEntry command_table[COMMAND_ROWS] = {
    {"help", cmd_help, "show this list of commands"},
    {"ls", list_moves, "list moves"},
    {"list", list_moves, "list moves"},
    {"new", cmd_new, "new game"},
    {"go", cmd_go, "computer starts playing"},
    {"test", cmd_test, "search (depth)"},
    {"quit", cmd_quit, "leave chess program"},
    {"sd", cmd_sd, "set maximum search depth (plies)"},
    {"both", cmd_both, "computer plays both sides"},
    {"force", cmd_force, "computer plays neither side"},
    {"white", cmd_white, "set computer to play white"},
    {"black", cmd_black, "set computer to play black"},
    {"undo", cmd_undo, "undo move"},
    {"quit", cmd_quit, "leave chess program"},
    {"xboard", cmd_xboard, "switch to xboard mode"},
    {"fen", cmd_fen, "setup new position"},
    {"setboard", cmd_fen, "winboard setup new position"},
    {"st", cmd_st, "winboard set time"},
    {"time", cmd_time, "winboard your time remaining (csecs)"},
    {"otim", cmd_otim, "winboard opponent's remaining time (csecs)"},
    {"level", cmd_level, "winboard x moves in y mins"},
    {"protover", cmd_protover, "winboard set implemented features"},
    {"post", cmd_post, "winboard show thinking output lines"},
    {"nopost", cmd_nopost, "winboard don't show thinking output lines"},
    {"ping", cmd_ping, "winboard ping-pong command"},
    {"result", cmd_result, "winboard show final result"},
    {"variant", cmd_variant, "winboard set chess variant"},
    {"hard", cmd_nothing, "winboard ponder on (not implemented)"},
    {"easy", cmd_nothing, "winboard ponder off"},
    {"?", cmd_nothing, "winboard move now (not implemented)"},
    {"random", cmd_nothing, "winboard add random eval (not implemented)"},
    {"accepted", cmd_accepted, "winboard accepted command"},
    {"rejected", cmd_rejected, "winboard rejected command"},
    {"computer", cmd_nothing, "winboard recognise computer opponent"},
    {"memory", cmd_nothing, "winboard memory command (not fully functional yet)"},
    {".", cmd_nothing, ""},
    {nullptr, move_entry, "enter moves in algebraic notation"},
};

namespace {

void interrupt_handler(int sig) {
    struct sigaction action {};
    action.sa_handler = interrupt_handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

void print_banner() {
    printf("\n");
    printf("Tarvok " TARVOK_VERSION " (Tarvok Knightmate Chess Engine)\n");
    printf("[Knightmate edition by Oren Talvik]\n");
    printf("In addition to normal chess this version also\n");
    printf("plays the Knightmate chess variant.\n");
    printf("\n");
    printf("Tarvok is free software: you may use, copy, modify and share it.\n");
    printf("It comes with absolutely no warranty, not even for\n");
    printf("merchantability or fitness for a particular purpose.\n");
    printf("\n");
    printf("Type 'help' for a list of commands\n");
    printf("\n");
}

}  // namespace

void engine_startup(int argc, char** argv) {
    // Step 1. Every character on its way at once, in both directions.
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stdin, nullptr, _IONBF, 0);

    // Steps 2 to 5.
    max_time = DEFAULT_MAX_TIME;
    max_depth = DEFAULT_MAX_DEPTH;
    init_tables();
    board_from_fen(START_FEN);
    print_banner();

    // Step 6. Interrupts neither end the program nor cut a search short.
    interrupt_handler(SIGINT);

    // Step 7. The last argument decides.
    for (int i = 1; i < argc; i++) book_flag = strcmp(argv[i], "-book") == 0;
}

void reset_engine_state() {
    knightmate_mode = 0;
    random_state = 1;
    init_tables();
    board_from_fen(START_FEN);
    tt_clear();
    book_count = 0;
    book_capacity = STORAGE_SLOTS;
    max_time = DEFAULT_MAX_TIME;
    max_depth = DEFAULT_MAX_DEPTH;
    hard_time_limit = 0;
    untimed_iteration_nodes = UNTIMED_ITERATION_NODES;
    hard_deadline = 0;
    search_aborted = 0;
    post_enabled = 1;
    last_score = 0;
    book_flag = 0;
    book_allowed = 1;
    xboard_mode = 0;
    gui_notation = 0;
    computer_plays[0] = computer_plays[1] = 0;
    resign_count = 0;
    quit_requested = 0;
    pv_top = 0;
    node_count = 0;
}

void dispatch_line(const char* line) {
    char word[LINE_SIZE];
    if (sscanf(line, "%127s", word) != 1) return;
    const CommandEntry* row = command_table;
    while (row->name != nullptr && strcmp(row->name, word) != 0) row++;
    row->handler(line);
    if (!quit_requested) play_computer_moves();
}

void command_loop(FILE* input) {
    char line[LINE_SIZE];
    input_attach(input);
    while (!quit_requested) {
        if (!xboard_mode) printf("tarvo> ");
        fflush(stdout);
        if (input_next_line(line) < 0) return;
        dispatch_line(line);
    }
}

void cmd_help(const char*) {
    printf("commands are:\n");
    for (const CommandEntry& row : command_table) {
        printf("%-8s - %s\n", row.name != nullptr ? row.name : "", row.help);
    }
}

void cmd_quit(const char*) { quit_requested = 1; }
