// Tarvok chess engine.
// The modern search's table as threads will use it: a resize or clear that comes during a search
// waits for its end, and probes from several threads meet only whole entries of their own keys.
#include "search/modern_tt.h"

#include <gtest/gtest.h>

#include "game/settings.h"
#include "position/board.h"
#include "search/modern.h"
#include "search/options.h"
#include "search/search.h"
#include "support/test_support.h"

namespace {

constexpr uint64_t KEY = 0x1234567890ABCDEFull;

bool holds(uint64_t key) {
    bool found = false;
    ModernEntry e;
    mtt_probe(key, found, e);
    return found;
}

// Between a search's start and its end the table stays as the search has it; the last size asked
// for, and an empty table, come at the end.
TEST(ModernTable, AResizeOrClearDuringASearchWaitsForItsEnd) {
    struct Case {
        const char* what;
        int resize_first, clear, resize_last;  // 0: none
        int megabytes;                         // after the search
    };
    const Case cases[] = {
        {"clear", 0, 1, 0, 2},
        {"resize", 3, 0, 0, 3},
        {"two resizes", 3, 0, 5, 5},
        {"resize, then clear", 3, 1, 0, 3},
        {"clear, then resize", 0, 1, 4, 4},
        {"clear by threads", 0, 4, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(mtt_resize(2));
        bool found = false;
        ModernEntry e;
        mtt_store(mtt_probe(KEY, found, e), KEY, 10, 20, 0, 5, BOUND_EXACT);
        mtt_new_search(true);
        if (c.resize_first != 0) {
            EXPECT_TRUE(mtt_resize(c.resize_first));
        }
        if (c.clear != 0) mtt_clear(c.clear);
        if (c.resize_last != 0) {
            EXPECT_TRUE(mtt_resize(c.resize_last));
        }
        EXPECT_EQ(mtt_megabytes(), c.megabytes);  // as the settings see it
        EXPECT_TRUE(holds(KEY));
        mtt_store(mtt_probe(KEY + 1, found, e), KEY + 1, 10, 20, 0, 5, BOUND_EXACT);
        EXPECT_TRUE(holds(KEY + 1));
        mtt_search_done();
        EXPECT_EQ(mtt_megabytes(), c.megabytes);
        EXPECT_FALSE(holds(KEY));
        EXPECT_FALSE(holds(KEY + 1));
        EXPECT_EQ(mtt_hashfull(), 0);
    }
    mtt_release();
}

// A Hash setting and a clear made from the search's input poll: the search runs on to the same
// node count as one left alone, and ends with the new, empty table.
int polls;
void change_table_once() {
    if (polls++ != 0) return;
    char error[SETTING_ERROR_SIZE];
    EXPECT_TRUE(set_setting("Hash", "3", error)) << error;
    mtt_clear();
}

TEST(ModernTable, HashSetDuringASearchTakesEffectWhenItEnds) {
    char error[SETTING_ERROR_SIZE];
    int32_t nodes[2];
    Move moves[2];
    for (int run = 0; run < 2; run++) {
        ASSERT_TRUE(set_setting("Hash", "2", error)) << error;
        ASSERT_TRUE(setup(START_FEN));
        modern_clear();
        ModernLimits limits;
        limits.depth = 10;
        polls = 0;
        if (run == 1) limits.poll = change_table_once;
        moves[run] = modern_think(limits);
        nodes[run] = node_count;
    }
    EXPECT_GT(polls, 1);
    EXPECT_EQ(nodes[1], nodes[0]);
    EXPECT_EQ(moves[1], moves[0]);
    EXPECT_EQ(hash_megabytes, 3);
    EXPECT_EQ(mtt_megabytes(), 3);
    EXPECT_EQ(mtt_hashfull(), 0);
    ASSERT_TRUE(set_setting("Hash", "16", error)) << error;
    mtt_release();
}

}  // namespace
