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
#include "game/settings.h"
#include "movegen/movegen.h"
#include "notation/move_output.h"
#include "ui/prompt/board_display.h"
#include "ui/prompt/move_entry.h"
#include "ui/session.h"

namespace {

// What friendly_detect found.
bool at_terminal;     // stdin and stdout are terminals
bool unicode_pieces;  // the locale is UTF-8
// Independent of unicode_pieces: colour without UTF-8 gives letters on coloured squares.
bool colour;          // stdout is a terminal that takes ANSI colours

// The move noted before it was played.
char noted_san[SAN_SIZE];
int noted_number;
int noted_side;
// True only between friendly_before_move and the next report or reset; the three fields above mean
// nothing while it is false.
bool noted;

const char* const SIDE_NAMES[2] = {"White", "Black"};

bool utf8_locale() {
    // The first of these that is set decides, as for the C library.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = getenv(name);
        // An empty variable counts as unset and the next name is tried. With LC_ALL=C and
        // LANG=en_US.UTF-8 the answer is false, because LC_ALL is set and decides alone.
        if (value == nullptr || value[0] == '\0') continue;
        return strcasestr(value, "UTF-8") != nullptr || strcasestr(value, "utf8") != nullptr;
    }
    return false;
}

bool colour_terminal() {
    const char* term = getenv("TERM");
    // NO_COLOR turns colour off by being present at all, even with an empty value.
    return isatty(STDOUT_FILENO) && term != nullptr && term[0] != '\0' &&
           strcmp(term, "dumb") != 0 && getenv("NO_COLOR") == nullptr;
}

// The glyph of a piece: outlined for white and filled for black, or filled for both when colour
// tells them apart.
const char* glyph(int piece) {
    static const char* const OUTLINED[] = {"", "♔", "♕", "♖", "♗", "♘", "♙"};
    static const char* const FILLED[] = {"", "♚", "♛", "♜", "♝", "♞", "♟"};
    const bool black = piece > BLACK_OFFSET;
    // Black codes are the white ones shifted up by BLACK_OFFSET, so subtracting it lets both
    // colours share one table order: king, queen, rook, bishop, knight, pawn from index 1.
    const int kind = black ? piece - BLACK_OFFSET : piece;
    return black || colour ? FILLED[kind] : OUTLINED[kind];
}

