// Tarvok chess engine.
// The hard time limit: an iteration that would run the GUI's clock down is abandoned, and the move
// of the last finished iteration is played.
#include <gtest/gtest.h>

#include <cstring>

#include "search/search.h"
#include "search/think.h"
#include "search/tt.h"
#include "support/test_support.h"
#include "ui/engine.h"

namespace {

constexpr const char* MIDDLEGAME =
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10";

}  // namespace

TEST(HardTimeLimit, AbandonedIterationPlaysTheLastFinishedMoveAndRestoresEverything) {
    ASSERT_TRUE(setup(MIDDLEGAME));
    session.post_enabled = 1;
    game.limits.hard_ms = 1;  // expires during the second iteration
    const PositionSnapshot before = take_snapshot(game_position);

    Move m = 0;
    const std::string out = capture([&] { m = think_to(32); });
    game.limits.hard_ms = 0;

    // The finished iterations print their lines; the abandoned one prints nothing, and the move is
    // the one at the head of the last printed line.
    ASSERT_FALSE(out.empty());
    ASSERT_EQ(out.back(), '\n') << out;
    const size_t last_start = out.rfind('\n', out.size() - 2) == std::string::npos
                                  ? 0
                                  : out.rfind('\n', out.size() - 2) + 1;
    const std::string last_line = out.substr(last_start);
    EXPECT_LT(std::stoi(last_line), 32) << out;
    size_t pos = 0;
    for (int field = 0; field < 4; field++) pos = last_line.find(' ', pos) + 1;
    EXPECT_EQ(last_line.substr(pos, 4), coord(m).substr(0, 4)) << out;
    EXPECT_NE(find_move(coord(m)), 0) << coord(m);
    EXPECT_EQ(take_snapshot(game_position), before);
    EXPECT_EQ(game_position.move_top, 0);
    EXPECT_EQ(game_position.ply, 0);
    EXPECT_EQ(classic.hard_deadline, 0);
}

TEST(HardTimeLimit, UnsetLimitLeavesTheSearchAsItWas) {
    ASSERT_TRUE(setup(MIDDLEGAME));
    session.post_enabled = 1;
    game.limits.hard_ms = 0;
    const std::string first = capture([] { think_to(4); });
    tt_clear();
    game.limits.hard_ms = 60000;  // far beyond what this search needs
    const std::string second = capture([] { think_to(4); });
    game.limits.hard_ms = 0;
    // Same lines apart from the centiseconds column.
    EXPECT_EQ(without_times(first), without_times(second));
}

namespace {

// Every pawn one step from promotion: quiescence tries every promotion and every capture that
// does not lose material, and the first iteration alone would run for hours.
constexpr const char* CROWDED = "rnbqkbnr/PPPPPPPP/8/8/8/8/pppppppp/RNBQKBNR w KQkq -";

// The move is legal and the search left everything as it found it.
void expect_clean_return(Move m) {
    EXPECT_NE(m, 0);
    EXPECT_NE(find_move(coord(m)), 0) << coord(m);
    EXPECT_EQ(game_position.move_top, 0);
    EXPECT_EQ(game_position.ply, 0);
    EXPECT_EQ(game_position.undo_top, 0);
    EXPECT_EQ(classic.hard_deadline, 0);
    EXPECT_EQ(classic.iteration_node_limit, 0u);
}

}  // namespace

TEST(IterationLimits, UntimedSearchOfACrowdedBoardStopsAtTheNodeLimit) {
    ASSERT_TRUE(setup(CROWDED));
    game.limits.iteration_nodes = 200000;
    Move m = 0;
    const std::string out = capture([&] { m = think_to(4); });
    EXPECT_EQ(out, "");  // no iteration finished
    EXPECT_LT(uint32_t(classic.node_count), 200000u + 2048u);
    expect_clean_return(m);
}

