// Tarvok chess engine.
// What the engine tells a person or an xboard GUI, printed: moves, the legal-move listing, the
// thinking line, the book's candidates and read errors.
#include "ui/text_output.h"

#include <cstdio>

#include "game/game.h"
#include "movegen/movegen.h"
#include "notation/line_text.h"
#include "notation/move_output.h"
#include "search/result.h"
#include "search/search.h"
#include "ui/session.h"

void write_square(Square s) {
    putchar('a' + s / 8);
    putchar('1' + s % 8);
}

void write_move_coord(Move m) {
    char text[COORD_SIZE];
    coord_text(game_position, m, text);
    fputs(text, stdout);
}

void write_move_san(Move m) {
    char text[SAN_SIZE];
    san_text(game_position, m, text);
    fputs(text, stdout);
}

void list_moves(const char*) {
    printf("moves are:\n");
    LegalMoves list;
    legal_moves(game_position, list, true);
    for (int i = 0; i < list.count; i++) {
        write_move_coord(list.moves[i]);
        putchar('\n');
    }
    printf("%d move%s\n", list.count, list.count == 1 ? "" : "s");
}

void print_thinking_line(const IterationReport& report) {
    printf("%i %i %i %i ", report.depth, report.score, int(report.elapsed_ms / 10), report.nodes);
    if (report.time_up || !session.post_enabled) return;
    Move line[PV_STACK_SIZE];
    const int length = report_line(game_position, report, line, PV_STACK_SIZE);
    // Each move is written in the position it is played in.
    char text[LINE_TEXT_SIZE];
    line_text(game_position, line, length, false, text);
    printf("%s\n", text);
}

void print_book_candidates(const BookCandidates& candidates) {
    if (!candidates.consulted) return;
    for (int i = 0; i < candidates.count; i++) {
        printf("%s (%d)", i == 0 ? "book:" : ",", candidates.counts[i]);
        write_move_san(candidates.moves[i]);
    }
    printf("\n");
}

void print_read_error(const char* reason) { printf("error: %s\n", reason); }
