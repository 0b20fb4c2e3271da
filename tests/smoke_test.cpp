// Tarvok chess engine.
// The binary starts, greets and ends cleanly.
#include <gtest/gtest.h>

#include "support/test_support.h"

TEST(Smoke, QuitEndsWithStatusZeroAndPrintsNothingMore) {
    int status = -1;
    EXPECT_EQ(run_engine("quit\n", {}, "", &status), BANNER + PROMPT);
    EXPECT_EQ(status, 0);
}
