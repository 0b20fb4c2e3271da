// Tarvok chess engine.
// Moves written in coordinate notation and SAN.
#include "notation/move_output.h"

#include <cctype>

#include "movegen/attack_map.h"
#include "movegen/movegen.h"
#include "position/make_move.h"

int32_t notation_gui_spelling;

char promotion_letter(int index, bool gui) {
    // xboard names the piece that steps like a king M in Knightmate, and refuses =N for it.
    if (index == 3 && (gui || notation_gui_spelling) && knightmate_mode) return GUI_COMMONER_LETTER;
    return PROMOTION_LETTERS[index & 3];
}

namespace {

char* put_square(Square s, char* p) {
    *p++ = char('a' + s / 8);
    *p++ = char('1' + s % 8);
    return p;
}

}  // namespace

void coord_text(Position& pos, Move m, char* text) {
    const int from = move_from(m), to = move_to(m);
    char* p = put_square(to, put_square(from, text));
    if (move_is_special(m) && ((pos.board[from] == WHITE_PAWN && square_rank(to) == 7) ||
                               (pos.board[from] == BLACK_PAWN && square_rank(to) == 0))) {
        *p++ = '=';
        *p++ = promotion_letter(move_promotion(m));
    }
    *p = '\0';
}

namespace {

// Appends "+" when m gives check and the opponent can answer it, "#" when it cannot.
char* check_mark(Position& pos, Move m, char* p) {
    apply_move(pos, m);
    build_attack_maps(pos);
    if (in_check(pos)) {
        const int base = pos.move_top;
        gen_moves(pos, 0);
        bool escape = false;
        for (int i = pos.move_top - 1; i >= base && !escape; i--) {
            escape = !leaves_king_attacked(pos, pos.move_stack[i].move);
        }
        pos.move_top = base;
        *p++ = escape ? '+' : '#';
    }
    retract_move(pos);
    return p;
}

}  // namespace

void san_text(Position& pos, Move m, char* text) {
    const int from = move_from(m), to = move_to(m);
    const int piece = pos.board[from];
    char* p = text;

    if (m == CASTLE_WHITE_QUEENSIDE || m == CASTLE_BLACK_QUEENSIDE) {
        for (const char* c = "O-O-O"; *c; c++) *p++ = *c;
    } else if (m == CASTLE_WHITE_KINGSIDE || m == CASTLE_BLACK_KINGSIDE) {
        for (const char* c = "O-O"; *c; c++) *p++ = *c;
    } else if (piece == WHITE_PAWN || piece == BLACK_PAWN) {
        if (square_file(from) != square_file(to)) {
            *p++ = char('a' + square_file(from));
            *p++ = 'x';
        }
        p = put_square(to, p);
        if (move_is_special(m) && (square_rank(to) == 0 || square_rank(to) == 7)) {
            *p++ = '=';
            *p++ = PROMOTION_LETTERS[move_promotion(m) & 3];
        }
    } else {
        *p++ = char(toupper(PIECE_LETTERS[piece]));

        // Disambiguation against the legal moves of the same piece kind to the same square.
        int same_rank = 0, other_rank = 0, same_file = 0;
        const int base = pos.move_top;
        gen_moves(pos, 0);
        for (int i = base; i < pos.move_top; i++) {
            const Move r = pos.move_stack[i].move;
            const int rf = move_from(r);
            if (move_to(r) != to || r == m || pos.board[rf] != piece) continue;
            if (leaves_king_attacked(pos, r)) continue;
            if (square_rank(rf) == square_rank(from))
                same_rank = 1;
            else
                other_rank = 1;
            if (square_file(rf) == square_file(from)) same_file = 1;
        }
        pos.move_top = base;
        // A rival on the same file is on another rank, so the sum equals same_file only with no
        // rival or when the rank alone tells them apart; otherwise the file goes in. The rank goes
        // in whenever a rival shares the file.
        if (2 * same_rank + other_rank != same_file) *p++ = char('a' + square_file(from));
        if (same_file) *p++ = char('1' + square_rank(from));

        if (pos.board[to] != EMPTY) *p++ = 'x';
        p = put_square(to, p);
    }
    p = check_mark(pos, m, p);
    *p = '\0';
}
