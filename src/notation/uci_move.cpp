// Tarvok chess engine.
// Moves in UCI coordinates (e2e4, e7e8q; e7e8m for the Knightmate commoner).
#include "notation/uci_move.h"

#include <cctype>
#include <cstring>

#include "movegen/attack_map.h"
#include "movegen/movegen.h"
#include "notation/move_output.h"

void uci_move_text(Position& pos, Move m, char* text) {
    const int from = move_from(m), to = move_to(m);
    text[0] = char('a' + square_file(from));
    text[1] = char('1' + square_rank(from));
    text[2] = char('a' + square_file(to));
    text[3] = char('1' + square_rank(to));
    text[4] = '\0';
    // The special flag also marks castling, double steps and en-passant captures, so the pawn and
    // its last rank are tested too.
    const bool promotion =
        move_is_special(m) && ((pos.board[from] == WHITE_PAWN && square_rank(to) == 7) ||
                               (pos.board[from] == BLACK_PAWN && square_rank(to) == 0));
    if (promotion) {
        // Variant engines and GUIs call the Knightmate commoner m.
        text[4] = char(tolower(promotion_letter(move_promotion(m), true)));
        text[5] = '\0';
    }
}

Move parse_uci_move(Position& pos, const char* text) {
    const size_t length = strlen(text);
    if (length != 4 && length != 5) return 0;
    // tolower needs a value in unsigned char range, hence the cast. A four-letter word keeps '\0',
    // which matches only moves written without a promotion letter.
    char promotion = length == 5 ? char(tolower(uint8_t(text[4]))) : '\0';
    promotion = as_knight_letter(promotion);
    build_attack_maps(pos);
    const int base = pos.move_top;
    gen_moves(pos, 0);
    Move found = 0;
    for (int i = base; i < pos.move_top && found == 0; i++) {
        const Move m = pos.move_stack[i].move;
        char name[8];
        uci_move_text(pos, m, name);
        // Both sides are folded to the knight's letter, so in Knightmate e7e8m and e7e8n name the
        // same move.
        name[4] = as_knight_letter(name[4]);
        if (strncmp(name, text, 4) == 0 && name[4] == promotion) found = m;
    }
    pos.move_top = base;
    // Squares and promotion letter together single out one move, so legality is tested once, on
    // the move found, instead of on each candidate.
    if (found != 0 && leaves_king_attacked(pos, found)) found = 0;
    return found;
}
