// Tarvok chess engine.
// Per-colour attacker counts, king squares and pawn files.
#include "movegen/attack_map.h"

#include "movegen/bitboards.h"

AttackMap attack_maps[2];
AttackMap* stm_map = &attack_maps[0];
AttackMap* opp_map = &attack_maps[1];

namespace {

// Bit-sliced counters: adds one to the count of every square in x, 64 squares at a time.
struct Counter {
    Bitboard plane[COUNT_PLANES] = {};
    inline void add(Bitboard x) {
        for (int i = 0; i < COUNT_PLANES && x; i++) {
            const Bitboard carry = plane[i] & x;
            plane[i] ^= x;
            x = carry;
        }
    }
};

// Counts one colour's attacks: each piece adds its attack set, stopped at the first piece met.
void build_side(AttackMap& map, int side) {
    const Bitboard occ = ~piece_bb[EMPTY];
    const int base = side ? BLACK_OFFSET : 0;
    const Bitboard kings = piece_bb[WHITE_KING + base], knights = piece_bb[WHITE_KNIGHT + base];
    Counter count;

    map.king_square = kings ? highest_square(kings) : 0;
    for (Bitboard b = knightmate_mode ? knights : kings; b;) count.add(king_step_bb[pop_lsb(b)]);
    for (Bitboard b = knightmate_mode ? kings : knights; b;) count.add(knight_jump_bb[pop_lsb(b)]);
    for (Bitboard b = piece_bb[WHITE_QUEEN + base]; b;) {
        const int s = pop_lsb(b);
        count.add(rook_attacks(s, occ) | bishop_attacks(s, occ));  // the two sets are disjoint
    }
    for (Bitboard b = piece_bb[WHITE_ROOK + base]; b;) count.add(rook_attacks(pop_lsb(b), occ));
    for (Bitboard b = piece_bb[WHITE_BISHOP + base]; b;) count.add(bishop_attacks(pop_lsb(b), occ));
    const Bitboard pawns = piece_bb[WHITE_PAWN + base];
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
    map.attacked = any;
}

}  // namespace

void build_attack_sets() {
    stm_map = &attack_maps[ply & 1];
    opp_map = &attack_maps[(ply & 1) ^ 1];
    build_side(attack_maps[0], 0);
    build_side(attack_maps[1], 1);
}

void build_attack_maps() {
    build_attack_sets();
    for (int side = 0; side < 2; side++) {
        AttackMap& map = attack_maps[side];
        for (int s = 0; s < 64; s++) {
            int n = 0;
            for (int i = 0; i < COUNT_PLANES; i++) n |= int((map.count_bits[i] >> s) & 1) << i;
            map.attacks[s] = uint8_t(n);
        }
        const Bitboard pawns = piece_bb[side ? BLACK_PAWN : WHITE_PAWN];
        map.pawn_files[0] = map.pawn_files[9] = 0;
        for (int f = 0; f < 8; f++) map.pawn_files[f + 1] = uint8_t(std::popcount(pawns & (FILE_A << (8 * f))));
    }
}

bool mover_king_attacked() {
    const int mover = (ply & 1) ^ 1;
    const Bitboard kings = piece_bb[mover ? BLACK_KING : WHITE_KING];
    return square_attacked_by(kings ? highest_square(kings) : 0, ply & 1);
}
