// Tarvok chess engine.
// Playing levels: a weakened engine searches with a node budget, then picks among the best few
// root moves with a spread that grows as the level falls, never beyond a loss it could see.
#pragma once

#include <cstdint>

#include "position/board.h"

// One root move and its score for the side to move, as a MultiPV search reports them.
struct LevelRootLine {
    Move move;
    int32_t score;  // centipawns, or a mate score
};

// What a level does: search nodes (0 = no limit, full strength), root lines to compare, the
// spread of the noise added to their scores and the largest loss against the best line it takes.
struct Level {
    int32_t elo;
    int64_t nodes;   // the search's node budget per move, 0 for none
    int32_t lines;   // MultiPV lines the search should report, 1 at full strength
    int32_t spread;  // centipawns: each line's score gets a draw from 0 .. spread - 1 added
    int32_t window;  // centipawns: lines more than this below the best are never chosen
};

constexpr int32_t LEVEL_LINES = 4;  // root lines a weakened level chooses among

// level_for_elo: the level of a UCI_Elo value; from LEVEL_ELO_MAX up, full strength. The budget
// rises and the spread and window shrink with the Elo.
Level level_for_elo(int32_t elo);

// level_random: the next number of the levels' own generator (splitmix64), apart from the
// engine's generator, whose draws the book and the evaluation make.
uint64_t level_random(uint64_t& state);

// level_pick: the move a level plays from lines sorted best first (count >= 1). Every line
// takes one draw from state, so a seed fixes the choice and every level draws alike; the best
// line wins ties. 0 when count is 0.
Move level_pick(const LevelRootLine* lines, int count, const Level& level, uint64_t& state);

// level_choose: level_pick over those of the lines whose move is legal in the current position,
// so that lines a search left from an earlier position never play; the search's best move when
// none is, or when the best is not among them. Rebuilds the attack maps.
Move level_choose(Position& pos, const LevelRootLine* lines, int count, Move best,
                  const Level& level, uint64_t& state);
