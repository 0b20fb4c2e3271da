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

constexpr const char* MIDDLEGAME = "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10";

}  // namespace

TEST(HardTimeLimit, AbandonedIterationPlaysTheLastFinishedMoveAndRestoresEverything) {
    ASSERT_TRUE(setup(MIDDLEGAME));
    post_enabled = 1;
    hard_time_limit = 1;  // expires during the second iteration
    uint8_t before[BOARD_CELLS];
    memcpy(before, board, sizeof board);
    const int undo_before = undo_top;

    Move m = 0;
    const std::string out = capture([&] { m = think(32); });
    hard_time_limit = 0;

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
    EXPECT_EQ(memcmp(before, board, sizeof board), 0);
    EXPECT_EQ(undo_top, undo_before);
    EXPECT_EQ(move_top, 0);
    EXPECT_EQ(ply, 0);
    EXPECT_EQ(hard_deadline, 0);
}

TEST(HardTimeLimit, UnsetLimitLeavesTheSearchAsItWas) {
    ASSERT_TRUE(setup(MIDDLEGAME));
    post_enabled = 1;
    hard_time_limit = 0;
    const std::string first = capture([] { think(4); });
    tt_clear();
    hard_time_limit = 60000;  // far beyond what this search needs
    const std::string second = capture([] { think(4); });
    hard_time_limit = 0;
    // Same lines apart from the centiseconds column.
    auto strip_time = [](const std::string& s) {
        std::string out, line;
        for (size_t i = 0, j; i < s.size(); i = j + 1) {
            j = s.find('\n', i);
            if (j == std::string::npos) j = s.size();
            line = s.substr(i, j - i);
            size_t a = line.find(' '), b = line.find(' ', a + 1), c = line.find(' ', b + 1);
            if (c != std::string::npos) line.erase(b + 1, c - b - 1);
            out += line + "\n";
        }
        return out;
    };
    EXPECT_EQ(strip_time(first), strip_time(second));
}

TEST(HardTimeLimit, TimeCommandSetsAnEighthOfTheClock) {
    reset_engine();
    dispatch_line("time 6000");  // 60 s left
    EXPECT_EQ(max_time, 1000);
    EXPECT_EQ(hard_time_limit, 7500);
    dispatch_line("time 1000");  // 10 s left: a hundredth per move
    EXPECT_EQ(max_time, 100);
    EXPECT_EQ(hard_time_limit, 1250);
    hard_time_limit = 0;
}
