// Tarvok chess engine.
// Attack sets as bitboards: step tables, magic slider lookups and the pawn shifts.
#include "movegen/bitboards.h"

// Builds the rook and bishop attack tables and tells whether a side attacks a given square.
// slider_reference walks the rays step by step; init_slider calls it for every set of blockers
// that matters to a square and stores each result at the slot the square's multiplier yields.
// rook_attacks and bishop_attacks then find the same slot with one multiplication and a shift. All
// of this lives in slider_magics, which init_bitboards must fill before the first slider lookup,
// square_attacked_by's included.
SliderMagics slider_magics;

namespace {

// Multipliers found once by the search below (from its fixed seed), so that start-up only has to
// fill the tables; the search remains for any square whose multiplier would not fit.
constexpr Bitboard ROOK_MAGICS[64] = {
    0x1080004008801020ull, 0x0840092002c03000ull, 0x1900200010400900ull, 0x0880100008000480ull,
    0x4200100420080200ull, 0x8100020100080400ull, 0x0200040110886200ull, 0x0200008040220411ull,
    0x0404800084400220ull, 0x0000401000402000ull, 0x0086001081220440ull, 0x0408800800100280ull,
    0x000a001201040820ull, 0x8848800200840080ull, 0x4001000100040200ull, 0x0442000102105084ull,
    0x9080010020804100ull, 0x0040404000201009ull, 0x0000808010002009ull, 0x2200090021d00100ull,
    0x0008008008040080ull, 0x0004004002010040ull, 0x0011040008015042ull, 0x00000a0001768104ull,
    0x0000800080204009ull, 0x2010004140002001ull, 0x9800200280100080ull, 0x1000100080080080ull,
    0x0442000a00049020ull, 0x2100040080020080ull, 0x0800120400900148ull, 0x0010040a00128541ull,
    0x2800804000800030ull, 0x1010002000400041ull, 0x4000200011004100ull, 0x0610008410800800ull,
    0x0400802402800800ull, 0xc100020080800400ull, 0x0002000802000401ull, 0x0182085882000401ull,
    0x0220204000808000ull, 0x2860100040024022ull, 0x0001002004110040ull, 0x99101042000a0020ull,
    0x0004080004008080ull, 0x0010040002008080ull, 0x2012004881020004ull, 0x8300842444820011ull,
    0x0088403882010200ull, 0x0820400080210100ull, 0x0110910040a00300ull, 0x0801100280080480ull,
    0x0242009008200600ull, 0x1002000489500200ull, 0x0040800200010080ull, 0x0091800041000080ull,
    0x0000209300488001ull, 0x04c1002414824001ull, 0x020020000b001041ull, 0x7000100004200901ull,
    0x8002002004100802ull, 0x30010002084c0007ull, 0x0888221800813004ull, 0x4000002840840112ull,
};
// Indexed by square, a file at a time: entry 0 is a1, entry 7 is a8 and entry 8 is b1.
constexpr Bitboard BISHOP_MAGICS[64] = {
    0x8210103483004200ull, 0x0008022802002820ull, 0x0404810401000010ull, 0x4004043280808044ull,
    0x0181104004600101ull, 0x8802021104000000ull, 0x000111011041a000ull, 0x4000420890211000ull,
    0x3200109001080880ull, 0x0002e0810a0a0840ull, 0x2040840802004228ull, 0x9200110408800000ull,
    0x0000c45040020100ull, 0x0200088824401000ull, 0x0000110690104804ull, 0x04010a4400a41006ull,
    0x01c100d03001a100ull, 0x9820220481020a00ull, 0x520d263000420040ull, 0x0180810802004102ull,
    0x0002001016100000ull, 0x0200800808010828ull, 0x0002402c88081800ull, 0x4018400a82009080ull,
    0x441005010a200402ull, 0x4024041143880802ull, 0x0200280210004940ull, 0xa201004024004200ull,
    0x8000840184802000ull, 0x0800820080880c00ull, 0x1008004821040202ull, 0x0000921019820280ull,
    0x0102084100045001ull, 0xa590820820200802ull, 0x0104020200010409ull, 0x0000a00800210106ull,
    0x0001020401020102ull, 0x0508080021011000ull, 0x0058162850140100ull, 0x0002040020004212ull,
    0x000801108a001000ull, 0x0a408090100008c2ull, 0x0000101804002800ull, 0x0000004200821800ull,
    0x0020049008800401ull, 0x02c8015004080480ull, 0x8804014414000110ull, 0x0008011042000080ull,
    0x04010c8290400010ull, 0x0382048208232402ull, 0x1000202108080140ull, 0x008000120a020100ull,
    0x108c0011a2020004ull, 0x010004200421100eull, 0x8820200409105000ull, 0x0108300400802840ull,
    0x0402008049282000ull, 0x0000002402080480ull, 0x08001c0422017001ull, 0x000200001420a801ull,
    0x2010c20011020204ull, 0x3000308461444500ull, 0x1000040404c80200ull, 0x0825011019060080ull,
};

// A fixed generator, seeded afresh by each init_bitboards, so that every run finds the same magics.
struct MagicCandidates {
    // Must not be zero: the shifts and xors in next would then yield zero for ever.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    uint64_t next() {
        auto step = [this] {
            state ^= state >> 12;
            state ^= state << 25;
            state ^= state >> 27;
            return state * 2685821657736338717ull;
        };
        // A bit survives the two ANDs about one time in eight, which leaves some 8 of the 64 set.
        return step() & step() & step();  // few bits set: such multipliers succeed sooner
    }
};

