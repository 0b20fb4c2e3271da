// Tarvok chess engine.
// Moves read from text (SAN, coordinates, castling spellings).
#include "notation/move_input.h"

#include <cctype>
#include <cstring>
#include <initializer_list>

#include "movegen/attack_map.h"
#include "movegen/movegen.h"
#include "notation/move_output.h"
#include "position/make_move.h"

namespace {

// strchr also finds the terminator of set, so without the first test the end of the text would
// count as a member and the readers below would step past it.
bool in_set(char c, const char* set) { return c != '\0' && strchr(set, c) != nullptr; }
bool is_file(char c) { return c >= 'a' && c <= 'h'; }
bool is_rank(char c) { return c >= '1' && c <= '8'; }
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

// A constraint of 0 is skipped, so an empty MoveText fits every move. The board letter is raised
// to a capital because the piece constraint is one for both colours. With from = 33, 33 / 8 = 4
// gives file e and 33 % 8 = 1 gives rank 2.
bool MoveText::agree(const Position& pos, Move m) const {
    const int from = move_from(m), to = move_to(m);
    if (piece && toupper(PIECE_LETTERS[pos.board[from]]) != piece) return false;
    if (from_file && 'a' + from / 8 != from_file) return false;
    if (from_rank && '1' + from % 8 != from_rank) return false;
    if (to_file && 'a' + to / 8 != to_file) return false;
    if (to_rank && '1' + to % 8 != to_rank) return false;
    if (promotion && PROMOTION_LETTERS[move_promotion(m) & 3] != toupper(promotion)) return false;
    return true;
}

MoveText read_move_text(const char* text) {
    MoveText c;
    int i = 0;

    // Leading white space.
    while (is_space(text[i])) i++;

    // Castling, the long forms first.
    for (const char* spelling : {"o-o-o", "O-O-O", "0-0-0"}) {
        // The short spelling is a prefix of the long one: tried first, it would take O-O-O as
        // kingside and leave "-O" unread. No rank is set, so the same constraints serve White and
        // Black.
        if (strncmp(text + i, spelling, 5) == 0) {
            c.piece = 'K', c.from_file = 'e', c.to_file = 'c';
            i += 5;
            c.castling = true;
            break;
        }
    }
    if (!c.castling) {
        for (const char* spelling : {"o-o", "O-O", "0-0"}) {
            if (strncmp(text + i, spelling, 3) == 0) {
                c.piece = 'K', c.from_file = 'e', c.to_file = 'g';
                i += 3;
                c.castling = true;
                break;
            }
        }
    }

    // Piece letters must be capitals here, which lets the b of bxc3 be read as a file.
    if (!c.castling) {
        // Piece, first square, separator, second square, promotion.
        if (in_set(text[i], "KQRBNP")) c.piece = text[i++];
        // The first square waits here, since only a following file shows whether it was the
        // origin. In Nbd2 the d makes b the origin file; in Nf3 nothing follows, so f3 is the
        // destination.
        char first_file = 0, first_rank = 0;
        if (is_file(text[i])) first_file = text[i++];
        if (is_rank(text[i])) first_rank = text[i++];
        if (text[i] == '-' || text[i] == 'x') i++;
        if (is_file(text[i])) {
            c.from_file = first_file;
            c.from_rank = first_rank;
            c.to_file = text[i++];
        } else {
            c.to_file = first_file;
            c.to_rank = first_rank;
        }
        if (is_rank(text[i])) c.to_rank = text[i++];
        if (text[i] == '=') i++;
        if (in_set(text[i], "QRBNqrbn")) {
            c.promotion = text[i++];
        } else if (notation_gui_spelling && is_gui_commoner(text[i])) {
            c.promotion = as_knight_letter(text[i++]);  // xboard's letter for the commoner
        }
    }

    // Annotation marks.
    while (in_set(text[i], "+#!?")) i++;

    c.consumed = i;
    return c;
}

Move read_move(Position& pos, const char* text, int& consumed) {
    const MoveText c = read_move_text(text);
    // What was read; text without a constraint denotes no move.
    consumed = c.consumed;
    // Without this return every generated move would agree.
    if (c.empty()) return 0;

    // The match against the legal moves; pawn moves take priority without a piece.
    build_attack_maps(pos);
    const int base = pos.move_top;
    gen_moves(pos, 0);
    Move result = 0, pawn_result = 0;
    int matches = 0, pawn_matches = 0;
    // The generator also gives moves that leave the king attacked, hence the legality test on each
    // one that fits. Leaving the loop early is sound only once the result is sure to be 0.
    for (int k = pos.move_top - 1; k >= base; k--) {
        const Move m = pos.move_stack[k].move;
        if (!c.agree(pos, m) || leaves_king_attacked(pos, m)) continue;
        const int p = pos.board[move_from(m)];
        if (p == WHITE_PAWN || p == BLACK_PAWN) {
            if (!c.piece && ++pawn_matches > 1) break;
            pawn_result = m;
        }
        // Without a piece letter a second match does not settle the matter, as a pawn move may
        // still come: d4 with two knights and one pawn able to reach it gives the pawn move.
        if (++matches > 1 && c.piece) break;
        result = m;
    }
    pos.move_top = base;
    if (c.piece) return matches == 1 ? result : 0;
    if (pawn_matches > 0) return pawn_matches == 1 ? pawn_result : 0;
    return matches == 1 ? result : 0;
}

// Unlike read_move, this gives pawn moves no priority and keeps the illegal fits apart, so a
// caller can tell an ambiguous text from an illegal one.
void move_text_matches(Position& pos, const MoveText& t, MoveMatches& matches) {
    matches.legal_count = matches.illegal_count = 0;
    build_attack_maps(pos);
    const int base = pos.move_top;
    gen_moves(pos, 0);
    for (int k = base; k < pos.move_top; k++) {
        const Move m = pos.move_stack[k].move;
        if (!t.agree(pos, m)) continue;
        if (leaves_king_attacked(pos, m))
            matches.illegal[matches.illegal_count++] = m;
        else
            matches.legal[matches.legal_count++] = m;
    }
    pos.move_top = base;
}

// The tests run left to right and a terminator fails each of them, so a short word is not read
// beyond its end.
bool is_coordinate_word(const char* word) {
    if (!is_file(word[0]) || !is_rank(word[1]) || !is_file(word[2]) || !is_rank(word[3]))
        return false;
    return word[4] == '\0' || (in_set(word[4], "qrbnkmQRBNKM") && word[5] == '\0');
}
