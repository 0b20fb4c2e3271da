// Tarvok chess engine.
// Helpers shared by the tests.
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "book/book.h"
#include "game/settings.h"
#include "movegen/attack_map.h"
#include "movegen/movegen.h"
#include "notation/move_output.h"
#include "position/fen.h"
#include "position/hash.h"
#include "position/make_move.h"
#include "search/options.h"
#include "search/search.h"
#include "search/think.h"
#include "search/tt.h"
#include "ui/engine.h"

// Puts the engine's global state where a test wants it, drives it through the calls the program
// itself uses, and turns what is printed into strings a test can compare. The in-process helpers
// work on game_position: setup resets and loads a position, legal_moves generates and filters, and
// coord, find_move and play go between moves and text on top of that. run_engine and
// command_output start a shell command instead and share no engine state with the test. Because
// the in-process state is global, a test starts from reset_engine or setup before it relies on any
// of it.
const std::string BANNER =
    "\n"
    "Tarvok 1.4.4 (Tarvok Knightmate Chess Engine)\n"
    "[Knightmate edition by Oren Talvik]\n"
    "In addition to normal chess this version also\n"
    "plays the Knightmate chess variant.\n"
    "\n"
    "Tarvok is free software: you may use, copy, modify and share it.\n"
    "It comes with absolutely no warranty, not even for\n"
    "merchantability or fitness for a particular purpose.\n"
    "\n"
    "Type 'help' for a list of commands\n"
    "\n";
const std::string PROMPT = "tarvo> ";

int test_threads() {
    const char* text = getenv("TARVOK_TEST_THREADS");
    const int n = text != nullptr ? atoi(text) : 1;
    // atoi gives 0 for text without a leading number, so such a value ends up as 1, like 0 and
    // negative counts; a count above the hardware's is lowered to it.
    return std::clamp(n, 1, hardware_search_threads());
}

void one_thread() {
    char error[SETTING_ERROR_SIZE];
    if (!set_setting("Threads", "1", error)) ADD_FAILURE() << error;
}

void reset_engine() {
    reset_engine_state();
    // Comes after the reset, which would otherwise put Threads back to its default. With a count
    // of 1 the setting stays as the reset left it.
    if (test_threads() > 1) {
        char error[SETTING_ERROR_SIZE];
        if (!set_setting("Threads", std::to_string(test_threads()).c_str(), error))
            ADD_FAILURE() << error;
    }
}

Move think_to(int depth) {
    // A copy, so that the depth and the report callback do not stay behind in game.limits for the
    // next search.
    SearchLimits limits = game.limits;
    limits.depth = depth;
    limits.report = print_thinking_line;
    return search_move(limits).best_move;
}

bool setup(const char* fen, bool knightmate) {
    reset_engine();
    // Has to follow reset_engine, which returns to normal chess, and precede the FEN, so that the
    // position is read with the variant already in force.
    knightmate_mode = knightmate ? 1 : 0;
    bool ok = false;
    std::string out = capture([&] { ok = board_from_fen(game_position, fen); });
    return ok;
}

std::string capture(const std::function<void()>& f) {
    // Text still buffered from before must reach the real output first, or it would count as f's;
    // the second flush pushes f's own text into the capture before it is read. GoogleTest allows
    // one stdout capture at a time, so f must not call helpers that capture too, such as coord,
    // run or setup.
    fflush(stdout);
    testing::internal::CaptureStdout();
    f();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

std::string run(const std::string& line) {
    return capture([&] { dispatch_line(line.c_str()); });
}

void wait_for_line_editor(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    termios mode{};
    while (tcgetattr(fd, &mode) == 0 && (mode.c_lflag & ICANON) != 0 &&
           std::chrono::steady_clock::now() < deadline)
        usleep(1000);
}

std::string run_engine(const std::string& input, const std::vector<std::string>& args,
                       const std::string& dir, int* exit_status) {
    // mkstemp fills in the X's in place, so this has to be a writable array. Input goes through a
    // file because popen with "r" connects only the command's output.
    char path[] = "/tmp/tarvok-input-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return "";
    FILE* f = fdopen(fd, "w");
    fwrite(input.data(), 1, input.size(), f);
    fclose(f);

    std::string command;
    if (!dir.empty()) command += "cd '" + dir + "' && ";
    command += "'" TARVOK_BINARY "'";
    for (const std::string& a : args) command += " '" + a + "'";
    // The path is absolute, so the redirection still finds the file after the cd.
    command += std::string(" < '") + path + "'";

    std::string output;
    FILE* p = popen(command.c_str(), "r");
    if (p != nullptr) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) output.append(buffer, n);
        int status = pclose(p);
        if (exit_status) *exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    remove(path);
    return output;
}

