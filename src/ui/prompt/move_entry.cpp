// Tarvok chess engine.
// Moves typed at the command line or sent by a GUI: played, taken back, or answered.
#include "ui/prompt/move_entry.h"

#include <cstdio>
#include <cstring>

#include "game/game.h"
#include "notation/move_input.h"
#include "ui/prompt/computer.h"
#include "ui/prompt/friendly.h"
#include "ui/prompt/refusal.h"
#include "ui/session.h"

bool is_protocol_word(const char* line) {
    static constexpr char WORDS[][10] = {
        "hint",    "bk",     "draw",     "remove", "edit",      "analyze",  "exit",    "pause",
        "resume",  "name",   "rating",   "ics",    "playother", "usermove", "nps",     "cores",
        "egtpath", "option", "setscore", "lift",   "put",       "hover",    "include",
    };
    char word[128];
    if (sscanf(line, "%127s", word) != 1) return false;
    for (const char* w : WORDS) {
        if (strcmp(word, w) == 0) return true;
    }
    return false;
}

void take_back_two_plies() {
    friendly_before_take_back(2);
    if (!game_take_back(2)) {
        printf("cannot undo move\n");
        return;
    }
    friendly_report_take_back(false);
}

namespace {

// A line the engine does not act on. Under a GUI the answer is the protocol's, so that the GUI
// learns that its move was not taken: "Illegal move" for a move in its notation, the unknown-
// command error for anything else, and nothing for a draw offer, which is declined by silence.
void refuse(const char* line, const char* word) {
    if (!session.xboard_mode) {
        printf("no such move or command: %s\n", line);
    } else if (is_coordinate_word(word)) {
        printf("Illegal move: %s\n", word);
    } else if (strcmp(word, "draw") != 0) {
        printf("Error (unknown command): %s\n", word);
    }
}

}  // namespace

void move_entry(const char* line) {
    char word[128];
    if (sscanf(line, "%127s", word) != 1) word[0] = '\0';
    if (strcmp(word, "remove") == 0) {
        // The GUI's "retract move": the user's last move and the reply; the sides stay as they are.
        take_back_two_plies();
        return;
    }
    int consumed = 0;
    const Move m = is_protocol_word(line) ? 0 : read_move(game_position, line, consumed);
    if (m == 0) {
        refuse(line, word);
        if (!is_protocol_word(line)) friendly_explain_refusal(line);
        friendly_refused();
        return;
    }
    // At the talking prompt a pawn move is never played as another piece's unseen.
    if (friendly_holds_move(line, m)) return;
    friendly_lenient(line, consumed, m);
    friendly_before_move(m);
    // The stacks hold the game up to its ply limit and a search above it; nothing is played past.
    if (!game_play(m, false)) {
        if (session.xboard_mode && is_coordinate_word(word))
            printf("Illegal move: %s\n", word);
        else
            printf("error: %s\n", "the game has reached its limit of 1000 plies");
        return;
    }
    typed_move_played(m);
}
