// Tarvok chess engine.
// The game-control commands of the prompt, which xboard sends too.
#include "ui/prompt/commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "game/game.h"
#include "notation/move_output.h"
#include "ui/session.h"
#include "ui/text_output.h"

namespace {

// The number after the command word, when there is one.
bool read_number(const char* line, int& value) { return sscanf(line, "%*s%d", &value) == 1; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

void cmd_new(const char*) {
    if (!game_new(book_flag != 0)) printf("error: cannot open book.txt; playing without a book\n");
    computer_plays[0] = 0;
    computer_plays[1] = 1;
}

void cmd_go(const char*) {
    computer_plays[side_to_move()] = 1;
    computer_plays[side_to_move() ^ 1] = 0;
}

void cmd_sd(const char* line) {
    int depth;
    if (read_number(line, depth)) game_set_depth(std::clamp(depth, 1, 8));
    printf("maximum search depth is %d plies\n", game_limits.depth);
}

void cmd_test(const char* line) {
    SearchLimits limits = game_limits;
    read_number(line, limits.depth);
    limits.report = print_thinking_line;
    search_move(limits);
}

void cmd_both(const char*) { computer_plays[0] = computer_plays[1] = 1; }

void cmd_force(const char*) { computer_plays[0] = computer_plays[1] = 0; }

void cmd_white(const char*) {
    computer_plays[0] = 0;
    computer_plays[1] = 1;
    game_set_side_to_move(0);
}

void cmd_black(const char*) {
    computer_plays[0] = 1;
    computer_plays[1] = 0;
    game_set_side_to_move(1);
}

void cmd_undo(const char*) {
    if (!game_take_back(1)) {
        printf("cannot undo move\n");
        return;
    }
    computer_plays[0] = computer_plays[1] = 0;
}

void cmd_fen(const char* line) {
    while (is_ascii_letter(*line)) line++;
    static SetupRefusal refusal;
    if (game_setup_lenient(line, notation_gui_spelling != 0, refusal)) return;
    printf("fen error\n\n");
    // A person is told what was wrong; a GUI sees the message alone.
    if (!xboard_mode) printf("  at character %d: %s\n", refusal.at, refusal.detail);
}

void cmd_variant(const char* line) {
    if (strcmp(line, "variant knightmate") == 0) {
        printf("[variant = knightmate]\n");
        game_set_variant(1);
    } else if (strcmp(line, "variant normal") == 0) {
        printf("[variant = normal]\n");
        game_set_variant(0);
    } else {
        printf("unknown variant\n");
    }
}