void print_square(int piece, bool light) {
    if (colour) {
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
    at_terminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    unicode_pieces = utf8_locale();
    colour = colour_terminal();
}

bool friendly_active() {
    // xboard mode is tested first, so even FRIENDLY_ON cannot mix talk into the protocol's output.
    // Any choice other than on or off follows what friendly_detect found about the terminal.
    if (xboard_mode || friendly_choice == FRIENDLY_OFF) return false;
    return friendly_choice == FRIENDLY_ON || at_terminal;
}

// Must run before m is played: the SAN text and the piece on the from square are both taken from
// the position the move starts in. The first consumed characters of line are the ones that were
// read as the move.
void friendly_lenient(const char* line, int consumed, Move m) {
    if (!friendly_active()) return;
    char san[SAN_SIZE];
    san_text(m, san);
    // The move's own text, without blanks and marks.
    const char* begin = line;
    while (isspace(uint8_t(*begin))) begin++;
    const char* end = line + consumed;
    while (end > begin && strchr(" \t+#!?", end[-1]) != nullptr) end--;
    const int piece = board[move_from(m)];
    const bool pawn = piece == WHITE_PAWN || piece == BLACK_PAWN;
    // A bare square normally names a pawn move. If "f3" was matched to a knight move, this prints
    // "f3 was read as Nf3: no pawn can go to f3".
    if (end - begin == 2 && begin[0] >= 'a' && begin[0] <= 'h' && begin[1] >= '1' &&
        begin[1] <= '8' && !pawn) {
        printf("%.2s was read as %s: no pawn can go to %.2s\n", begin, san, begin);
    }
    const char* rest = line + consumed;
    while (isspace(uint8_t(*rest))) rest++;
    int length = int(strlen(rest));
    while (length > 0 && isspace(uint8_t(rest[length - 1]))) length--;
    // For "Nf3 please" the rest is "please", length 6; the precision keeps trailing blanks out of
    // the quotes.
    if (length > 0) printf("played %s; ignored \"%.*s\"\n", san, length, rest);
}

// Call this before game_play: the SAN, the move number and the side all describe the position
// before the move, and report_move_played prints them once the board has changed. While the
// talking prompt is off it also clears an older note.
void friendly_before_move(Move m) {
    noted = friendly_active();
    if (!noted) return;
    san_text(m, noted_san);
    noted_number = game_counters().move_number;
    noted_side = side_to_move();
}

void report_move_played() {
    const bool talking = friendly_active();
    // White's move prints as "12. Nf3" and Black's as "12... Nf6".
    if (talking && noted)
        printf("%d%s %s\n", noted_number, noted_side == 0 ? "." : "...", noted_san);
    // Cleared even when nothing was printed, so a note is never reported for a later move.
    noted = false;
    if (!talking) {
        show_board_after_move();
    } else if (board_display != 0) {
        friendly_print_board();
    }
    // Checkmate is a check too, but its status is not GAME_ON, so it is left to friendly_game_end
    // to announce.
    if (talking && game_status() == GAME_ON && in_check_now()) {
        printf("%s is in check\n", SIDE_NAMES[side_to_move()]);
    }
}

void friendly_game_end(bool resigned) {
    if (!friendly_active()) return;
    // A resignation returns before the status is looked at, since the position itself may still be
    // playable.
    if (resigned) {
        printf("the computer resigns; you may play on, or type new for another game\n");
        return;
    }
    switch (game_status()) {
        case GAME_MATE:
            // The side to move is the one that was mated, so the other side is named as the
            // winner.
            printf("checkmate: %s wins\n", SIDE_NAMES[side_to_move() ^ 1]);
            break;
        case GAME_STALEMATE:
            printf("stalemate: %s has no legal move, and the game is drawn\n",
                   SIDE_NAMES[side_to_move()]);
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
    // Indexed by GameStatus, so the order here must follow that enum; the empty entry stands for
    // GAME_ON, which has already returned.
    static const char* const REASONS[] = {"", "checkmate", "stalemate", "the ply limit"};
    printf("the game is over (%s): new starts another game, undo takes a move back\n",
           REASONS[status]);
}

void friendly_print_board() {
    if (!unicode_pieces && !colour) {
        print_diagram();
    } else {
        for (int rank = 7; rank >= 0; rank--) {
            printf("%d ", rank + 1);
            for (int file = 0; file < 8; file++) {
                const int piece = board[file * 8 + rank];
                if (!unicode_pieces) {
                    // Colour without the glyphs: the letters on coloured squares.
                    printf("\x1b[48;5;%dm", (file + rank) % 2 != 0 ? 180 : 137);
                    if (piece != EMPTY) printf(piece > BLACK_OFFSET ? "\x1b[30m" : "\x1b[97m");
                    printf(" %c \x1b[0m", piece == EMPTY ? ' ' : PIECE_LETTERS[piece]);
                } else {
                    // a1 has the sum 0 and is dark; h1 has the sum 7 and is light.
                    print_square(piece, (file + rank) % 2 != 0);
                }
            }
            printf("\n");
        }
        // A coloured square is three columns wide and a plain one two, so the file letters need
        // different spacing to stay under the pieces.
        printf(colour ? "   a  b  c  d  e  f  g  h\n" : "   a b c d e f g h\n");
    }
    if (knightmate_mode) {
        if (unicode_pieces) {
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
        // With the talking prompt off, hint is no command of its own and the whole line goes to
        // move_entry.
        move_entry(line);
        return;
    }
    if (game_status() != GAME_ON) {
        friendly_refused();
        return;
    }
    // A copy, so silencing the report here leaves the thinking output of later searches alone. The
    // move found is only printed, not played.
    SearchLimits limits = game_limits;
    limits.report = nullptr;
    const Move m = search_move(limits);
    if (m == 0) return;
    char san[SAN_SIZE];
    san_text(m, san);
    printf("hint: %s\n", san);
}

// Drops a note whose move was never reported, so that it cannot be printed with the next one.
void friendly_reset() { noted = false; }
