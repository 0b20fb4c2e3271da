// Tarvok chess engine.
// The piece-square tables and the constant evaluation tables.
#include "eval/pst.h"

#include <cstdlib>

#include "movegen/attack_map.h"
#include "position/board.h"

namespace {

using detail::from_grid;

}  // namespace

// clang-format off
const SquareTable CENTRE_TABLE = from_grid({
    0, 2, 3, 4,  4,  3, 2, 0,
    2, 3, 4, 5,  5,  4, 3, 2,
    3, 4, 5, 7,  7,  5, 4, 3,
    4, 5, 7, 10, 10, 7, 5, 4,
    4, 5, 7, 10, 10, 7, 5, 4,
    3, 4, 5, 7,  7,  5, 4, 3,
    2, 3, 4, 5,  5,  4, 3, 2,
    0, 2, 3, 4,  4,  3, 2, 0,
});

const SquareTable KING_TABLE_KNIGHTMATE = from_grid({
    0, 2, 3, 4,  4,  3,   2,   0,
    2, 3, 4, 5,  5,  4,   -30, 30,
    3, 4, 5, 7,  7,  -30, 4,   3,
    4, 5, 7, 10, 10, 7,   5,   4,
    4, 5, 7, 10, 10, -30, 5,   4,
    3, 4, 5, 7,  7,  5,   -10, 30,
    2, 3, 4, 5,  5,  4,   3,   2,
    0, 2, 3, 4,  4,  3,   2,   0,
});

const SquareTable PAWN_TABLE = from_grid({
    0,  0,  0,  0,  0,  0,  0,  0,
    50, 50, 50, 50, 50, 50, 50, 50,
    30, 30, 30, 30, 30, 30, 30, 30,
    5,  5,  5,  8,  8,  5,  5,  5,
    3,  3,  3,  8,  8,  3,  3,  3,
    2,  2,  2,  2,  2,  2,  2,  2,
    0,  0,  0,  -5, -5, 0,  0,  0,
    0,  0,  0,  0,  0,  0,  0,  0,
});

const SquareTable PAWN_TABLE_KNIGHTMATE = from_grid({
    0,  0,  0,  0,  0,   -30, 70,  0,
    50, 50, 50, 50, -30, 70,  50,  50,
    30, 30, 30, 30, 30,  -30, 70,  30,
    5,  5,  5,  8,  8,   5,   5,   5,
    3,  3,  3,  8,  8,   3,   3,   3,
    2,  2,  2,  2,  2,   2,   2,   2,
    0,  0,  0,  -5, -5,  0,   0,   0,
    0,  0,  0,  0,  0,   0,   0,   0,
});
// clang-format on

void prepare_pst(Position& pos) {
    // The king squares and pawn files read below come from these maps, so they are built before
    // anything else. Both are fixed at the root: a king move or pawn capture inside the search
    // doesn't change the tables.
    build_attack_maps(pos);
    const AttackMap& white = pos.attack_maps[0];
    const AttackMap& black = pos.attack_maps[1];
    const int kw = white.king_square, kb = black.king_square;
    // With a limit of 39 this holds through ply 77 (77 / 2 = 38) and ends at ply 78.
    const bool opening = knightmate_mode && pos.ply / 2 < KNIGHTMATE_OPENING_MOVES;
    const SquareTable& pawns = opening ? PAWN_TABLE_KNIGHTMATE : PAWN_TABLE;
    const int knight_base = opening ? 280 : 325;

    for (int s = 0; s < 64; s++) {
        // m is the same file with the rank flipped, so black can read white's tables: a2 is 1, and
        // 1 ^ 7 = 6 is a7.
        const int file = s / 8, rank = s & 7, m = s ^ 7;
        auto dist_file = [&](int k) { return abs(file - k / 8); };
        auto manhattan = [&](int k) { return abs(file - k / 8) + abs(rank - (k & 7)); };

        square_value[WHITE_KING][s] =
            opening ? KING_TABLE_KNIGHTMATE[s] + 2000 : CENTRE_TABLE[s] + 400;
        square_value[WHITE_QUEEN][s] = CENTRE_TABLE[s] + 920;
        // A rook gains a point per file between it and the enemy king, 520 to 527.
        square_value[WHITE_ROOK][s] = 520 + dist_file(kb);
        square_value[WHITE_BISHOP][s] = 325;
        // A knight loses a point per step of file and rank distance from the enemy king, at most
        // 14 from corner to corner.
        square_value[WHITE_KNIGHT][s] =
            knight_base + CENTRE_TABLE[s] - (knightmate_mode ? 0 : manhattan(kb));
        // With no black pawn on the file, PAWN_TABLE counts on top of the chosen table: a pawn on
        // e4 is worth 108, or 116 on such a file. pawn_files is indexed from 1, hence file + 1.
        square_value[WHITE_PAWN][s] =
            pawns[s] + 100 + (black.pawn_files[file + 1] == 0 ? PAWN_TABLE[s] : 0);

        square_value[BLACK_KING][s] = -square_value[WHITE_KING][s];
        square_value[BLACK_QUEEN][s] = -(CENTRE_TABLE[s] + 900);
        square_value[BLACK_ROOK][s] = -(520 + dist_file(kw));
        square_value[BLACK_BISHOP][s] = -325;
        square_value[BLACK_KNIGHT][s] =
            -(knight_base + CENTRE_TABLE[s]) + (knightmate_mode ? 0 : manhattan(kw));
        square_value[BLACK_PAWN][s] =
            -(pawns[m] + 100) - (white.pawn_files[file + 1] == 0 ? PAWN_TABLE[m] : 0);
    }

    // Castled kings are worth a pawn more, in both variants and every phase.
    square_value[WHITE_KING][48] += 100;
    // Square 55 is g8 and 48 is g1. Both bonuses wait until after the loop, because black's king
    // row is negated from white's there and would otherwise pick up the g1 bonus.
    square_value[BLACK_KING][55] -= 100;
    refresh_derived_state(pos);  // the sum under the new values
}
