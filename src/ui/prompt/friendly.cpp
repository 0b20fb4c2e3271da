// Tarvok chess engine.
// The talking prompt at a terminal.
#include "ui/prompt/friendly.h"

#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "game/game.h"
#include "game/record.h"
#include "game/settings.h"
#include "movegen/movegen.h"
#include "notation/line_text.h"
#include "notation/move_output.h"
#include "ui/prompt/board_display.h"
#include "ui/prompt/move_entry.h"
#include "ui/prompt/thinking.h"
#include "ui/session.h"

namespace {

// The talking prompt's state: one terminal per process.
struct Talk {
    // What friendly_detect found.
    bool at_terminal;     // stdin and stdout are terminals
    bool unicode_pieces;  // the locale is UTF-8
    bool colour;          // stdout is a terminal that takes ANSI colours

    // The move noted before it was played.
    char noted_san[SAN_SIZE];
    int noted_number;
    int noted_side;
    // Set by friendly_before_move and cleared by report_move_played, so a note is echoed at most
    // once; the three fields above count only while this is true.
    bool noted;

    // The side the person was last seen to play.
    int person_side;

    // The moves a take-back is about to remove, oldest first, and where the first was played.
    Move taken_back[2];
    // 0 when there is nothing to report; never more than the 2 that taken_back holds.
    int taken_back_count;
};
Talk talk;

constexpr char SIDE_NAMES[2][6] = {"White", "Black"};

bool utf8_locale() {
    // The first of these that is set decides, as for the C library.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = getenv(name);
        // An empty variable counts as unset: an empty LC_ALL with LANG=en_US.UTF-8 still gives
        // true, whereas LC_ALL=C ends the search with false whatever LANG says.
        if (value == nullptr || value[0] == '\0') continue;
        return strcasestr(value, "UTF-8") != nullptr || strcasestr(value, "utf8") != nullptr;
    }
    return false;
}

bool colour_terminal() {
    const char* term = getenv("TERM");
    // Only the presence of NO_COLOR is tested, so even an empty value turns colour off.
    return isatty(STDOUT_FILENO) && term != nullptr && term[0] != '\0' &&
           strcmp(term, "dumb") != 0 && getenv("NO_COLOR") == nullptr;
}

// The glyph of a piece: outlined for white and filled for black, or filled for both when colour
// tells them apart.
const char* glyph(int piece) {
    // Indexed by kind, 1 king to 6 pawn; each glyph is three bytes of UTF-8, which with the
    // terminator fills the 4.
    static constexpr char OUTLINED[7][4] = {"", "♔", "♕", "♖", "♗", "♘", "♙"};
    static constexpr char FILLED[7][4] = {"", "♚", "♛", "♜", "♝", "♞", "♟"};
    const bool black = piece > BLACK_OFFSET;
    // A black piece's code is the white one's plus BLACK_OFFSET, so subtracting it gives both the
    // same kind.
    const int kind = black ? piece - BLACK_OFFSET : piece;
    return black || talk.colour ? FILLED[kind] : OUTLINED[kind];
}

// A square takes three columns with colour and two without; the file letters under the board in
// friendly_print_board are spaced to match.
void print_square(int piece, bool light) {
    if (talk.colour) {
        // Light and dark squares; white pieces bright white, black ones black.
        printf("\x1b[48;5;%dm", light ? 180 : 137);
        if (piece != EMPTY) printf(piece > BLACK_OFFSET ? "\x1b[30m" : "\x1b[97m");
        printf(" %s \x1b[0m", piece == EMPTY ? " " : glyph(piece));
        return;
    }
    printf(" %s", piece == EMPTY ? "·" : glyph(piece));
}

}  // namespace

void friendly_detect() {
    talk.at_terminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    talk.unicode_pieces = utf8_locale();
    talk.colour = colour_terminal();
}

bool friendly_active() {
    // xboard mode is tested first, so it wins even over Friendly=on; a GUI must not receive the
    // talking lines.
    if (session.xboard_mode || settings.friendly_choice == FRIENDLY_OFF) return false;
    return settings.friendly_choice == FRIENDLY_ON || talk.at_terminal;
}

void friendly_lenient(const char* line, int consumed, Move m) {
    if (!friendly_active()) return;
    char san[SAN_SIZE];
    // SAN depends on the position before the move, which is why this has to run before m is
    // played.
    san_text(game_position, m, san);
    const char* rest = line + consumed;
    while (isspace(uint8_t(*rest))) rest++;
    int length = int(strlen(rest));
    while (length > 0 && isspace(uint8_t(rest[length - 1]))) length--;
    // For "e4 e5" with 2 characters consumed, the rest is trimmed to "e5" and reported as ignored;
    // when only blanks are left, nothing is said.
    if (length > 0) printf("played %s; ignored \"%.*s\"\n", san, length, rest);
}

