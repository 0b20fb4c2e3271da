// Tarvok chess engine.
// Helpers shared by the tests: a clean engine state, positions, captured output, the binary.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "game/game.h"
#include "position/board.h"
#include "position/invariants.h"
#include "ui/session.h"
#include "ui/text_output.h"

// test_threads: the modern search's threads in the tests that leave them to the run: the
// environment's TARVOK_TEST_THREADS, 1 when it is not set. reset_engine and the engine processes
// the tests start use it; the tests of signatures and determinism set Threads=1 themselves.
int test_threads();
// one_thread: Threads=1, for a test of signatures or determinism.
void one_thread();

// reset_engine: the state of a freshly started program (generator at its start-up state, start
// position, normal chess, default settings, empty tables and book), without the banner.
void reset_engine();

// setup: reset_engine, then the FEN position in the given variant; false when the FEN fails.
bool setup(const char* fen, bool knightmate = false);

// think_to: a search of the current position as the prompt's test command runs it: the game's
// limits with the given depth, thinking lines printed.
Move think_to(int depth);

// capture: runs f and returns what it printed on standard output.
std::string capture(const std::function<void()>& f);

// command_output: what the shell command prints on its standard output, and its exit status (-1
// when it did not exit).
std::string command_output(const std::string& command, int& status);

// run: one command line as the command loop runs it (dispatch_line), and what it printed.
std::string run(const std::string& line);

// run_engine: runs the tarvok binary with input on standard input (in dir when given) and returns
// its standard output; exit_status receives its exit status.
std::string run_engine(const std::string& input, const std::vector<std::string>& args = {},
                       const std::string& dir = "", int* exit_status = nullptr);

// wait_for_line_editor: waits, ten seconds at most, until the line editor of the binary on the
// pseudo-terminal master fd has taken its terminal out of line mode (a master's settings are its
// terminal's). Keys typed before then are echoed by the terminal itself, and a Ctrl-D would be an
// empty read that reaches the editor as a NUL character.
void wait_for_line_editor(int fd);

// The banner the binary prints at start-up, and the prompt.
extern const std::string BANNER;
extern const std::string PROMPT;

// The legal moves of the current position, in generator order.
std::vector<Move> legal_moves(Position& pos);

// Moves in coordinate text ("e2e4", "e7e8=Q") for the legal moves of the current position, in
// generator order.
std::vector<std::string> legal_moves_coord();

// Coordinate text of one move, as write_move_coord prints it.
std::string coord(Move m);

// The Move a coordinate text stands for among the legal moves, or 0.
Move find_move(const std::string& text);

// Plays coordinate moves as the game does, recording each position's hash; a move that is not
// legal fails the test.
void play(const std::vector<std::string>& moves);

// The highest ply whose hash_history cell a search wrote, after clear_history_above(root) zeroed
// the cells above the root.
int deepest_recorded_ply(int root);
void clear_history_above(int root);

// Square from its name ("e4" -> 35), and the plain move between two named squares plus flags.
Square sq(const char* name);
Move mv(const char* from, const char* to, int flags = 0);

bool ends_with(const std::string& text, const std::string& tail);

// Occurrences of needle in text, overlapping ones included.
int count(const std::string& text, const std::string& needle);

// Thinking lines (those that start with a digit, after any prompts) without their third number,
// the elapsed centiseconds, which differ between equal searches; other lines stay as they are.
std::string without_times(const std::string& text);

// Only the board cells of two snapshots, for commands that change ply or the logs but not the
// position's cells.
bool same_board(const PositionSnapshot& a, const PositionSnapshot& b);

// A new directory under /tmp for one test's files, removed with everything in it at the end of
// its scope. path() is empty if it could not be made (a test failure is recorded then).
class ScratchDir {
public:
    explicit ScratchDir(const std::string& tag = "scratch");
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    // file: path()/name; write: the same, after writing text there.
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::string write(const std::string& name, const std::string& text) const;

private:
    std::string path_;
};

// Lets GoogleTest print a snapshot that differs: the counters and the pieces, rank 8 first.
void PrintTo(const PositionSnapshot& s, std::ostream* os);
