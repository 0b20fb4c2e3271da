// Tarvok chess engine.
// The modern search on several threads: each worker's keys and accumulators follow its own
// position, every thread count gives a legal move and leaves the game alone, one thread stays
// deterministic whatever ran before, and the table may be cleared or resized between searches.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/settings.h"
#include "position/fen.h"
#include "position/invariants.h"
#include "position/make_move.h"
#include "search/modern.h"
#include "search/modern_tt.h"
#include "search/options.h"
#include "support/test_support.h"

namespace {

void set(const char* name, const std::string& value) {
    char error[SETTING_ERROR_SIZE];
    ASSERT_TRUE(set_setting(name, value.c_str(), error)) << error;
}

// A game of plies random legal moves from the start, drawn from seed; false when one ended
// sooner (it is then shorter).
void random_game(uint64_t seed, int plies) {
    for (int i = 0; i < plies; i++) {
        const std::vector<Move> moves = legal_moves(game_position);
        if (moves.empty()) return;
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        apply_move(game_position, moves[(seed >> 33) % moves.size()]);
    }
}

bool is_legal(Move m) {
    for (Move legal : legal_moves(game_position)) {
        if (legal == m) return true;
    }
    return false;
}

SearchResult search(int depth, uint64_t nodes = 0) {
    ModernLimits limits;
    limits.depth = depth;
    limits.nodes = nodes;
    return modern_think(game_position, limits);
}

}  // namespace

// Each of four workers plays random lines through its own make, keys and net accumulators from
// positions of random games, side by side, and compares them with ones made from scratch at
// every node, where its move picker, given table moves and killers from anywhere, must hand out
// the generator's moves once each; the game's position is not touched.
TEST(ModernThreads, EveryWorkersKeysAndAccumulatorsMatchOnesMadeFromScratch) {
    const struct {
        bool knightmate;
        const char* eval;
    } cases[] = {{false, "net"}, {true, "net"}, {false, "classic"}};
    for (const auto& c : cases) {
        for (uint64_t seed = 1; seed <= 12; seed++) {
            SCOPED_TRACE(testing::Message() << (c.knightmate ? "knightmate" : "normal") << ", "
                                            << c.eval << ", seed " << seed);
            ASSERT_TRUE(setup(START_FEN, c.knightmate));
            set("Threads", std::to_string(std::min(4, hardware_search_threads())));
            set("Eval", c.eval);
            random_game(seed, int(seed * 7 % 60));
            const PositionSnapshot before = take_snapshot(game_position);
            EXPECT_EQ(modern_check_workers(game_position, seed * 7919, 80), nullptr);
            EXPECT_EQ(take_snapshot(game_position), before);
        }
    }
    reset_engine();
}

// Every thread count from 1 to 8 plays a legal move at a fixed depth and within a node limit,
// with the table resized and cleared between searches, and leaves the game's position as it was.
TEST(ModernThreads, AnyThreadCountPlaysALegalMoveAndLeavesTheGame) {
    for (int threads = 1; threads <= std::min(8, hardware_search_threads()); threads++) {
        for (uint64_t seed = 1; seed <= 3; seed++) {
            SCOPED_TRACE(testing::Message() << threads << " threads, seed " << seed);
            ASSERT_TRUE(setup(START_FEN, seed == 3));
            set("Threads", std::to_string(threads));
            set("Hash", std::to_string(1 + threads * int(seed)));
            random_game(seed * 101, 10 + int(seed) * 9);
            const PositionSnapshot before = take_snapshot(game_position);
            for (const SearchResult& r : {search(7), search(0, 30000)}) {
                EXPECT_TRUE(is_legal(r.best_move)) << r.best_move;
                EXPECT_GE(r.depth, 1);
                EXPECT_GT(r.nodes, 0u);
                ASSERT_GE(r.pv_length, 1);
                EXPECT_EQ(r.pv[0], r.best_move);
                EXPECT_EQ(take_snapshot(game_position), before);
                EXPECT_EQ(position_invariant_violation(game_position, true), nullptr);
            }
            modern_clear();
        }
    }
    reset_engine();
}

// One thread at a fixed depth searches node for node the same after empty tables, whether
// searches with more threads, a resize or a clear came between.
TEST(ModernThreads, OneThreadIsDeterministicWhateverRanBefore) {
    const char* const fens[] = {START_FEN,
                                "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
                                "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -"};
    for (const char* fen : fens) {
        SCOPED_TRACE(fen);
        ASSERT_TRUE(setup(fen));
        set("Threads", "1");
        modern_clear();
        const SearchResult first = search(9);
        set("Threads", std::to_string(std::min(6, hardware_search_threads())));
        search(9);
        set("Hash", "3");
        search(0, 50000);
        set("Threads", "1");
        set("Hash", "16");
        modern_clear();
        const SearchResult again = search(9);
        EXPECT_EQ(again.best_move, first.best_move);
        EXPECT_EQ(again.nodes, first.nodes);
        EXPECT_EQ(again.score, first.score);
        EXPECT_EQ(again.depth, first.depth);
    }
    reset_engine();
}
