// Tarvok chess engine.
// Per-colour attacker counts, king squares and pawn files.
#include "movegen/attack_map.h"

#include "movegen/bitboards.h"

namespace {

// Bit-sliced counters: adds one to the count of every square in x, 64 squares at a time.
struct Counter {
    // Bit i of a square's count sits in plane[i] at that square's bit, so a square attacked five
    // times has its bit set in planes 0 and 2.
    Bitboard plane[COUNT_PLANES] = {};
    inline void add(Bitboard x) {
        // Counts above 3 are rare: the low planes without a branch, the high ones when needed.
        Bitboard carry = plane[0] & x;
        plane[0] ^= x;
        x = carry;
        carry = plane[1] & x;
        plane[1] ^= x;
        x = carry;
        // What is left in x are the squares whose count was 3: planes 0 and 1 have just gone back
        // to 0 there, and the loop carries the one into plane 2 to make 4.
        if (x) {
            for (int i = 2; i < COUNT_PLANES && x; i++) {
                carry = plane[i] & x;
                plane[i] ^= x;
                x = carry;
            }
        }
    }
};

// Counts one colour's attacks: each piece adds its attack set, stopped at the first piece met.
void build_side(Position& pos, AttackMap& map, int side) {
    const Bitboard occ = ~pos.piece_bb[EMPTY];
    const int base = side ? BLACK_OFFSET : 0;
    const Bitboard kings = pos.piece_bb[WHITE_KING + base],
                   knights = pos.piece_bb[WHITE_KNIGHT + base];
    Counter count;

    // highest_square(0) would give -1, which later serves as a shift count and an index, so a side
    // without a king gets square 0.
    map.king_square = kings ? highest_square(kings) : 0;
    // Pieces are added one at a time: joining the sets of two knights first would count a square
    // both attack only once.
    for (Bitboard b = king_steppers(kings, knights); b;) count.add(king_step_bb[pop_lsb(b)]);
    for (Bitboard b = knight_jumpers(kings, knights); b;) count.add(knight_jump_bb[pop_lsb(b)]);
    for (Bitboard b = pos.piece_bb[WHITE_QUEEN + base]; b;) {
        const int s = pop_lsb(b);
        count.add(rook_attacks(s, occ) | bishop_attacks(s, occ));  // the two sets are disjoint
    }
    for (Bitboard b = pos.piece_bb[WHITE_ROOK + base]; b;) count.add(rook_attacks(pop_lsb(b), occ));
    for (Bitboard b = pos.piece_bb[WHITE_BISHOP + base]; b;)
        count.add(bishop_attacks(pop_lsb(b), occ));
    const Bitboard pawns = pos.piece_bb[WHITE_PAWN + base];
    // Within one capture direction no two pawns reach the same square, so a whole direction can go
    // in as one add. The two directions must stay separate adds: white pawns on b4 and d4 both hit
    // c5 (11 + 9 and 27 - 7 are both 20), and a union would count 1 instead of 2.
    if (side == 0) {
        count.add(white_pawn_attacks_up_h(pawns));
        count.add(white_pawn_attacks_up_a(pawns));
    } else {
        count.add(black_pawn_attacks_down_h(pawns));
        count.add(black_pawn_attacks_down_a(pawns));
    }

    Bitboard any = 0;
    for (int i = 0; i < COUNT_PLANES; i++) {
        map.count_bits[i] = count.plane[i];
        any |= count.plane[i];
    }
    // A count is nonzero exactly when one of its planes has the bit, so the union of the planes is
    // the attacked set.
    map.attacked = any;
}

}  // namespace

void build_attack_sets(Position& pos) {
    pos.stm_side = uint8_t(pos.side_to_move());
    build_side(pos, pos.attack_maps[0], 0);
    build_side(pos, pos.attack_maps[1], 1);
}

void build_opponent_attacks(Position& pos) {
    const int side = pos.side_to_move();
    // Set before stm_map() and opp_map() are used below, since it records which side has which
    // role.
    pos.stm_side = uint8_t(side);
    AttackMap* const stm_map = pos.stm_map();
    AttackMap* const opp_map = pos.opp_map();
    const Bitboard own_kings = pos.piece_bb[side ? BLACK_KING : WHITE_KING];
    stm_map->king_square = own_kings ? highest_square(own_kings) : 0;

    const int enemy = side ^ 1, base = enemy ? BLACK_OFFSET : 0;
    const Bitboard occ = ~pos.piece_bb[EMPTY];
    const Bitboard kings = pos.piece_bb[WHITE_KING + base],
                   knights = pos.piece_bb[WHITE_KNIGHT + base];
    opp_map->king_square = kings ? highest_square(kings) : 0;
    // Only whether a square is attacked matters here, so plain unions replace the counter and
    // queens can simply join both the rooks and the bishops. count_bits keeps its old contents and
    // may disagree with attacked until the next build_attack_sets.
    Bitboard any = 0;
    for (Bitboard b = king_steppers(kings, knights); b;) any |= king_step_bb[pop_lsb(b)];
    for (Bitboard b = knight_jumpers(kings, knights); b;) any |= knight_jump_bb[pop_lsb(b)];
    const Bitboard queens = pos.piece_bb[WHITE_QUEEN + base];
    for (Bitboard b = pos.piece_bb[WHITE_ROOK + base] | queens; b;)
        any |= rook_attacks(pop_lsb(b), occ);
    for (Bitboard b = pos.piece_bb[WHITE_BISHOP + base] | queens; b;)
        any |= bishop_attacks(pop_lsb(b), occ);
    const Bitboard pawns = pos.piece_bb[WHITE_PAWN + base];
    if (enemy == 0)
        any |= white_pawn_attacks_up_h(pawns) | white_pawn_attacks_up_a(pawns);
    else
        any |= black_pawn_attacks_down_h(pawns) | black_pawn_attacks_down_a(pawns);
    opp_map->attacked = any;
}

void build_attack_maps(Position& pos) {
    // Must come first: the loop below unpacks the count_bits it writes.
    build_attack_sets(pos);
    for (int side = 0; side < 2; side++) {
        AttackMap& map = pos.attack_maps[side];
        for (int s = 0; s < 64; s++) {
            int n = 0;
            // Gathers bit s of each plane into a number: set in planes 0 and 1 and clear above
            // gives 1 + 2 = 3.
            for (int i = 0; i < COUNT_PLANES; i++) n |= int((map.count_bits[i] >> s) & 1) << i;
            map.attacks[s] = uint8_t(n);
        }
        const Bitboard pawns = pos.piece_bb[side ? BLACK_PAWN : WHITE_PAWN];
        // File f is stored at f + 1, so the zeros at 0 and 9 let both neighbours of the a and h
        // files be read without an edge test.
        map.pawn_files[0] = map.pawn_files[9] = 0;
        for (int f = 0; f < 8; f++)
            map.pawn_files[f + 1] = uint8_t(std::popcount(pawns & (FILE_A << (8 * f))));
    }
}

bool side_in_check(Position& pos) {
    const int side = pos.side_to_move();
    const Bitboard kings = pos.piece_bb[side ? BLACK_KING : WHITE_KING];
    return square_attacked_by(pos, kings ? highest_square(kings) : 0, side ^ 1);
}

bool mover_king_attacked(Position& pos) {
    // The side to move has already changed, so the mover is the other side and the attacker is the
    // one now to move.
    const int mover = pos.side_to_move() ^ 1;
    const Bitboard kings = pos.piece_bb[mover ? BLACK_KING : WHITE_KING];
    return square_attacked_by(pos, kings ? highest_square(kings) : 0, pos.side_to_move());
}
