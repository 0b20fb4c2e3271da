// Tarvok chess engine.
// The bench signature: a change of the search's behaviour changes it, nothing else may.
#include "bench/bench.h"

#include <gtest/gtest.h>

#include <string>

#include "game/settings.h"
#include "nnue/kernels.h"
#include "position/hash.h"
#include "search/think.h"
#include "support/test_support.h"

namespace {

// Total nodes of the bench at depth 3. Update it, and quote the default-depth figure of the tool
// in the commit message, whenever a commit changes the search on purpose.
constexpr uint64_t BENCH_DEPTH_3 = 104961;
// The modern search's line of the tool at depth 3 (the modern search then goes to depth 9), with
// the built-in nets. Update it with the modern figure whenever a commit changes the modern search
// or a net on purpose.
constexpr uint64_t MODERN_BENCH_DEPTH_3 = 138161;
// The same with Eval=classic: a new net leaves it as it is.
constexpr uint64_t MODERN_CLASSIC_EVAL_DEPTH_3 = 158229;

std::string bench_tool() {
    std::string engine = TARVOK_BINARY;
    return engine.substr(0, engine.rfind('/') + 1) + "tarvok-bench";
}

}  // namespace

TEST(Bench, SignatureAtDepth3) {
    reset_engine();
    EXPECT_EQ(run_bench(3), BENCH_DEPTH_3);
}

TEST(Bench, ModernSignatureAtDepth3IsTheSameEachRun) {
    reset_engine();
    one_thread();
    EXPECT_EQ(run_modern_bench(3 + MODERN_BENCH_EXTRA_DEPTH), MODERN_BENCH_DEPTH_3);
    EXPECT_EQ(run_modern_bench(3 + MODERN_BENCH_EXTRA_DEPTH), MODERN_BENCH_DEPTH_3);
}

// The modern search repeats itself with either code of the net, and with the classic
// evaluation; the classic search is the same under either setting.
TEST(Bench, EitherEvaluationRepeatsAndLeavesTheClassicSearch) {
    reset_engine();
    one_thread();
    nnue_set_kernel(NNUE_KERNEL_PLAIN);
    EXPECT_EQ(run_modern_bench(3 + MODERN_BENCH_EXTRA_DEPTH), MODERN_BENCH_DEPTH_3);
    nnue_set_kernel(NNUE_KERNEL_AVX2);
    EXPECT_EQ(run_modern_bench(3 + MODERN_BENCH_EXTRA_DEPTH), MODERN_BENCH_DEPTH_3);
    char error[SETTING_ERROR_SIZE];
    ASSERT_TRUE(set_setting("Eval", "classic", error));
    EXPECT_EQ(run_bench(3), BENCH_DEPTH_3);
    EXPECT_EQ(run_modern_bench(3 + MODERN_BENCH_EXTRA_DEPTH), MODERN_CLASSIC_EVAL_DEPTH_3);
    EXPECT_EQ(run_modern_bench(3 + MODERN_BENCH_EXTRA_DEPTH), MODERN_CLASSIC_EVAL_DEPTH_3);
    reset_engine();
    one_thread();
    EXPECT_EQ(run_modern_bench(3 + MODERN_BENCH_EXTRA_DEPTH), MODERN_BENCH_DEPTH_3);
}

TEST(Bench, EveryPositionSetsUpAndSearches) {
    reset_engine();
    bench_start();
    for (int i = 0; i < BENCH_POSITION_COUNT; i++) {
        EXPECT_GT(bench_position(i, 1), 0u)
            << "position " << i + 1 << ": " << bench_positions[i].fen;
    }
}

TEST(Bench, IndependentOfWhatRanBefore) {
    // A dirty state: another generator state, other keys, a search's leftovers, other settings.
    reset_engine();
    random_state = 987654321;
    init_tables(game_position);
    ASSERT_TRUE(setup("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -"));
    random_state = 42;
    game.limits.soft_ms = 0;
    session.post_enabled = 1;
    capture([] { think_to(3); });
    const uint64_t first = run_bench(2);
    // The thinking goes nowhere.
    EXPECT_EQ(capture([first] { EXPECT_EQ(run_bench(2), first); }), "");
    EXPECT_EQ(game.limits.soft_ms, 0);
    EXPECT_EQ(session.post_enabled, 1);
}

TEST(Bench, ToolPrintsOnlyItsSummary) {
    const std::string command = bench_tool() + " 3";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    EXPECT_EQ(pclose(p), 0);

    const std::string total = std::to_string(BENCH_DEPTH_3);
    EXPECT_NE(out.find("\nnodes " + total + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nBench: " + total + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" nodes/s\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nModern bench: " + std::to_string(MODERN_BENCH_DEPTH_3) + "\n"),
              std::string::npos)
        << out;
    // One line per position, four summary lines and two for the modern search, no thinking
    // output in between.
    size_t lines = 0;
    for (char c : out) lines += c == '\n';
    EXPECT_EQ(lines, size_t(BENCH_POSITION_COUNT) + 6) << out;
}
