// Tarvok chess engine.
// Static exchange evaluation: the material a capture sequence on one square wins, both sides
// always recapturing with their least valuable piece.
#pragma once

#include "position/board.h"

// Exchange values by piece code; the royal piece outweighs everything else together.
inline constexpr int see_value[13] = {0,     20000, 900, 500, 330, 320, 100,
                                      20000, 900,   500, 330, 320, 100};

// attackers_to: every piece of either side attacking s with the given occupancy, as the pieces
// move in the variant being played.
Bitboard attackers_to(Position& pos, int s, Bitboard occupied);

// see_ge: the exchange that m starts wins at least threshold for the mover. Castling counts as
// winning nothing, a promotion as never losing.
bool see_ge(Position& pos, Move m, int threshold);
