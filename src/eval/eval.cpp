// Tarvok chess engine.
// The static evaluation.
#include "eval/eval.h"

#include <bit>

#include "eval/pst.h"
#include "movegen/attack_map.h"
#include "movegen/bitboards.h"
#include "position/board.h"
#include "position/hash.h"

namespace {

// CONTROL_WEIGHT split into bit planes, white's squares as they are and black's mirrored, so
// that the weight of a set of squares is a sum of three popcounts.
struct ControlPlanes {
    Bitboard white[3] = {}, black[3] = {};
    constexpr ControlPlanes() {
        for (int s = 0; s < 64; s++) {
            for (int i = 0; i < 3; i++) {
                if (CONTROL_WEIGHT[s] & (1 << i)) white[i] |= square_bb(s);
                if (CONTROL_WEIGHT[s ^ 7] & (1 << i)) black[i] |= square_bb(s);
            }
        }
    }
};
constexpr ControlPlanes CONTROL_PLANES;

inline int weight(Bitboard squares, const Bitboard (&planes)[3]) {
    return std::popcount(squares & planes[0]) + 2 * std::popcount(squares & planes[1]) +
           4 * std::popcount(squares & planes[2]);
}

}  // namespace

int static_eval(Position& pos) {
    // Material and placement, summed as the pieces moved.
    int32_t score = pos.square_value_sum;

    // Pawn structure and rooks on open files, file by file: every pawn of a file pays the same,
    // as does every rook.
    const uint8_t* white_files = pos.file_count[WHITE_PAWN];
    const uint8_t* black_files = pos.file_count[BLACK_PAWN];
    for (int f = 1; f <= 8; f++) {
        const int w = white_files[f], b = black_files[f];
        // Pawn structure: doubled pawns and pawns without neighbours or opposition.
        if (w) {
            const int e = (white_files[f - 1] == 0) + (white_files[f + 1] == 0) + (b == 0);
            score -= w * ((w > 1 ? 15 : 0) + 5 * e * e);
        }
        if (b) {
            const int e = (black_files[f - 1] == 0) + (black_files[f + 1] == 0) + (w == 0);
            score += b * ((b > 1 ? 15 : 0) + 5 * e * e);
        }
        // Rooks on open and half-open files.
        if (!w) score += pos.file_count[WHITE_ROOK][f] * (b == 0 ? 20 : 10);
        if (!b) score -= pos.file_count[BLACK_ROOK][f] * (w == 0 ? 20 : 10);
    }

    // Square control: which side has more attackers, compared on the bit-sliced counts
    // from the highest bit down, 64 squares at a time.
    const Bitboard* white = pos.attack_maps[0].count_bits;
    const Bitboard* black = pos.attack_maps[1].count_bits;
    Bitboard more_white = 0, more_black = 0, equal = ~Bitboard(0);
    for (int i = COUNT_PLANES - 1; i >= 0; i--) {
        more_white |= equal & white[i] & ~black[i];
        more_black |= equal & black[i] & ~white[i];
        equal &= ~(white[i] ^ black[i]);
    }
    score += weight(more_white, CONTROL_PLANES.white) - weight(more_black, CONTROL_PLANES.black);

    // A small term that differs from game to game.
    score += int32_t((position_hash(pos) ^ uint32_t(random_state)) % 17) - 8;

    return pos.side_to_move() ? -score : score;
}