TEST(IterationLimits, GuiClockCutsEvenTheFirstIteration) {
    ASSERT_TRUE(setup(CROWDED));
    capture([] { dispatch_line("time 80"); });  // 0.8 s left: at most 100 ms for this move
    EXPECT_EQ(game.limits.hard_ms, 100);
    Move m = 0;
    const int64_t start = now_ms();
    const std::string out = capture([&] { m = think_to(game.limits.depth); });
    EXPECT_LT(now_ms() - start, 2000);
    EXPECT_EQ(out, "");
    expect_clean_return(m);
}

TEST(FixedTimePerMove, StStaysTheBudgetAndTheClockOnlyLowersTheCeiling) {
    // The ceiling is the seconds per move, or the clock when it shows less, minus a twentieth
    // (at least 30 ms).
    const struct {
        const char* line;
        int32_t max_time, hard_time_limit;
    } steps[] = {
        {"st 5", 5000, 4750},
        {"time 500", 5000, 4750},  // xboard resets the clock to the seconds per move
        {"otim 100", 5000, 4750},
        {"time 300", 5000, 2850},  // a clock with less left lowers the ceiling only
        {"time 50", 5000, 470},    // the margin is at least 30 ms
        {"time 9000", 5000, 4750},
        {"time 0", 5000, 1},  // an iteration is always cut, never the move
        {"st 1", 1000, 950},  // a new st forgets the clock
        {"time 100", 1000, 950},
        {"st 0", 0, 1},
        {"st 2", 2000, 1900},
        // level brings back the budget from the clock: a sixtieth from 45 s, an eighth at most.
        {"level 40 5 0", 2000, 1900},
        {"time 6000", 1000, 7500},
        {"time 1000", 100, 1250},
        {"st 3", 3000, 2850},
        {"level 0 1 0", 3000, 2850},
        {"time 4500", 750, 5625},
    };
    reset_engine();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.line);
        EXPECT_EQ(capture([&] { dispatch_line(step.line); }), "");
        EXPECT_EQ(game.limits.soft_ms, step.max_time);
        EXPECT_EQ(game.limits.hard_ms, step.hard_time_limit);
        EXPECT_EQ(game.limits.depth, 32);
    }
    reset_engine();
}

TEST(FixedTimePerMove, ASearchUsesTheTimeAndNeverPassesIt) {
    // A middlegame is far from finishing 32 iterations in a second: iterations go on starting
    // and the one running at the ceiling is dropped. The move is the last finished iteration's.
    ASSERT_TRUE(setup(MIDDLEGAME));
    capture([] {
        dispatch_line("st 1");
        dispatch_line("time 100");
    });
    // The rule: every iteration may start within the second, and the one running at the second
    // less a twentieth is abandoned.
    EXPECT_EQ(game.limits.soft_ms, 1000);
    const int64_t hard = game.limits.hard_ms;
    EXPECT_EQ(hard, 950);
    static int64_t deadline;
    deadline = 0;
    SearchLimits limits = game.limits;
    limits.report = print_thinking_line;
    limits.poll = [] { deadline = classic.hard_deadline; };
    Move m = 0;
    const int64_t start = now_ms();
    const std::string out = capture([&] { m = search_move(limits).best_move; });
    const int64_t stopped = now_ms();
    const int32_t aborted = search_aborted;
    reset_engine();
    // The deadline the search kept was the rule's, and it stopped there, not before, dropping the
    // iteration it was in.
    EXPECT_GE(deadline - start, hard);
    EXPECT_GE(stopped, deadline);
    EXPECT_EQ(aborted, 1);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '\n') << out;  // the dropped iteration printed nothing
    ASSERT_TRUE(setup(MIDDLEGAME));
    EXPECT_NE(find_move(coord(m)), 0);
}

TEST(IterationLimits, NormalSearchesNeverReachTheNodeLimit) {
    // The limit is far above what any iteration of a real game's search at the usual depths takes.
    ASSERT_TRUE(setup("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"));
    session.post_enabled = 0;
    capture([] { think_to(5); });
    EXPECT_EQ(search_aborted, 0);
    EXPECT_LT(uint32_t(classic.node_count), UNTIMED_ITERATION_NODES / 10);
}