// Finds a collision-free multiplier for every square and fills the table behind it.
void init_slider(SliderMagic* magics, Bitboard* table, uint8_t directions, const Bitboard* known,
                 MagicCandidates& candidates, int& searches) {
    // 4096 is 2^12, the subsets of the largest mask: a rook in a corner has 12 relevant squares, a
    // bishop never more than 9.
    Bitboard occupancy[4096], reference[4096];
    // Stamps of the multiplier trial that last wrote each slot, so that no slot needs clearing
    // between trials; a fresh count per call keeps the rook pass's stamps out of the bishop pass.
    int epoch[4096] = {};
    // Raised before each trial, so the first stamp is 1 and the zeros in epoch read as never
    // written.
    int attempt = 0;
    Bitboard* next_table = table;
    for (int s = 0; s < 64; s++) {
        // A ray ends at the board's edge whether or not that square is occupied, so edge squares
        // are left out, except along an edge the piece itself stands on. For a rook on a1 rank 8
        // and file h go, which leaves a2-a7 and b1-g1.
        const Bitboard edges = ((RANK_1 | RANK_8) & ~(RANK_1 << (s & 7))) |
                               ((FILE_A | FILE_H) & ~(FILE_A << (s & ~7)));
        SliderMagic& m = magics[s];
        m.mask = slider_reference(s, 0, directions) & ~edges;
        // With 12 mask squares the shift is 52, and the top 12 bits of the product give an index
        // from 0 to 4095, always below size.
        m.shift = unsigned(64 - std::popcount(m.mask));
        m.table = next_table;

        // Every subset of the mask, by the carry-rippler walk.
        int size = 0;
        Bitboard b = 0;
        do {
            occupancy[size] = b;
            reference[size++] = slider_reference(s, b, directions);
            // Subtracting the mask and masking again moves to the next larger subset: for mask 101
            // the walk is 000, 001, 100, 101, then back to 000, which ends it. The test comes last
            // because the empty subset is also the start.
            b = (b - m.mask) & m.mask;
        } while (b != 0);

        for (bool found = false, first = true; !found; first = false) {
            if (first) {
                m.magic = known[s];
            } else {
                // Counts trials, not squares: a square that tries three new multipliers adds
                // three.
                searches++;
                // A cheap filter before the full trial: a product with few bits set in its top
                // byte tends to spread the index badly.
                do m.magic = candidates.next();
                while (std::popcount((m.mask * m.magic) >> 56) < 6);
            }
            attempt++;
            found = true;
            for (int i = 0; i < size; i++) {
                const unsigned index = unsigned((occupancy[i] * m.magic) >> m.shift);
                // An older stamp means the slot was last written by an earlier trial or for an
                // earlier square, so it counts as empty.
                if (epoch[index] < attempt) {
                    epoch[index] = attempt;
                    next_table[index] = reference[i];
                } else if (next_table[index] != reference[i]) {
                    // Only a different attack set is a collision. Two occupancies may share a slot
                    // when they stop the rays alike, as a blocker on a2 does for a rook on a1 with
                    // or without another on a3.
                    found = false;
                    break;
                }
            }
        }
        // size is 2^(mask squares), so the squares' tables lie back to back and together fill the
        // array exactly.
        next_table += size;
    }
}

}  // namespace

