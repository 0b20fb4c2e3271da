// Tarvok chess engine.
// The search's helper threads: every helper runs each job once, and wait returns only after.
#include "search/threads.h"

#include <gtest/gtest.h>

#include <atomic>

TEST(SearchThreads, EveryHelperRunsEveryJobOnceAndWaitSeesItFinished) {
    SearchThreads pool;
    for (int helpers : {0, 1, 3, 7, 2}) {
        pool.set_helpers(helpers);
        ASSERT_EQ(pool.helpers(), helpers);
        std::atomic<int> runs[8] = {};
        // Many short jobs back to back: a wake-up lost between two jobs would hang here.
        for (int round = 0; round < 300; round++) {
            auto job = [&](int index) { runs[index].fetch_add(1, std::memory_order_relaxed); };
            pool.start(job);
            pool.wait();
        }
        for (int i = 1; i < 8; i++) EXPECT_EQ(runs[i].load(), i <= helpers ? 300 : 0) << i;
        EXPECT_EQ(runs[0].load(), 0);  // thread 0 is the caller's, not the pool's
    }
}

TEST(SearchThreads, AJobStartedRightAfterTheHelpersIsNotMissed) {
    for (int round = 0; round < 50; round++) {
        SearchThreads pool;
        pool.set_helpers(4);
        std::atomic<int> runs{0};
        auto job = [&](int) { runs++; };
        pool.start(job);
        pool.wait();
        EXPECT_EQ(runs.load(), 4);
    }
}
