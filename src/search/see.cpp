// Tarvok chess engine.
// Static exchange evaluation.
#include "search/see.h"

#include "movegen/bitboards.h"

// Returns the pieces of both colours that bear on s, by looking outward from s with each piece's
// own moves. Only the sliders heed occupied, so a piece already taken out of it can still be
// returned; see_ge masks the set again each round.
Bitboard attackers_to(Position& pos, int s, Bitboard occupied) {
    const Bitboard b = square_bb(s);
    // In Knightmate the king's code jumps and the knight's code steps.
    const Bitboard kings = pos.piece_bb[WHITE_KING] | pos.piece_bb[BLACK_KING];
    const Bitboard knights = pos.piece_bb[WHITE_KNIGHT] | pos.piece_bb[BLACK_KNIGHT];
    const Bitboard jumpers = knightmate_mode ? kings : knights;
    const Bitboard steppers = knightmate_mode ? knights : kings;
    const Bitboard queens = pos.piece_bb[WHITE_QUEEN] | pos.piece_bb[BLACK_QUEEN];
    const Bitboard diagonal = pos.piece_bb[WHITE_BISHOP] | pos.piece_bb[BLACK_BISHOP] | queens;
    const Bitboard straight = pos.piece_bb[WHITE_ROOK] | pos.piece_bb[BLACK_ROOK] | queens;
    // A white pawn attacks s from where a black pawn on s would attack, and the other way round.
    const Bitboard white_pawns =
        (black_pawn_attacks_down_h(b) | black_pawn_attacks_down_a(b)) & pos.piece_bb[WHITE_PAWN];
    const Bitboard black_pawns =
        (white_pawn_attacks_up_h(b) | white_pawn_attacks_up_a(b)) & pos.piece_bb[BLACK_PAWN];
    return white_pawns | black_pawns | (knight_jump_bb[s] & jumpers) |
           (king_step_bb[s] & steppers) | (bishop_attacks(s, occupied) & diagonal) |
           (rook_attacks(s, occupied) & straight);
}

// True when the exchange m starts on its target square nets its side at least threshold. No move
// is played; only local bitboards change. With a pawn at 100 and a rook at 500, say, a rook taking
// a guarded pawn at threshold 0 takes swap through 100, 400 and, once a pawn retakes, -300: false.
bool see_ge(Position& pos, Move m, int threshold) {
    const int from = move_from(m), to = move_to(m);
    const int mover = pos.board[from];
    const bool pawn = mover == WHITE_PAWN || mover == BLACK_PAWN;
    Bitboard occupied = pos.side_bb[0] | pos.side_bb[1];
    int gain = see_value[pos.board[to]];
    if (move_is_special(m)) {
        if (!pawn) return threshold <= 0;  // castling
        // A promotion passes whatever the threshold, with no exchange played out.
        if (square_rank(to) == 0 || square_rank(to) == 7) return true;
        if (pos.board[to] == EMPTY && square_file(from) != square_file(to)) {
            gain = see_value[WHITE_PAWN];  // en passant: the pawn beside the from-square goes
            occupied ^= square_bb((to & ~7) | (from & 7));
        }
    }

    int swap = gain - threshold;
    if (swap < 0) return false;
    // From here swap is what the side to reply stands to win; at 0 or less, even losing the mover
    // leaves the threshold met.
    swap = see_value[mover] - swap;
    if (swap <= 0) return true;

    // With the mover lifted off its square, a slider behind it counts from the first round.
    occupied ^= square_bb(from) | square_bb(to);
    int side = piece_side[mover];
    Bitboard attackers = attackers_to(pos, to, occupied);
    const Bitboard queens = pos.piece_bb[WHITE_QUEEN] | pos.piece_bb[BLACK_QUEEN];
    const Bitboard diagonal = pos.piece_bb[WHITE_BISHOP] | pos.piece_bb[BLACK_BISHOP] | queens;
    const Bitboard straight = pos.piece_bb[WHITE_ROOK] | pos.piece_bb[BLACK_ROOK] | queens;
    int result = 1;
    for (;;) {
        side ^= 1;
        attackers &= occupied;
        const Bitboard mine = attackers & pos.side_bb[side];
        if (mine == 0) break;
        result ^= 1;
        const int offset = side == 1 ? BLACK_OFFSET : 0;
        // The least valuable attacker takes; the lines behind it open.
        static constexpr int ORDER[5] = {WHITE_PAWN, WHITE_KNIGHT, WHITE_BISHOP, WHITE_ROOK,
                                         WHITE_QUEEN};
        int code = 0;
        Bitboard piece = 0;
        for (int c : ORDER) {
            piece = mine & pos.piece_bb[c + offset];
            if (piece != 0) {
                code = c;
                break;
            }
        }
        if (code == 0) {
            // The royal piece takes last, and only when nothing can take it back.
            return (attackers & pos.side_bb[side ^ 1]) != 0 ? (result ^ 1) != 0 : result != 0;
        }
        swap = see_value[code] - swap;
        // The capturer keeps its gain even if retaken. Comparing with result settles ties: a swap
        // of 0 ends the exchange for the side of m, which needs only to reach the threshold, but
        // not for its opponent.
        if (swap < result) break;
        // Spends one capturer, the lowest bit of its kind.
        occupied ^= piece & (0 - piece);
        // Only a capturer that came along a line can uncover a slider; spent pieces found again
        // here are masked off at the top of the loop.
        if (code == WHITE_PAWN || code == WHITE_BISHOP || code == WHITE_QUEEN ||
            (code == WHITE_KNIGHT && knightmate_mode)) {
            attackers |= bishop_attacks(to, occupied) & diagonal;
        }
        if (code == WHITE_ROOK || code == WHITE_QUEEN ||
            (code == WHITE_KNIGHT && knightmate_mode)) {
            attackers |= rook_attacks(to, occupied) & straight;
        }
    }
    return result != 0;
}
