// Tarvok chess engine.
// Helpers shared by the tests.
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "book/book.h"
#include "movegen/attack_map.h"
#include "movegen/movegen.h"
#include "notation/move_output.h"
#include "position/fen.h"
#include "position/hash.h"
#include "search/search.h"
#include "search/think.h"
#include "search/tt.h"
#include "ui/engine.h"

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

void reset_engine() { reset_engine_state(); }

bool setup(const char* fen, bool knightmate) {
    reset_engine();
    knightmate_mode = knightmate ? 1 : 0;
    bool ok = false;
    std::string out = capture([&] { ok = board_from_fen(fen); });
    return ok;
}

std::string capture(const std::function<void()>& f) {
    fflush(stdout);
    testing::internal::CaptureStdout();
    f();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

std::string run_engine(const std::string& input, const std::vector<std::string>& args,
                       const std::string& dir, int* exit_status) {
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

std::vector<Move> legal_moves() {
    std::vector<Move> moves;
    build_attack_maps();
    const int base = move_top;
    gen_moves(0);
    const int top = move_top;
    for (int i = base; i < top; i++) {
        const Move m = move_stack[i].move;
        if (!leaves_king_attacked(m)) moves.push_back(m);
    }
    move_top = base;
    return moves;
}

std::vector<std::string> legal_moves_coord() {
    std::vector<std::string> moves;
    for (Move m : legal_moves()) moves.push_back(coord(m));
    return moves;
}

Move find_move(const std::string& text) {
    for (Move m : legal_moves()) {
        if (coord(m) == text) return m;
    }
    return 0;
}

int deepest_recorded_ply(int root) {
    int deepest = root;
    for (int i = root + 1; i < HASH_HISTORY_SIZE; i++) {
        if (hash_history[i] != 0) deepest = i;
    }
    return deepest;
}

void clear_history_above(int root) {
    for (int i = root + 1; i < HASH_HISTORY_SIZE; i++) hash_history[i] = 0;
}