void friendly_before_move(Move m) {
    // Assigned even when the talking prompt is off, so that a note from an earlier move cannot
    // survive.
    talk.noted = friendly_active();
    if (!talk.noted) return;
    san_text(game_position, m, talk.noted_san);
    // Number and side are read now because playing the move changes the side to move, and after
    // Black's move the number too.
    talk.noted_number = game_counters().move_number;
    talk.noted_side = game_position.side_to_move();
}

void report_move_played() {
    const bool talking = friendly_active();
    if (talking && talk.noted)
        printf("%d%s %s\n", talk.noted_number, talk.noted_side == 0 ? "." : "...", talk.noted_san);
    // Dropped whether or not it was echoed, so a later report cannot repeat this move.
    talk.noted = false;
    if (!talking) {
        show_board_after_move();
    } else if (board_display != 0) {
        // Reached with the display on or unset; the plain prompt above needs an explicit "board
        // on".
        friendly_print_board();
    }
    // A mated king is in check too; asking for GAME_ON leaves that case to friendly_game_end.
    if (talking && game_status() == GAME_ON && in_check_now()) {
        printf("%s is in check\n", SIDE_NAMES[game_position.side_to_move()]);
    }
}

void friendly_game_end(bool resigned) {
    if (!friendly_active()) return;
    // A resignation does not change the position, so the status below would give no reason for it;
    // the text is printed and the switch skipped.
    if (resigned) {
        printf("the computer resigns; you may play on, or type new for another game\n");
        return;
    }
    switch (game_status()) {
        case GAME_MATE:
            // The mated side is the one to move, so the winner is the other: with Black (1) to
            // move, 1 ^ 1 = 0 names White.
            printf("checkmate: %s wins\n", SIDE_NAMES[game_position.side_to_move() ^ 1]);
            break;
        case GAME_STALEMATE:
            printf("stalemate: %s has no legal move, and the game is drawn\n",
                   SIDE_NAMES[game_position.side_to_move()]);
            break;
        case GAME_AT_LIMIT:
            printf("the game has reached its limit of %d plies and is drawn\n", GAME_PLY_LIMIT);
            break;
        case GAME_ON:
            break;
    }
}

void friendly_refused() {
    if (!friendly_active()) return;
    const GameStatus status = game_status();
    if (status == GAME_ON) return;
    // Indexed by the status value, so the order must follow GameStatus; entry 0 is not reached, as
    // GAME_ON has returned. The longest text, 13 characters, fills its 14 bytes with the
    // terminator.
    static constexpr char REASONS[4][14] = {"", "checkmate", "stalemate", "the ply limit"};
    printf("the game is over (%s): new starts another game, undo takes a move back\n",
           REASONS[status]);
}

void friendly_print_board() {
    // The person's side at the bottom.
    const bool black_below = friendly_person_side() == 1;
    if (!talk.unicode_pieces && !talk.colour) {
        print_diagram(black_below);
    } else {
        for (int row = 0; row < 8; row++) {
            // With Black below, row 0 is rank 1 and column 0 is file h, which turns the board by
            // half a circle rather than mirroring it.
            const int rank = black_below ? row : 7 - row;
            printf("%d ", rank + 1);
            for (int column = 0; column < 8; column++) {
                const int file = black_below ? 7 - column : column;
                const int piece = game_position.board[file * 8 + rank];
                if (!talk.unicode_pieces) {
                    // Colour without the glyphs: the letters on coloured squares.
                    printf("\x1b[48;5;%dm", (file + rank) % 2 != 0 ? 180 : 137);
                    if (piece != EMPTY) printf(piece > BLACK_OFFSET ? "\x1b[30m" : "\x1b[97m");
                    printf(" %c \x1b[0m", piece == EMPTY ? ' ' : PIECE_LETTERS[piece]);
                } else {
                    // An odd sum of file and rank is a light square: a1 gives 0 + 0, dark, and h1
                    // gives 7 + 0, light.
                    print_square(piece, (file + rank) % 2 != 0);
                }
            }
            printf("\n");
        }
        if (talk.colour)
            printf(black_below ? "   h  g  f  e  d  c  b  a\n" : "   a  b  c  d  e  f  g  h\n");
        else
            printf(black_below ? "   h g f e d c b a\n" : "   a b c d e f g h\n");
    }
    if (knightmate_mode) {
        if (talk.unicode_pieces) {
            printf(
                "knightmate: K %s%s is royal and jumps like a knight; N %s%s steps like a king "
                "and is not royal\n",
                glyph(WHITE_KING), glyph(BLACK_KING), glyph(WHITE_KNIGHT), glyph(BLACK_KNIGHT));
        } else {
            printf(
                "knightmate: K is royal and jumps like a knight; N steps like a king and is "
                "not royal\n");
        }
    }
}

