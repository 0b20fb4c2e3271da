// Tarvok chess engine.
// The game-control commands of the prompt, which xboard sends too.
#include "ui/prompt/commands.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "book/book.h"
#include "game/game.h"
#include "game/settings.h"
#include "notation/move_output.h"
#include "ui/prompt/friendly.h"
#include "ui/prompt/thinking.h"
#include "ui/session.h"
#include "ui/text_output.h"

namespace {

// The number after the command word, when there is one.
bool read_number(const char* line, int& value) { return sscanf(line, "%*s%d", &value) == 1; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

void cmd_new(const char*) {
    // A missing book is reported once, not before every game a GUI starts with new: again only
    // after a load has read a file.
    const bool reported = opening_book.not_read != nullptr;
    if (!game_new(session.book_flag != 0) && !reported) {
        if (opening_book.not_read != nullptr && opening_book.not_read[0] != '\0')
            printf("error: cannot read book.txt: %s; playing without a book\n",
                   opening_book.not_read);
        else
            printf("error: cannot open book.txt; playing without a book\n");
    }
    // A person is told; what a script or GUI reads stays as it was.
    if (session.book_flag && game.book_allowed && opening_book.filled && isatty(STDIN_FILENO) &&
        isatty(STDOUT_FILENO))
        printf("book.txt filled the book's storage; the rest of the file is not read\n");
    session.computer_plays[0] = 0;
    session.computer_plays[1] = 1;
    friendly_new_game();
}

void cmd_go(const char*) {
    session.computer_plays[game_position.side_to_move()] = 1;
    session.computer_plays[game_position.side_to_move() ^ 1] = 0;
}

void cmd_sd(const char* line) {
    int depth;
    if (read_number(line, depth)) game_set_depth(std::clamp(depth, 1, 8));
    printf("maximum search depth is %d plies\n", game.limits.depth);
}

void cmd_test(const char* line) {
    SearchLimits limits = game.limits;
    read_number(line, limits.depth);
    limits.report = print_thinking_line;
    friendly_search_limits(limits);
    search_move(limits);
    friendly_search_done(false);
}

void cmd_both(const char*) { session.computer_plays[0] = session.computer_plays[1] = 1; }

void cmd_force(const char*) { session.computer_plays[0] = session.computer_plays[1] = 0; }

void cmd_white(const char*) {
    session.computer_plays[0] = 0;
    session.computer_plays[1] = 1;
    game_set_side_to_move(0);
}

void cmd_black(const char*) {
    session.computer_plays[0] = 1;
    session.computer_plays[1] = 0;
    game_set_side_to_move(1);
}

void cmd_undo(const char*) {
    const bool computer_played = session.computer_plays[0] != 0 || session.computer_plays[1] != 0;
    friendly_before_take_back(1);
    if (!game_take_back(1)) {
        printf("cannot undo move\n");
        return;
    }
    session.computer_plays[0] = session.computer_plays[1] = 0;
    friendly_report_take_back(computer_played);
}

void cmd_fen(const char* line) {
    while (is_ascii_letter(*line)) line++;
    SetupRefusal refusal{};
    if (game_setup_lenient(line, notation_gui_spelling != 0, refusal)) {
        friendly_set_up();
        return;
    }
    printf("fen error\n\n");
    if (!session.xboard_mode) {
        // A person is told what was wrong.
        printf("  at character %d: %s\n", refusal.at, refusal.detail);
    } else {
        // A GUI shows none of the lines above: the protocol's answer lets it tell its user.
        printf("tellusererror Illegal position\n");
    }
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

void cmd_option(const char* line) {
    // option NAME=VALUE, xboard's spelling; the name may hold blanks ("Move Overhead").
    const char* p = line;
    while (isspace(uint8_t(*p))) p++;
    p += strlen("option");
    while (isspace(uint8_t(*p))) p++;
    if (*p == '\0') {
        for (const Setting& s : setting_table) {
            char text[512];
            setting_listing(s, text, sizeof text);
            printf("%s\n", text);
        }
        return;
    }
    char message[SETTING_ERROR_SIZE];
    if (!set_setting_text(p, message)) {
        printf("error: %s\n", message);
    } else if (const char* note = setting_note(p)) {
        printf("note: %s\n", note);
    }
}
