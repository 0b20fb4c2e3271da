// Tarvok chess engine.
// Attack sets as bitboards: step tables, magic slider lookups and the pawn shifts.
#pragma once

#include <bit>
#include <cstdint>

#include "position/board.h"

constexpr Bitboard FILE_A = 0xFFull;                // squares 0-7
constexpr Bitboard FILE_H = 0xFFull << 56;          // squares 56-63
constexpr Bitboard RANK_1 = 0x0101010101010101ull;  // rank index 0 of every file
constexpr Bitboard RANK_8 = 0x8080808080808080ull;  // rank index 7 of every file

inline Bitboard square_bb(int s) { return Bitboard(1) << s; }
inline int pop_lsb(Bitboard& b) {
    const int s = std::countr_zero(b);
    b &= b - 1;
    return s;
}
// The highest set square, as a scan over ascending squares that keeps the last one would find.
inline int highest_square(Bitboard b) { return 63 - std::countl_zero(b); }

extern Bitboard king_step_bb[64];    // the squares king_step_mask reaches from each square
extern Bitboard knight_jump_bb[64];  // the squares knight_jump_mask reaches from each square

struct SliderMagic {
    Bitboard mask;   // the squares whose occupancy can stop a ray (board edges left out)
    Bitboard magic;  // multiplier that maps each occupancy of mask to a distinct index
    const Bitboard* table;
    unsigned shift;  // 64 - number of mask squares
};
extern SliderMagic rook_magic[64];
extern SliderMagic bishop_magic[64];
// How many multipliers init_bitboards had to search for because a shipped one collided: 0 when
// the shipped magics serve every square, as they should.
extern int magic_searches;

// Squares a rook or bishop on s reaches with occupancy occ: each ray up to and including the
// first occupied square.
inline Bitboard rook_attacks(int s, Bitboard occ) {
    const SliderMagic& m = rook_magic[s];
    return m.table[((occ & m.mask) * m.magic) >> m.shift];
}
inline Bitboard bishop_attacks(int s, Bitboard occ) {
    const SliderMagic& m = bishop_magic[s];
    return m.table[((occ & m.mask) * m.magic) >> m.shift];
}

// Capture squares of all white or black pawns in b, one set per capture direction: up_h s + 9,
// up_a s - 7, down_h s + 7, down_a s - 9. A pawn on its own last rank attacks nothing.
inline Bitboard white_pawn_attacks_up_h(Bitboard b) { return (b & ~RANK_8 & ~FILE_H) << 9; }
inline Bitboard white_pawn_attacks_up_a(Bitboard b) { return (b & ~RANK_8 & ~FILE_A) >> 7; }
inline Bitboard black_pawn_attacks_down_h(Bitboard b) { return (b & ~RANK_1 & ~FILE_H) << 7; }
inline Bitboard black_pawn_attacks_down_a(Bitboard b) { return (b & ~RANK_1 & ~FILE_A) >> 9; }

// square_attacked_by: some piece of side (0 white, 1 black) attacks s, counting as the attack
// maps do (knightmate_mode swaps the king's and the knight code's moves).
bool square_attacked_by(Position& pos, int s, int side);

// init_bitboards: fills the step tables and finds the slider magics; runs once at start-up.
void init_bitboards();

// slider_reference: the rays of a rook (0x55) or bishop (0xAA) direction mask walked square by
// square, for the magic tables and their tests.
Bitboard slider_reference(int s, Bitboard occ, uint8_t directions);
