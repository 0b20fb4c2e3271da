// Tarvok chess engine.
// Start-up, the command table and the command loop, and the game-control state.
#pragma once

#include <cstdint>
#include <cstdio>

using CommandHandler = void (*)(const char* line);

struct CommandEntry {
    const char* name;  // command word; nullptr in the end row
    CommandHandler handler;
    const char* help;
};

constexpr int COMMAND_ROWS = 44;  // the end row is row 36; later rows were added after it
extern const CommandEntry command_table[COMMAND_ROWS];

// find_command: the first row named word, or the end row.
const CommandEntry* find_command(const char* word);

extern int32_t book_flag;          // the book is wanted (last program argument "-book")
extern int32_t book_allowed;       // the book may be loaded for this variant
extern int32_t xboard_mode;        // a protocol GUI is connected: no prompt
extern int32_t computer_plays[2];  // by side (0 white, 1 black): the computer moves for it
extern int32_t resign_count;       // consecutive computer moves scored below RESIGN_THRESHOLD
extern int32_t quit_requested;     // set by quit; the command loop returns
extern int32_t fixed_move_time;    // 1 from st until level: max_time is the time for every move
extern int32_t engine_clock_ms;    // the engine's clock from the latest time under st; -1 unknown

constexpr int RESIGN_THRESHOLD = -1200;
constexpr int RESIGN_MOVES = 3;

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

// play_computer_moves: while the computer plays the side to move, plays a book or searched move;
// ends the game when there is no move or the ply limit is reached.
void play_computer_moves();

// end_game: prints "game over: " and the result (a draw when found is a move, at the ply limit),
// and hands both sides back to the user.
void end_game(int found);

// has_legal_move: the side to move has a legal move (rebuilds the attack maps).
bool has_legal_move();

// announce_game_end_at_prompt: at the prompt, ends the game when the side to move has no move.
void announce_game_end_at_prompt();

// typed_move_played: told of each move move_entry plays: records it; at the prompt, ends the game
// when the move left the user's opponent without a move and the computer does not play that side.
void typed_move_played(int m);

// The handlers of the command table.
void cmd_help(const char* line);
void cmd_quit(const char* line);
void cmd_new(const char* line);
void cmd_go(const char* line);
void cmd_test(const char* line);
void cmd_sd(const char* line);
void cmd_both(const char* line);
void cmd_force(const char* line);
void cmd_white(const char* line);
void cmd_black(const char* line);
void cmd_undo(const char* line);
void cmd_fen(const char* line);
void cmd_xboard(const char* line);
void cmd_st(const char* line);
void cmd_time(const char* line);
void cmd_otim(const char* line);
void cmd_level(const char* line);
void cmd_protover(const char* line);
void cmd_post(const char* line);
void cmd_nopost(const char* line);
void cmd_ping(const char* line);
void cmd_result(const char* line);
void cmd_variant(const char* line);
void cmd_accepted(const char* line);
void cmd_rejected(const char* line);
void cmd_nothing(const char* line);
void cmd_analyze(const char* line);
void cmd_exit(const char* line);
void cmd_option(const char* line);