Bitboard slider_reference(int s, Bitboard occ, uint8_t directions) {
    Bitboard b = 0;
    for (uint8_t mask = king_step_mask[s] & directions; mask; mask &= uint8_t(mask - 1)) {
        // The lowest set bit itself, not its number, is the key into king_step_offset and the bit
        // tested in king_step_mask.
        const int d = mask & -mask;
        int t = s;
        do {
            // Steps before testing, so the first blocker is part of the set. The first step is on
            // the board because the direction came from king_step_mask[s]; later ones are checked
            // at the square just reached, which keeps a ray from wrapping to another file.
            t += king_step_offset[d];
            b |= square_bb(t);
        } while (!(occ & square_bb(t)) && (king_step_mask[t] & d));
    }
    return b;
}

void init_bitboards() {
    SliderMagics& m = slider_magics;
    MagicCandidates candidates;
    // init_slider only adds to the count, so it starts from zero here.
    m.searches = 0;
    init_slider(m.rook, m.rook_table, 0x55, ROOK_MAGICS, candidates, m.searches);
    init_slider(m.bishop, m.bishop_table, 0xAA, BISHOP_MAGICS, candidates, m.searches);
}

bool square_attacked_by(Position& pos, int s, int side) {
    const Bitboard occ = ~pos.piece_bb[EMPTY];
    const int base = side ? BLACK_OFFSET : 0;
    const Bitboard queens = pos.piece_bb[WHITE_QUEEN + base];
    // Looks outward from s: a rook on s reaches a square exactly when a rook there reaches s,
    // since the squares between are the same. One lookup thus covers all rooks, and queens are
    // tested on both kinds of line.
    if (rook_attacks(s, occ) & (pos.piece_bb[WHITE_ROOK + base] | queens)) return true;
    if (bishop_attacks(s, occ) & (pos.piece_bb[WHITE_BISHOP + base] | queens)) return true;
    const Bitboard kings = pos.piece_bb[WHITE_KING + base],
                   knights = pos.piece_bb[WHITE_KNIGHT + base];
    const Bitboard steppers = king_steppers(kings, knights);
    const Bitboard jumpers = knight_jumpers(kings, knights);
    if ((king_step_bb[s] & steppers) || (knight_jump_bb[s] & jumpers)) return true;
    const Bitboard pawns = pos.piece_bb[WHITE_PAWN + base];
    const Bitboard target = square_bb(s);
    // Pawn captures are not symmetric, so these are worked out forward from the pawns and tested
    // against s.
    if (side == 0) {
        return ((white_pawn_attacks_up_h(pawns) | white_pawn_attacks_up_a(pawns)) & target) != 0;
    }
    return ((black_pawn_attacks_down_h(pawns) | black_pawn_attacks_down_a(pawns)) & target) != 0;
}

namespace {
// Built before main, so that every binary has the tables whatever it calls first.
[[maybe_unused]] const bool bitboards_ready = [] {
    // Relies on no other file's start-up code, as the step tables it reads are compile-time
    // constants. Initialisers in other files may run earlier, so they must not look up slider
    // attacks.
    init_bitboards();
    return true;
}();
}  // namespace
