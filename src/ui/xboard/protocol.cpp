// Tarvok chess engine.
// The xboard protocol's own commands: the handshake, the clock, the thinking output, ping and the
// acknowledgements.
#include "ui/xboard/protocol.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "game/game.h"
#include "notation/move_output.h"
#include "ui/session.h"

namespace {

// The number after the command word, when there is one.
bool read_number(const char* line, int& value) { return sscanf(line, "%*s%d", &value) == 1; }

}  // namespace

void cmd_xboard(const char*) {
    session.xboard_mode = 1;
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
    game_set_fixed_time(std::clamp<int64_t>(int64_t(seconds) * 1000, 0, INT32_MAX));
}

void cmd_time(const char* line) {
    int centiseconds;
    if (!read_number(line, centiseconds)) return;
    game_set_clock(std::max<int64_t>(int64_t(centiseconds) * 10, 0));
}

void cmd_otim(const char*) {}

// The classic search uses none of the time control's figures: its budget comes from time again,
// not from st. The modern search takes the moves per session and the increment.
void cmd_level(const char* line) {
    game_clear_fixed_time();
    int moves = 0;
    double increment = 0;
    char base[32];
    if (sscanf(line, "%*s %d %31s %lf", &moves, base, &increment) == 3) {
        game_set_level(moves, int64_t(std::clamp(increment, 0.0, 3600.0) * 1000));
    }
}

void cmd_post(const char*) {
    session.post_enabled = 1;
    session.post_chosen = 1;
}

void cmd_nopost(const char*) {
    session.post_enabled = 0;
    session.post_chosen = 1;
}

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

void cmd_accepted(const char* line) {
    if (strcmp(line, "accepted") == 0) printf("feature accepted\n");
}

void cmd_rejected(const char* line) {
    if (strcmp(line, "rejected") == 0) printf("feature rejected\n");
}

void cmd_nothing(const char*) {}
