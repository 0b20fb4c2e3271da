// Tarvok chess engine.
// The board diagram and the board command.
#include "ui/prompt/board_display.h"

#include <cstdio>
#include <cstring>

#include "game/game.h"
#include "notation/read_line.h"
#include "position/board.h"
#include "ui/prompt/friendly.h"
#include "ui/session.h"

// Draws the position as text and answers the board command. The switch starts unset (-1):
// show_board_after_move wants it above 0, so unset counts as off here, while the talking prompt
// only tests for 0 and so takes unset as on. cmd_board either sets the switch from its option, or
// prints the board, through friendly_show_board when the talking prompt is on, followed by state
// read partly from the current FEN.
int32_t board_display = BOARD_DISPLAY_UNSET;

void print_diagram(bool black_below) {
    printf("  +-----------------+\n");
    for (int row = 0; row < 8; row++) {
        const int rank = black_below ? row : 7 - row;
        printf("%d |", rank + 1);
        for (int column = 0; column < 8; column++) {
            const int file = black_below ? 7 - column : column;
            // Squares are numbered file by file: e4 is file 4 and rank 3, so index 4 * 8 + 3 = 35.
            const int piece = game_position.board[file * 8 + rank];
            printf(" %c", piece == EMPTY || piece > BLACK_PAWN ? '.' : PIECE_LETTERS[piece]);
        }
        printf(" |\n");
    }
    printf("  +-----------------+\n");
    printf(black_below ? "    h g f e d c b a\n" : "    a b c d e f g h\n");
}

void show_board_after_move() {
    if (board_display > 0 && !session.xboard_mode) print_diagram();
}

void cmd_board(const char* line) {
    char option[LINE_SIZE];
    if (sscanf(line, "%*s %127s", option) == 1) {
        if (strcmp(option, "on") == 0)
            board_display = 1;
        else if (strcmp(option, "off") == 0)
            board_display = 0;
        else {
            printf("error: %s\n", "usage: board [on|off]");
            return;
        }
        printf("board display %s\n", board_display > 0 ? "on" : "off");
        return;
    }

    char fen[FEN_SIZE];
    current_fen(fen);
    const GameCounters counters = game_counters();
    if (!friendly_show_board()) print_diagram();
    printf("side to move: %s\n", game_position.side_to_move() ? "black" : "white");
    // The castling and en-passant fields of the FEN, which follow the side letter.
    char castling[8] = "", en_passant[8] = "";
    // The starred fields, placement and side, are skipped; %7s leaves room for the terminator in 8
    // bytes.
    sscanf(fen, "%*s %*s %7s %7s", castling, en_passant);
    printf("castling: %s\n", castling);
    printf("en passant: %s\n", en_passant);
    printf("move number: %d\n", counters.move_number);
    printf("variant: %s\n", knightmate_mode ? "knightmate" : "normal");
    printf("fen %s\n", fen);
}