std::string coord(Move m) {
    return capture([&] { write_move_coord(m); });
}

std::vector<Move> legal_moves(Position& pos) {
    std::vector<Move> moves;
    build_attack_maps(pos);
    // gen_moves appends from base upwards. Putting move_top back at the end drops those entries
    // and keeps whatever the caller had below base.
    const int base = pos.move_top;
    gen_moves(pos, 0);
    const int top = pos.move_top;
    for (int i = base; i < top; i++) {
        const Move m = pos.move_stack[i].move;
        if (!leaves_king_attacked(pos, m)) moves.push_back(m);
    }
    pos.move_top = base;
    return moves;
}

std::vector<std::string> legal_moves_coord() {
    std::vector<std::string> moves;
    for (Move m : legal_moves(game_position)) moves.push_back(coord(m));
    return moves;
}

Move find_move(const std::string& text) {
    for (Move m : legal_moves(game_position)) {
        if (coord(m) == text) return m;
    }
    return 0;
}

void play(const std::vector<std::string>& moves) {
    for (const std::string& text : moves) {
        const Move m = find_move(text);
        // A failed ASSERT returns from play only: the moves before it stay played and the calling
        // test goes on.
        ASSERT_NE(m, 0) << text;
        apply_move(game_position, m);
        game_position.hash_history[game_position.ply] = position_hash(game_position);
    }
}

int deepest_recorded_ply(int root) {
    int deepest = root;
    // Scans to the end of the array instead of stopping at the first zero cell, so a gap does not
    // hide a deeper entry. Returns root when nothing was written.
    for (int i = root + 1; i < HASH_HISTORY_SIZE; i++) {
        if (game_position.hash_history[i] != 0) deepest = i;
    }
    return deepest;
}

void clear_history_above(int root) {
    for (int i = root + 1; i < HASH_HISTORY_SIZE; i++) game_position.hash_history[i] = 0;
}

Square sq(const char* name) { return (name[0] - 'a') * 8 + (name[1] - '1'); }

// The target takes the low six bits and the origin the next six: e2e4 is 33 * 64 + 35 = 2147.
// Flags must therefore lie above the low twelve bits.
Move mv(const char* from, const char* to, int flags) { return sq(from) * 64 + sq(to) + flags; }

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

int count(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        n++;
    return n;
}

std::string without_times(const std::string& text) {
    std::istringstream lines(text);
    std::string result, line;
    while (std::getline(lines, line)) {
        // The binary's first thinking line follows the prompts printed before it.
        size_t start = 0;
        while (line.compare(start, PROMPT.size(), PROMPT) == 0) start += PROMPT.size();
        const size_t first = line.find(' ', start);
        // A missing space carries npos through to third, which leaves the line untouched below.
        const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
        const size_t third = second == std::string::npos ? second : line.find(' ', second + 1);
        if (start < line.size() && isdigit(static_cast<unsigned char>(line[start])) &&
            third != std::string::npos) {
            // Takes the number with its trailing space: "5 30 12 900 e2e4" has spaces at 1, 4 and
            // 7, so three characters from 5 go and "5 30 900 e2e4" remains.
            line.erase(second + 1, third - second);
        }
        result += line + "\n";
    }
    return result;
}

bool same_board(const PositionSnapshot& a, const PositionSnapshot& b) {
    return memcmp(a.board, b.board, sizeof a.board) == 0;
}

void PrintTo(const PositionSnapshot& s, std::ostream* os) {
    *os << "ply " << s.ply << ", undo_top " << s.undo_top << ", move_top " << s.move_top
        << ", board ";
    for (int rank = 7; rank >= 0; rank--) {
        for (int file = 0; file < 8; file++) *os << PIECE_LETTERS[s.board[file * 8 + rank]];
        if (rank > 0) *os << '/';
    }
    *os << ", cells";
    for (int cell = 64; cell < BOARD_CELLS; cell++) *os << ' ' << int(s.board[cell]);
}

ScratchDir::ScratchDir(const std::string& tag) {
    std::string pattern = "/tmp/tarvok-" + tag + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot make " << pattern << ": " << strerror(errno);
        return;
    }
    // Set only on success, so an empty path_ tells the destructor there is nothing to remove.
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::write(const std::string& name, const std::string& text) const {
    std::string where = file(name);
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // its path is returned.
    std::ofstream(where, std::ios::binary) << text;
    return where;
}

std::string command_output(const std::string& command, int& status) {
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return "popen failed";
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
    const int raw = pclose(p);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return text;
}
