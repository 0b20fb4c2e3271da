// Tarvok chess engine.
// Start-up, the command table and the command loop.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "book/book.h"
#include "game/game.h"
#include "game/settings.h"
#include "movegen/history.h"
#include "nnue/net.h"
#include "notation/move_output.h"
#include "notation/read_line.h"
#include "position/fen.h"
#include "position/hash.h"
#include "search/modern.h"
#include "search/options.h"
#include "search/search.h"
#include "search/think.h"
#include "search/tt.h"
#include "ui/engine.h"
#include "ui/input.h"
#include "ui/prompt/thinking.h"
#include "ui/text_output.h"
#include "ui/uci/uci.h"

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
    // Rows after the end row, which catches every word that no row names.
    {"board", cmd_board, "show the board (board on/off: after every move)"},
    {"moves", cmd_moves, "show the moves of the game"},
    {"pgn", cmd_pgn, "save the game as PGN (pgn FILE [force])"},
    {"uci", cmd_uci, "switch to UCI mode"},
    {"analyze", cmd_analyze, "winboard analyse the position until exit"},
    {"exit", cmd_exit, "winboard leave analysis mode"},
    {"option", cmd_option, "set a setting (option NAME=VALUE; option: list them)"},
    {"hint", cmd_hint, "the move the computer suggests (at a terminal)"},
};

namespace {

// SIGINT does nothing. A handler rather than SIG_IGN because an ignored signal stays ignored in any
// program exec'd from here, while a caught one returns to its default there (the engine runs none
// today). It installs itself again for systems where delivery resets the handler; sigaction without
// SA_RESETHAND does not, so that is only a guard. SA_RESTART resumes a read the signal interrupts,
// so no input is lost.
void interrupt_handler(int sig) {
    struct sigaction action {};
    action.sa_handler = interrupt_handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
    // At the talking prompt only: a word at the wait, or the computer moves now.
    friendly_interrupt();
}

constexpr const char* VERSION_LINE = "Tarvok " TARVOK_VERSION " (Tarvok Knightmate Chess Engine)";

void print_banner() {
    printf("\n");
    printf("%s\n", VERSION_LINE);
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

void print_usage() {
    printf("usage: tarvok [-book] [NAME=VALUE ...]\n");
    printf("       tarvok --help | --version\n\n");
    printf("  -book       play the first moves of normal chess from book.txt in the current\n");
    printf("              directory (the last argument that is not a setting decides)\n");
    printf("  NAME=VALUE  a setting, as the option command and UCI's setoption make it\n");
    printf("  --help      this text\n");
    printf("  --version   the version line and the nets in use (after the settings)\n\n");
    printf("settings (a name or value with blanks goes in quotes: \"Move Overhead=50\"):\n");
    for (const Setting& s : setting_table) {
        char text[512];
        setting_listing(s, text, sizeof text);
        printf("  %s\n      %s\n", text, s.help);
    }
}

// The program arguments before anything is printed: --help and --version answer and end the
// program, a bad setting ends it with status 2, and the rest are settings or compared with -book.
void read_arguments(int argc, char** argv) {
    bool version = false;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0) {
            print_usage();
            exit(0);
        }
        version |= strcmp(argv[i], "--version") == 0;
    }
    // The book argument: the last argument decides, settings aside.
    for (int i = 1; i < argc; i++) {
        if (!is_setting_argument(argv[i])) {
            session.book_flag = strcmp(argv[i], "-book") == 0;
            continue;
        }
        char message[SETTING_ERROR_SIZE];
        if (!set_setting_text(argv[i], message)) {
            fprintf(stderr, "tarvok: %s\n(tarvok --help lists the settings)\n", message);
            exit(2);
        }
    }
    // The version names the nets by their hash, those the settings before it loaded.
    if (version) {
        char text[NNUE_SOURCE_SIZE + 32];
        printf("%s\n", VERSION_LINE);
        printf("net normal %s\n", nnue_describe(0, text, sizeof text));
        printf("net knightmate %s\n", nnue_describe(1, text, sizeof text));
        exit(0);
    }
}

}  // namespace

