// Tarvok chess engine.
// The modern search's table as threads will use it: a resize or clear that comes during a search
// waits for its end, and probes from several threads meet only whole entries of their own keys.
#include "search/modern_tt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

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
    uint64_t nodes[2];
    Move moves[2];
    for (int run = 0; run < 2; run++) {
        ASSERT_TRUE(set_setting("Hash", "2", error)) << error;
        ASSERT_TRUE(setup(START_FEN));
        one_thread();
        modern_clear();
        ModernLimits limits;
        limits.depth = 10;
        polls = 0;
        if (run == 1) limits.poll = change_table_once;
        const SearchResult result = modern_think(game_position, limits);
        moves[run] = result.best_move;
        nodes[run] = result.nodes;
    }
    EXPECT_GT(polls, 1);
    EXPECT_EQ(nodes[1], nodes[0]);
    EXPECT_EQ(moves[1], moves[0]);
    EXPECT_EQ(search_options.hash_megabytes, 3);
    EXPECT_EQ(mtt_megabytes(), 3);
    EXPECT_EQ(mtt_hashfull(), 0);
    ASSERT_TRUE(set_setting("Hash", "16", error)) << error;
    mtt_release();
}

// Threads store and probe random keys of a small table, every key always with data of its own:
// an entry found must be its key's, whole. Under ThreadSanitizer (make test-tsan) this is also the
// check that the table's words are shared without a data race.
struct KeyData {
    int score, eval, move, depth;
    uint8_t bound;
};
uint64_t mixed(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}
KeyData data_of(uint64_t key) {
    const uint64_t h = mixed(key);
    return {int16_t(h), int16_t(h >> 16), uint16_t(h >> 32), int((h >> 48) % 100),
            uint8_t(1 + (h >> 56) % 3)};
}

TEST(ModernTableThreads, ProbesMeetOnlyWholeEntriesOfTheirKeys) {
    ASSERT_TRUE(mtt_resize(1));
    mtt_new_search(true);
    constexpr int THREADS = 6, OPERATIONS = 500000;
    // 16 keys for each of the first 64 buckets (4 entries each): slots change hands all the time.
    constexpr uint64_t BUCKETS = 64, KEYS = 16 * BUCKETS;
    std::atomic<int> found_total{0}, wrong{0};
    int hashfull = 0;
    const auto hammer = [&](int thread) {
        uint64_t state = uint64_t(thread) << 40;
        int found_here = 0;
        for (int i = 0; i < OPERATIONS; i++) {
            const uint64_t r = mixed(state++);
            // The bucket is the key's top 14 bits in a table of 16384.
            const uint64_t k = r % KEYS;
            const uint64_t key = (k % BUCKETS) << 50 | (mixed(k) & ((uint64_t(1) << 50) - 1)) | 1;
            const KeyData d = data_of(key);
            if (r & (uint64_t(1) << 63)) mtt_prefetch(key);
            bool found = false;
            ModernEntry e;
            MttSlot* slot = mtt_probe(key, found, e);
            if (found) {
                found_here++;
                if (e.key != key || e.score != d.score || e.eval != d.eval || e.move != d.move ||
                    e.depth != d.depth || (e.age_bound & 3) != d.bound) {
                    wrong++;
                }
            } else {
                mtt_store(slot, key, d.score, d.eval, d.move, d.depth, d.bound);
            }
            if (thread == 0 && i % 4096 == 0) hashfull = mtt_hashfull();  // reads beside them
        }
        found_total += found_here;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; t++) threads.emplace_back(hammer, t);
    for (std::thread& t : threads) t.join();
    mtt_search_done();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(found_total.load(), THREADS * OPERATIONS / 20);
    EXPECT_GT(hashfull, 200);  // the 256 entries of 1000 sampled
    mtt_release();
}

}  // namespace
