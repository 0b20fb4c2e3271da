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

constexpr Bitboard square_bb(int s) { return Bitboard(1) << s; }
inline int pop_lsb(Bitboard& b) {
    const int s = std::countr_zero(b);
    b &= b - 1;
    return s;
}
// The highest set square, as a scan over ascending squares that keeps the last one would find.
inline int highest_square(Bitboard b) { return 63 - std::countl_zero(b); }

namespace detail {
// The squares each square's steps reach, one step per direction bit set in its mask.
constexpr IndexedTable<Bitboard, 64> make_step_bb(const IndexedTable<uint8_t, 64>& masks,
                                                  const int (&steps)[8][2]) {
    IndexedTable<Bitboard, 64> b{};
    for (int s = 0; s < 64; s++) {
        for (int d = 0; d < 8; d++) {
            if (masks[s] & (1 << d))
                b[s] |= square_bb((s / 8 + steps[d][0]) * 8 + s % 8 + steps[d][1]);
        }
    }
    return b;
}
}  // namespace detail

// The squares king_step_mask and knight_jump_mask reach from each square.
inline constexpr IndexedTable<Bitboard, 64> king_step_bb =
    detail::make_step_bb(king_step_mask, detail::KING_STEPS);
inline constexpr IndexedTable<Bitboard, 64> knight_jump_bb =
    detail::make_step_bb(knight_jump_mask, detail::KNIGHT_JUMPS);

struct SliderMagic {
    Bitboard mask;   // the squares whose occupancy can stop a ray (board edges left out)
    Bitboard magic;  // multiplier that maps each occupancy of mask to a distinct index
    const Bitboard* table;
    unsigned shift;  // 64 - number of mask squares
};

// The slider lookups, built once at start-up and only read after it: one per process.
constexpr int ROOK_TABLE_SIZE = 102400;  // sum over the squares of 2^(mask squares)
constexpr int BISHOP_TABLE_SIZE = 5248;
struct SliderMagics {
    SliderMagic rook[64];
    SliderMagic bishop[64];
    Bitboard rook_table[ROOK_TABLE_SIZE];  // the attack sets that rook[s].table points into
    Bitboard bishop_table[BISHOP_TABLE_SIZE];
    // How many multipliers init_bitboards had to search for because a shipped one collided: 0
    // when the shipped magics serve every square, as they should.
    int searches;
};
extern SliderMagics slider_magics;

// Squares a rook or bishop on s reaches with occupancy occ: each ray up to and including the
// first occupied square.
inline Bitboard rook_attacks(int s, Bitboard occ) {
    const SliderMagic& m = slider_magics.rook[s];
    return m.table[((occ & m.mask) * m.magic) >> m.shift];
}
inline Bitboard bishop_attacks(int s, Bitboard occ) {
    const SliderMagic& m = slider_magics.bishop[s];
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

// init_bitboards: finds the slider magics and fills their tables; runs once at start-up.
void init_bitboards();

// slider_reference: the rays of a rook (0x55) or bishop (0xAA) direction mask walked square by
// square, for the magic tables and their tests.
Bitboard slider_reference(int s, Bitboard occ, uint8_t directions);
