// Tarvok chess engine.
// The game-control commands and the xboard protocol commands.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "book/book.h"
#include "notation/move_output.h"
#include "notation/read_line.h"
#include "position/fen.h"
#include "position/hash.h"
#include "position/make_move.h"
#include "search/think.h"
#include "ui/engine.h"
#include "ui/game_record.h"

int32_t fixed_move_time;
int32_t engine_clock_ms = -1;

namespace {

constexpr int PROTOCOL_DEPTH = 32;             // depth limit once the GUI sets the time
constexpr int64_t FIXED_TIME_MIN_MARGIN = 30;  // ms kept in hand below a fixed time per move

// The number after the command word, when there is one.
bool read_number(const char* line, int& value) { return sscanf(line, "%*s%d", &value) == 1; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// With a fixed time per move, an iteration still running at the seconds per move (or the clock,
// when it shows less) minus a margin is abandoned, so that the GUI's flag never falls.
int32_t fixed_time_ceiling() {
    int64_t ceiling = max_time;
    if (engine_clock_ms >= 0) ceiling = std::min<int64_t>(ceiling, engine_clock_ms);
    const int64_t margin = std::max<int64_t>(ceiling / 20, FIXED_TIME_MIN_MARGIN);
    return int32_t(std::max<int64_t>(ceiling - margin, 1));
}

}  // namespace

void cmd_new(const char*) {
    init_tables();
    board_from_fen(START_FEN);
    record_new_game();
    if (book_flag && book_allowed) {
        book_load("book.txt");
        // A person is told; what a script or GUI reads stays as it was.
        if (book_filled && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO))
            printf("book.txt filled the book's storage; the rest of the file is not read\n");
    }
    computer_plays[0] = 0;
    computer_plays[1] = 1;
    // The generator's state must stay within 1 .. 2^31 - 2.
    const int64_t seconds = time(nullptr) % 2147483647;
    random_state = int32_t(seconds > 0 ? seconds : 1);
}

void cmd_go(const char*) {
    computer_plays[ply & 1] = 1;
    computer_plays[(ply & 1) ^ 1] = 0;
}

void cmd_sd(const char* line) {
    int depth;
    if (read_number(line, depth)) max_depth = std::clamp(depth, 1, 8);
    printf("maximum search depth is %d plies\n", max_depth);
}

void cmd_test(const char* line) {
    int depth = max_depth;
    read_number(line, depth);
    think(depth);
}

void cmd_both(const char*) { computer_plays[0] = computer_plays[1] = 1; }

void cmd_force(const char*) { computer_plays[0] = computer_plays[1] = 0; }

void cmd_white(const char*) {
    const GameCounters counters = game_counters();
    computer_plays[0] = 0;
    computer_plays[1] = 1;
    ply = 0;
    reset_stacks();
    record_restart(RECORD_WHITE, counters);
}

void cmd_black(const char*) {
    const GameCounters counters = game_counters();
    computer_plays[0] = 1;
    computer_plays[1] = 0;
    ply = 1;
    reset_stacks();
    record_restart(RECORD_BLACK, counters);
}

void cmd_undo(const char*) {
    if (undo_top == 0) {
        printf("cannot undo move\n");
        return;
    }
    retract_move();
    computer_plays[0] = computer_plays[1] = 0;
}

void cmd_fen(const char* line) {
    while (is_ascii_letter(*line)) line++;
    char text[LINE_SIZE];
    snprintf(text, sizeof text, "%s", line);
    if (notation_gui_spelling && knightmate_mode) {
        // xboard writes the Knightmate commoner as M/m; the board knows it by the knight's letter.
        for (char* p = text; *p != '\0'; p++) {
            if (*p == 'M')
                *p = 'N';
            else if (*p == 'm')
                *p = 'n';
        }
    }
    if (board_from_fen(text)) {
        record_setup(text);
    } else if (!xboard_mode) {
        // A person is told what was wrong.
        printf("  at character %d: %s\n", fen_failure.at, fen_failure.reason);
    } else {
        // A GUI shows none of the lines above: the protocol's answer lets it tell its user.
        printf("tellusererror Illegal position\n");
    }
}