void engine_startup(int argc, char** argv) {
    // Unbuffered streams: every character on its way at once, in both directions.
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stdin, nullptr, _IONBF, 0);

    read_arguments(argc, argv);

    // The messages of the layers below go to standard output.
    read_error_output = print_read_error;

    // Default settings, the tables, the start position and the banner.
    game_reset_limits();
    game_start();
    print_banner();
    friendly_detect();
    // A person at the prompt meets the classic search; one line says how to get the stronger one.
    if (friendly_active() && search_options.search_choice == SEARCH_CLASSIC &&
        isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
        printf("For the stronger modern search type: option Search=modern\n\n");
    }

    // SIGINT: interrupts neither end the program nor cut a search short (but at the talking
    // prompt, see friendly_interrupt).
    interrupt_handler(SIGINT);
    friendly_waiting(true);
}

void reset_engine_state() {
    // Each module as the program starts; the generator first, since the tables are drawn from it.
    random_reset();
    game_reset();
    tt_reset();
    history_reset();
    search_reset();
    book_reset();
    think_reset();
    modern_reset();
    analysis_reset();
    uci_reset();
    nnue_reset();
    settings_reset();

    // The front end's settings and game control.
    read_error_output = print_read_error;
    board_display = BOARD_DISPLAY_UNSET;
    friendly_reset();
    notation_gui_spelling = 0;
    session_reset();
}

const CommandEntry* find_command(const char* word) {
    const CommandEntry* end_row = nullptr;
    for (const CommandEntry& row : command_table) {
        if (row.name == nullptr) {
            if (end_row == nullptr) end_row = &row;
        } else if (strcmp(row.name, word) == 0) {
            return &row;
        }
    }
    return end_row;
}

namespace {

// Runs a line's command, and nothing after it.
void run_command(const char* line) {
    char word[LINE_SIZE];
    if (sscanf(line, "%127s", word) == 1) find_command(word)->handler(line);
}

// In analysis mode, handles the line (first word word), and returns false for a line that leaves
// analysis mode and is to be handled as usual.
bool analysis_takes_line(const char* line, const char* word) {
    if (answer_in_passing(line, run_command)) return true;
    const CommandHandler handler = find_command(word)->handler;
    if (handler == cmd_exit) {
        cmd_exit(line);
        return true;
    }
    // A move (or anything else the move reader answers), undo, new and set-ups change the position
    // and start its analysis afresh; so do a hint, answered as ever, and a setting, which the new
    // search then follows.
    if (handler == move_entry || handler == cmd_undo || handler == cmd_new || handler == cmd_fen ||
        handler == cmd_hint || handler == cmd_option) {
        handler(line);
        analyse_position(run_command);
        return true;
    }
    // Any other command is handled as usual, outside analysis mode.
    analysis.mode = 0;
    return false;
}

}  // namespace

void dispatch_line(const char* line) {
    char word[LINE_SIZE];
    if (sscanf(line, "%127s", word) != 1) return;
    if (uci_front_end.mode) {
        uci_command(line);
        return;
    }
    friendly_waiting(false);
    if (analysis.mode && analysis_takes_line(line, word)) return;
    find_command(word)->handler(line);
    if (session.quit_requested) return;
    if (analysis.mode)
        analyse_position(run_command);
    else
        play_computer_moves();
    friendly_waiting(!uci_front_end.mode);
}

void command_loop(FILE* input) {
    char line[LONG_LINE_SIZE];
    input_attach(input);
    while (!session.quit_requested) {
        if (!session.xboard_mode && !uci_front_end.mode) printf("tarvo> ");
        fflush(stdout);
        if (input_next_line(line, sizeof line) < 0) return;
        dispatch_line(line);
    }
}

void cmd_help(const char*) {
    printf("commands are:\n");
    for (const CommandEntry& row : command_table) {
        printf("%-8s - %s\n", row.name != nullptr ? row.name : "", row.help);
    }
    friendly_help_notes();
}

void cmd_quit(const char*) { session.quit_requested = 1; }