void cmd_hint(const char* line) {
    if (!friendly_active()) {
        // Since "hint" is in the protocol word list, move_entry does not read it as a move and
        // gives its ordinary refusal.
        move_entry(line);
        return;
    }
    if (game_status() != GAME_ON) {
        friendly_refused();
        return;
    }
    // A copy, so the changes made for the hint do not reach the game's own limits; with no report
    // function the search prints no thinking lines.
    SearchLimits limits = game.limits;
    limits.report = nullptr;
    friendly_search_limits(limits);
    const Move m = search_move(limits).best_move;
    friendly_search_done(false);
    if (m == 0) return;
    char san[SAN_SIZE];
    san_text(game_position, m, san);
    printf("hint: %s\n", san);
}

int friendly_person_side() {
    // The remembered side changes only while the computer plays exactly one side. With
    // computer_plays {0, 1} the person is 0, White; after undo has set both to 0, the answer stays
    // White and the board keeps its orientation.
    if (session.computer_plays[0] != session.computer_plays[1])
        talk.person_side = session.computer_plays[0] != 0 ? 1 : 0;
    return talk.person_side;
}

void friendly_before_take_back(int plies) {
    // Cleared before the tests, so when nothing can be noted the report leaves out the moves
    // instead of naming old ones.
    talk.taken_back_count = 0;
    if (!friendly_active() || !record_intact() || game_position.ply - plies < game_record.start_ply)
        return;
    // Oldest first: at ply 5 with plies 2, this copies moves[3] and moves[4]. plies must not
    // exceed 2, the size of taken_back.
    for (int i = 0; i < plies; i++)
        talk.taken_back[i] = game_record.moves[game_position.ply - plies + i];
    talk.taken_back_count = plies;
}

void friendly_report_take_back(bool computer_stopped) {
    if (!friendly_active()) return;
    friendly_person_side();
    if (talk.taken_back_count > 0) {
        // The moves as they were written, each in the position it was played in, numbered.
        char moves[2 * SAN_SIZE + 2];
        // The take-back has already happened, so the current position is the one the first of
        // these moves was played in, as line_san needs.
        line_san(game_position, talk.taken_back, talk.taken_back_count, moves, sizeof moves);
        const GameCounters counters = game_counters();
        // The first blank parts the two moves; second points at the blank itself, so printing from
        // it also supplies the gap. With one move there is no blank and the whole text is the
        // first.
        const char* second = strchr(moves, ' ');
        const int first_length = second != nullptr ? int(second - moves) : int(strlen(moves));
        printf("took back %d%s %.*s", counters.move_number,
               game_position.side_to_move() == 0 ? "." : "...", first_length, moves);
        if (second != nullptr) {
            // When Black's move came first, the next one opens a new number: "took back 12... Kg8
            // 13. Nf3". When White's came first, the reply shares it: "took back 12. Nf3 Kg8".
            if (game_position.side_to_move() == 1) printf(" %d.", counters.move_number + 1);
            printf("%s", second);
        }
        printf("\n");
        talk.taken_back_count = 0;
    }
    if (board_display != 0) friendly_print_board();
    if (computer_stopped) {
        printf("the computer has stopped playing: go has it play %s from here\n",
               SIDE_NAMES[game_position.side_to_move()]);
    }
}

void friendly_new_game() {
    if (!friendly_active()) return;
    // cmd_new gives the computer Black before calling this, so the side found here is the new
    // game's and not the one remembered from the last.
    const int person = friendly_person_side();
    printf("new game%s: you play %s, the computer plays %s\n",
           knightmate_mode ? " of Knightmate" : "", SIDE_NAMES[person], SIDE_NAMES[person ^ 1]);
}

void friendly_set_up() {
    if (!friendly_active()) return;
    printf("position set up: %s to move, move %d\n", SIDE_NAMES[game_position.side_to_move()],
           game_counters().move_number);
}

bool friendly_show_board() {
    // False tells cmd_board that nothing was printed and that it must draw the plain diagram
    // itself.
    if (!friendly_active()) return false;
    friendly_print_board();
    return true;
}

void friendly_help_notes() {
    if (!friendly_active()) return;
    printf("at the talking prompt also:\n");
    printf("%-8s - %s\n", "remove",
           "take back your last move and the reply; the computer plays on");
    printf("%-8s - %s\n", "undo", "takes back one move and stops the computer (go resumes)");
    printf("%-8s - %s\n", "Ctrl-C", "the computer moves now (quit leaves the program)");
}

// Leaves the three fields set by friendly_detect alone, so it does not undo the detection if it
// runs afterwards. Until the computer plays exactly one side, the person counts as White.
void friendly_reset() {
    talk.noted = false;
    talk.person_side = 0;
    talk.taken_back_count = 0;
}
