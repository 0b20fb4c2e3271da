// Tarvok chess engine.
// Playing levels: the Elo table and the choice among root lines, deterministic and ordered.
#include "search/levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "search/options.h"
#include "support/test_support.h"

namespace {

// Root lines best first, as a MultiPV search reports them; the moves are just their ranks.
using Lines = std::vector<LevelRootLine>;
const std::vector<Lines> POSITIONS = {
    {{1, 30}, {2, 25}, {3, 10}, {4, -5}},        // a quiet position: four playable moves
    {{1, 120}, {2, 115}, {3, 110}, {4, 100}},    // nearly equal moves
    {{1, 350}, {2, 40}, {3, 20}, {4, 0}},        // one move wins a piece
    {{1, 0}, {2, -60}, {3, -180}, {4, -900}},    // a blunder among them
    {{1, 29995}, {2, 200}, {3, 150}, {4, 100}},  // a mate in three
    {{1, -20}},                                  // one legal move
};

int32_t score_of(const Lines& lines, Move m) {
    for (const LevelRootLine& l : lines) {
        if (l.move == m) return l.score;
    }
    ADD_FAILURE() << "picked a move that is no line: " << m;
    return 0;
}

std::vector<int32_t> test_elos() {
    std::vector<int32_t> elos;
    for (int32_t elo = LEVEL_ELO_MIN; elo < LEVEL_ELO_MAX; elo += 100) elos.push_back(elo);
    elos.push_back(LEVEL_ELO_MAX);
    return elos;
}

TEST(Levels, TableRisesWithTheElo) {
    const std::vector<int32_t> elos = test_elos();
    for (size_t i = 1; i < elos.size(); i++) {
        const Level weaker = level_for_elo(elos[i - 1]), stronger = level_for_elo(elos[i]);
        SCOPED_TRACE(elos[i]);
        if (stronger.nodes != 0) {
            EXPECT_GT(stronger.nodes, weaker.nodes);
        }
        EXPECT_LE(stronger.spread, weaker.spread);
        EXPECT_LE(stronger.window, weaker.window);
        EXPECT_GT(weaker.spread, 0);
        EXPECT_EQ(weaker.lines, LEVEL_LINES);
    }
    // Full strength: no budget, one line, no spread. Below the range: the lowest level.
    const Level full = level_for_elo(LEVEL_ELO_MAX);
    EXPECT_EQ(full.nodes, 0);
    EXPECT_EQ(full.lines, 1);
    EXPECT_EQ(full.spread, 0);
    EXPECT_EQ(level_for_elo(LEVEL_ELO_MIN - 500).nodes, level_for_elo(LEVEL_ELO_MIN).nodes);
}

TEST(Levels, ASeedFixesTheChoices) {
    const Level level = level_for_elo(1400);
    std::vector<Move> first, again, other;
    for (uint64_t seed : {uint64_t(7), uint64_t(7), uint64_t(8)}) {
        std::vector<Move>& picks = first.empty() ? first : again.empty() ? again : other;
        uint64_t state = seed;
        for (int round = 0; round < 50; round++) {
            for (const Lines& lines : POSITIONS) {
                picks.push_back(level_pick(lines.data(), int(lines.size()), level, state));
            }
        }
    }
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
}

TEST(Levels, NeverBeyondTheWindowAndFullStrengthPlaysTheBest) {
    for (int32_t elo : test_elos()) {
        const Level level = level_for_elo(elo);
        SCOPED_TRACE(elo);
        uint64_t state = 1;
        for (int round = 0; round < 200; round++) {
            for (const Lines& lines : POSITIONS) {
                const Move m = level_pick(lines.data(), int(lines.size()), level, state);
                EXPECT_LE(lines[0].score - score_of(lines, m), level.window);
                if (level.spread == 0) {
                    EXPECT_EQ(m, lines[0].move);
                }
            }
        }
    }
    uint64_t state = 1;
    EXPECT_EQ(level_pick(nullptr, 0, level_for_elo(1000), state), 0);
}

TEST(Levels, ALowerEloNeverPicksABetterMove) {
    // With the same draws, every choice of a weaker level scores at most the stronger level's.
    constexpr int ROUNDS = 500;
    std::vector<int32_t> previous;
    int64_t weakest_total = 0, total = 0;
    for (int32_t elo : test_elos()) {
        const Level level = level_for_elo(elo);
        uint64_t state = 12345;
        std::vector<int32_t> scores;
        total = 0;
        for (int round = 0; round < ROUNDS; round++) {
            for (const Lines& lines : POSITIONS) {
                scores.push_back(
                    score_of(lines, level_pick(lines.data(), int(lines.size()), level, state)));
                total += scores.back();
            }
        }
        for (size_t i = 0; i < previous.size(); i++) {
            ASSERT_GE(scores[i], previous[i]) << "Elo " << elo << ", choice " << i;
        }
        if (previous.empty()) weakest_total = total;
        previous = scores;
    }
    // And the weakest gives up clearly more than full strength: 10 centipawns a choice or more
    // over these positions.
    EXPECT_GE(total - weakest_total, int64_t{10} * ROUNDS * int64_t(POSITIONS.size()));
}

TEST(Levels, OnlyLinesLegalHereArePlayed) {
    // A search that finished no iteration leaves the lines of an earlier position behind.
    ASSERT_TRUE(setup(START_FEN));
    const Move e4 = find_move("e2e4"), d4 = find_move("d2d4"), stale = mv("h5", "e2");
    const Level weakest = level_for_elo(LEVEL_ELO_MIN);
    // clang-format off
    const struct { Lines lines; Move best; std::vector<Move> allowed; } cases[] = {
        {{{stale, 40}, {e4, 30}, {d4, 25}}, e4, {e4, d4}},  // the stale line is dropped
        {{{stale, 40}, {mv("a8", "a1"), 30}}, e4, {e4}},     // nothing legal: the best
        {{{d4, 30}, {stale, 20}}, e4, {e4}},                 // the best is not among them
        {{}, e4, {e4}},
    };
    // clang-format on
    for (const auto& c : cases) {
        uint64_t state = 3;
        for (int round = 0; round < 50; round++) {
            const Move m =
                level_choose(c.lines.data(), int(c.lines.size()), c.best, weakest, state);
            EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), m), c.allowed.end()) << m;
        }
    }
}

}  // namespace
