// Tarvok chess engine.
// The piece-square tables prepared from the root position before every search, and the constant
// evaluation tables.
#pragma once

#include <cstdint>

#include "position/board.h"

using SquareTable = IndexedTable<int32_t, 64>;  // indexed by square (file * 8 + rank)

extern const SquareTable CENTRE_TABLE;
extern const SquareTable KING_TABLE_KNIGHTMATE;
extern const SquareTable PAWN_TABLE;
extern const SquareTable PAWN_TABLE_KNIGHTMATE;

namespace detail {
// The grids read as a player reads a diagram: rank 8 first, files a to h.
constexpr SquareTable from_grid(const int32_t (&grid)[64]) {
    SquareTable t{};
    for (int row = 0; row < 8; row++) {
        for (int file = 0; file < 8; file++) t[file * 8 + (7 - row)] = grid[row * 8 + file];
    }
    return t;
}
}  // namespace detail

// The weight of each square in the evaluation's square control.
// clang-format off
inline constexpr SquareTable CONTROL_WEIGHT = detail::from_grid({
    2, 2, 2, 2, 2, 2, 2, 2,
    2, 2, 2, 2, 2, 2, 2, 2,
    2, 2, 3, 3, 3, 3, 2, 2,
    2, 2, 3, 6, 6, 3, 2, 2,
    1, 1, 2, 5, 5, 2, 1, 1,
    1, 1, 2, 2, 2, 2, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1,
});
// clang-format on

// The Knightmate opening tables are used while ply / 2 is below this.
constexpr int KNIGHTMATE_OPENING_MOVES = 39;

// prepare_pst: builds the attack maps for the current position and rewrites the piece-square
// table, the board's square_value (by piece code, rows 1..12, and square, white-positive; the
// position keeps its sum as pieces move), from its king squares, pawn files, variant and ply. The
// maps stay built for this position.
void prepare_pst(Position& pos);