void cmd_xboard(const char*) {
    xboard_mode = 1;
    notation_gui_spelling = 1;
    printf("feature done=0\n");
}

void cmd_protover(const char* line) {
    if (strcmp(line, "protover 2") != 0) return;
    printf("feature draw=1\n");
    printf("feature ping=1\n");
    printf("feature myname=\"Tarvok " TARVOK_VERSION " by Oren Talvik\"\n");
    printf("feature time=1\n");
    printf("feature colors=1\n");
    printf("feature variants=\"knightmate,normal\"\n");
    printf("feature random=0\n");
    printf("feature setboard=1\n");
    printf("feature pause=0\n");
    printf("feature reuse=0\n");
    printf("feature memory=0\n");
    printf("feature done=1\n");
}

void cmd_st(const char* line) {
    int seconds;
    if (!read_number(line, seconds)) return;
    // Whole seconds per move, kept within what a millisecond count can hold.
    max_time = int32_t(std::clamp<int64_t>(int64_t(seconds) * 1000, 0, INT32_MAX));
    max_depth = PROTOCOL_DEPTH;
    fixed_move_time = 1;
    engine_clock_ms = -1;
    hard_time_limit = fixed_time_ceiling();
}

void cmd_time(const char* line) {
    int centiseconds;
    if (!read_number(line, centiseconds)) return;
    const int64_t remaining = std::max<int64_t>(int64_t(centiseconds) * 10, 0);
    max_depth = PROTOCOL_DEPTH;
    if (fixed_move_time) {
        // The seconds per move stay the budget; the clock only lowers the ceiling.
        engine_clock_ms = int32_t(std::min<int64_t>(remaining, INT32_MAX));
        hard_time_limit = fixed_time_ceiling();
        return;
    }
    const int64_t budget = centiseconds >= 4500 ? remaining / 60 : remaining / 100;
    max_time = int32_t(std::min<int64_t>(budget, INT32_MAX));
    // Never let one iteration run the clock down: an eighth of what is left at most.
    hard_time_limit =
        int32_t(std::min<int64_t>(std::max<int64_t>(remaining / 8, budget), INT32_MAX));
}

void cmd_otim(const char*) {}

// The time control's figures are not used: the budget comes from time again, not from st.
void cmd_level(const char*) { fixed_move_time = 0; }

void cmd_post(const char*) { post_enabled = 1; }

void cmd_nopost(const char*) { post_enabled = 0; }

void cmd_ping(const char* line) {
    int number;
    if (read_number(line, number)) printf("pong %d\n", number);
}

void cmd_result(const char* line) {
    // clang-format off
    if (strcmp(line, "result 1-0") == 0) printf("1-0 {White Mates}\n");
    else if (strcmp(line, "result 0-1") == 0) printf("0-1 {Black Mates}\n");
    else if (strcmp(line, "result 1/2-1/2") == 0) printf("1/2-1/2 {Draw}\n");
    else if (strcmp(line, "result *") == 0) printf("* {Game unfinished}\n");
    // clang-format on
}

void cmd_variant(const char* line) {
    if (strcmp(line, "variant knightmate") == 0) {
        printf("[variant = knightmate]\n");
        knightmate_mode = 1;
        book_allowed = 0;
        // A book loaded for normal chess holds no Knightmate moves.
        book_drop();
    } else if (strcmp(line, "variant normal") == 0) {
        printf("[variant = normal]\n");
        knightmate_mode = 0;
        book_allowed = 1;
    } else {
        printf("unknown variant\n");
    }
}

void cmd_accepted(const char* line) {
    if (strcmp(line, "accepted") == 0) printf("feature accepted\n");
}

void cmd_rejected(const char* line) {
    if (strcmp(line, "rejected") == 0) printf("feature rejected\n");
}

void cmd_nothing(const char*) {}
