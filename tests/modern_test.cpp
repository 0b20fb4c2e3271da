// Tarvok chess engine.
// The modern search: mates and wins at fixed depth in both variants, a move in every position
// that has one, the position given back, determinism, MultiPV, legal lines, the game's drawing
// rules, its table's evaluations, the exchange evaluator and the time budget.
#include "search/modern.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "game/game.h"
#include "game/settings.h"
#include "movegen/attack_map.h"
#include "movegen/movegen.h"
#include "position/fen.h"
#include "position/hash.h"
#include "position/make_move.h"
#include "search/modern/worker.h"
#include "search/modern_tt.h"
#include "search/options.h"
#include "search/search.h"
#include "search/see.h"
#include "search/think.h"
#include "support/test_support.h"

namespace {

// The result of the latest search_to_depth.
SearchResult result;

// A fixed-depth modern search of the current position, silent, from empty tables: its move.
Move search_to_depth(int depth, int multipv = 1, int halfmove_clock = 0) {
    modern_clear();
    ModernLimits limits;
    limits.depth = depth;
    limits.multipv = multipv;
    limits.halfmove_clock = halfmove_clock;
    result = modern_think(game_position, limits);
    return result.best_move;
}

bool is_legal(Move m) {
    for (Move legal : legal_moves(game_position)) {
        if (legal == m) return true;
    }
    return false;
}

struct MateCase {
    const char* fen;
    bool knightmate;
    int moves;  // mate in this many moves
};

// clang-format off
const MateCase MATES[] = {
    {"k7/8/1K6/8/8/8/8/7R w - -", false, 1},
    {"6k1/pp4p1/2p5/2bp4/8/P5Pb/1P3rrP/2BRRN1K b - -", false, 2},
    {"r1b2k1r/ppp1bppp/8/1B1Q4/5q2/2P5/PPP2PPP/R3R1K1 w - -", false, 2},
    {"r5rk/5p1p/5R2/4B3/8/8/7P/7K w - -", false, 3},
    {"8/2PR4/7k/3p4/8/8/4K2N/8 w - -", false, 4},
    {"8/KB6/4Q3/8/5R2/8/2k5/7b w - -", false, 4},
    // Knightmate: the king's letter jumps, the knight's letter steps.
    {"4R3/7k/6N1/8/8/5r2/2K3b1/8 w - -", true, 1},
    {"4K3/8/2pQ4/8/8/6k1/8/8 w - -", true, 2},
    {"4N3/k7/8/8/3K4/8/1R6/8 w - -", true, 2},
    {"8/3P4/K5R1/8/8/8/8/3k4 w - -", true, 3},
    {"1R6/5P1K/8/P7/8/4b3/6k1/8 w - -", true, 4},
    // Only the royal pieces and pawns, where a passed turn would hide zugzwang.
    {"8/8/1P6/p7/8/8/1k1p4/K7 b - -", true, 1},
    {"8/8/k2P4/8/6KP/8/8/8 w - -", true, 5},
    {"8/3K4/6pP/8/8/2p5/5k2/8 b - -", true, 5},
};
// clang-format on

// The table is made at compile time with a logarithm of its own: it must hold what the library's
// gives.
TEST(ModernSearch, ReductionsAreTheLibraryLogarithmsFormula) {
    for (int d = 1; d < 64; d++) {
        for (int m = 1; m < 64; m++) {
            ASSERT_EQ(modern::reductions[d][m], int(0.75 + std::log(d) * std::log(m) / 2.25))
                << d << " " << m;
        }
    }
}

TEST(ModernSearch, FindsMatesAtFixedDepth) {
    for (const MateCase& c : MATES) {
        SCOPED_TRACE(c.fen);
        ASSERT_TRUE(setup(c.fen, c.knightmate));
        const PositionSnapshot before = take_snapshot(game_position);
        const Move m = search_to_depth(2 * c.moves + 6);
        EXPECT_TRUE(is_legal(m)) << coord(m);
        // On one thread the shortest mate. Helpers filling the shared table at other depths may
        // leave the main thread a longer one, but never a shorter one, and never no mate.
        if (test_threads() == 1) {
            EXPECT_EQ(result.score, MATE_SCORE - (c.moves - 1)) << coord(m);
        } else {
            EXPECT_LE(result.score, MATE_SCORE - (c.moves - 1)) << coord(m);
            EXPECT_GE(result.score, modern::MATE_WIN) << coord(m);
        }
        EXPECT_EQ(take_snapshot(game_position), before);
        EXPECT_EQ(position_invariant_violation(game_position), nullptr);
    }
}

struct WinCase {
    const char* fen;
    bool knightmate;
    const char* move;  // nullptr: any move, as long as the score shows the win
    int depth;
    int min_score;
};

// clang-format off
const WinCase WINS[] = {
    {"2r1k3/8/8/8/4N3/8/8/4K3 w - -", false, "e4d6", 6, -100},   // the fork wins the rook
    {"4k3/8/8/8/8/2q5/3B3P/4K3 w - -", false, "d2c3", 4, 100},   // a hanging queen
    {"8/8/K7/8/4P3/5P2/8/6k1 w - -", true, nullptr, 14, 300},     // royal pieces and pawns
};
// clang-format on

TEST(ModernSearch, FindsTheWinningMoveAtFixedDepth) {
    for (const WinCase& c : WINS) {
        SCOPED_TRACE(c.fen);
        ASSERT_TRUE(setup(c.fen, c.knightmate));
        const Move m = search_to_depth(c.depth);
        if (c.move != nullptr) {
            EXPECT_EQ(coord(m), c.move);
        }
        EXPECT_TRUE(is_legal(m));
        EXPECT_GE(result.score, c.min_score);
    }
}

TEST(ModernSearch, AlwaysAMoveWhenThereIsOne) {
    struct Case {
        const char* fen;
        std::vector<std::string> moves;  // played first, as a game
        int expected_moves;              // legal moves at the root (0: none, 1: forced)
    };
    const std::vector<std::string> shuffle = {"g1f3", "g8f6", "f3g1", "f6g8"};
    std::vector<std::string> repeated;
    for (int i = 0; i < 3; i++) repeated.insert(repeated.end(), shuffle.begin(), shuffle.end());
    std::vector<std::string> to_limit;
    for (int i = 0; i < GAME_PLY_LIMIT - 1; i++) to_limit.push_back(shuffle[size_t(i % 4)]);
    std::vector<std::string> at_limit = to_limit;
    at_limit.push_back(shuffle[size_t((GAME_PLY_LIMIT - 1) % 4)]);
    const Case cases[] = {
        {"k7/1Q6/1K6/8/8/8/8/8 b - -", {}, 0},  // mated
        {"k7/8/1Q6/8/8/8/8/7K b - -", {}, 0},   // stalemated
        {"k7/8/1K6/8/8/8/8/7R b - -", {}, 1},   // one move
        {START_FEN, repeated, 20},              // the root repeated twice already
        {START_FEN, to_limit, 22},              // one ply before the game's limit
        {START_FEN, at_limit, 20},              // at it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " after " + std::to_string(c.moves.size()) + " plies");
        ASSERT_TRUE(setup(c.fen));
        play(c.moves);
        ASSERT_EQ(int(legal_moves(game_position).size()), c.expected_moves);
        const PositionSnapshot before = take_snapshot(game_position);
        for (int depth : {1, 6}) {
            const Move m = search_to_depth(depth);
            if (c.expected_moves == 0) {
                EXPECT_EQ(m, 0);
            } else {
                EXPECT_TRUE(is_legal(m)) << coord(m);
            }
            EXPECT_EQ(take_snapshot(game_position), before);
            EXPECT_EQ(game_position.move_top, 0);
        }
    }
}

// The search keys most moves before playing them; that key must be the one the position
// played to has: rights lost by a king or rook move or a capture on a rook's square, an
// en-passant chance that ends, and the commoners and royal knights of Knightmate.
TEST(ModernSearch, KeysMovesBeforePlayingThem) {
    struct Case {
        const char* fen;
        bool knightmate;
    };
    const Case cases[] = {
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", false},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq -", false},
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6", false},
        {"r3k2r/1P6/8/8/8/8/6p1/R3K2R b KQkq -", false},
        {START_FEN, true},
        {"r1bqkb1r/pp1ppppp/2n2n2/8/3P4/2N2N2/PPP1PPPP/R1BQKB1R w KQkq -", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        ASSERT_TRUE(setup(c.fen, c.knightmate));
        int keyed = 0;
        for (Move m : legal_moves(game_position)) {
            if (move_is_special(m)) continue;
            const uint64_t before = modern_key_after(game_position, m);
            apply_move(game_position, m);
            EXPECT_EQ(before, modern_key(game_position)) << coord(m);
            retract_move(game_position);
            keyed++;
        }
        EXPECT_GT(keyed, 10);
    }
}

TEST(ModernSearch, ThePlyLimitScoresAsADraw) {
    // A bare king against a queen, one ply before the game's limit: every move draws.
    ASSERT_TRUE(setup("k7/8/8/8/8/8/8/KQ6 b - -"));
    game_position.ply = GAME_PLY_LIMIT - 1;
    reset_stacks(game_position);
    EXPECT_NE(search_to_depth(6), 0);
    EXPECT_EQ(result.score, 0);
}

// What GUIs adjudicate as drawn scores as a draw: a hundred plies without a capture or pawn move
// (counted from the root's clock on), unless the mover is mated, and material that cannot mate.
TEST(ModernSearch, ScoresTheGamesDrawingRules) {
    struct Case {
        const char* fen;
        bool knightmate;
        int halfmove_clock;
        int score;  // exactly when 0 or a mate, else at least
    };
    // clang-format off
    const Case cases[] = {
        {"8/8/8/4k3/8/8/4N3/4K3 w - -", false, 0, 0},       // a knight
        {"8/8/8/4k3/8/8/3NN3/4K3 w - -", false, 0, 0},      // two knights
        {"8/8/8/4k3/8/8/4B3/4K3 b - -", false, 0, 0},       // a bishop
        {"8/8/3b4/4k3/8/8/4N3/4K3 w - -", false, 0, 0},     // a minor piece each
        {"8/8/8/4k3/8/8/3BN3/4K3 w - -", false, 0, 300},    // bishop and knight mate
        {"8/8/8/4k3/8/8/4N3/4K3 w - -", true, 0, 100},      // Knightmate's own material
        {"4k3/8/8/8/8/8/8/R3K3 w - -", false, 0, 300},
        {"4k3/8/8/8/8/8/8/R3K3 w - -", false, 99, 0},       // every move ends the fifty moves
        {"7k/8/6K1/8/8/8/8/R7 w - -", false, 99, MATE_SCORE},  // the hundredth ply mates
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " clock " + std::to_string(c.halfmove_clock));
        ASSERT_TRUE(setup(c.fen, c.knightmate));
        EXPECT_NE(search_to_depth(8, 1, c.halfmove_clock), 0);
        if (c.score == 0 || c.score == MATE_SCORE) {
            EXPECT_EQ(result.score, c.score);
        } else {
            EXPECT_GE(result.score, c.score);
        }
    }
}

// The fifty moves count from the game: its FEN's clock and the moves played since. At depth 1 the
// ply after the root is the hundredth or not. The classic search keeps its own rules.
TEST(ModernSearch, TheGamesHalfMoveClockReachesTheSearch) {
    const struct {
        const char* fen;
        const char* search;
        bool drawn;
    } cases[] = {
        {"4k3/8/8/8/8/8/8/R3K3 w - - 97 80", "modern", true},
        {"4k3/8/8/8/8/8/8/R3K3 w - - 96 80", "modern", false},
        {"4k3/8/8/8/8/8/8/R3K3 w - - 97 80", "classic", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " " + c.search);
        reset_engine();
        SetupRefusal refusal;
        ASSERT_TRUE(game_setup_lenient(c.fen, false, refusal));
        for (const char* m : {"a1a2", "e8d8"}) ASSERT_TRUE(game_play(find_move(m), false));
        char error[SETTING_ERROR_SIZE];
        ASSERT_TRUE(set_setting("Search", c.search, error));
        SearchLimits limits = game.limits;
        limits.depth = 1;
        capture([&] { result = search_move(limits); });
        if (c.drawn) {
            EXPECT_EQ(result.score, 0);
        } else {
            EXPECT_GE(result.score, 300);
        }
    }
    reset_engine();
}

// Positions repeat only with the same castling and en-passant rights. Here white has taken the
// knight out and back twice with its right to castle, then lost it: a third knight move reaches
// the same squares, but no position seen twice before, and a queen and rook against a rook and
// knight is no draw.
TEST(ModernSearch, RepetitionsNeedTheSameRights) {
    ASSERT_TRUE(setup("r3k3/8/8/6q1/8/8/8/1N2K2R w K - 0 1"));
    play({"b1c3", "e8d8", "c3b1", "d8e8", "b1c3", "e8d8", "e1f1", "d8e8", "f1e1", "e8d8", "c3b1",
          "d8e8"});
    search_to_depth(6);
    EXPECT_LT(result.score, -400);
    // With the right kept all along, the same moves repeat the position a third time.
    ASSERT_TRUE(setup("r3k3/8/8/6q1/8/8/8/1N2K2R w K - 0 1"));
    play({"b1c3", "e8d8", "c3b1", "d8e8", "b1c3", "e8d8", "c3b1", "d8e8"});
    EXPECT_EQ(coord(search_to_depth(6)), "b1c3");
    EXPECT_EQ(result.score, 0);
}

// Every line a report gives, whole as the search built it, is legal move after move.
TEST(ModernSearch, EveryReportedLineIsLegal) {
    static int lines, illegal;
    lines = illegal = 0;
    ModernLimits limits;
    limits.depth = 10;
    limits.multipv = 3;
    limits.report = [](const IterationReport& r) {
        lines++;
        int played = 0;
        for (int j = 0; j < r.pv_length; j++, played++) {
            if (!is_legal_move(game_position, r.pv[j])) {
                illegal++;
                break;
            }
            apply_move(game_position, r.pv[j]);
        }
        for (; played > 0; played--) retract_move(game_position);
    };
    for (const BenchPosition& b : bench_positions) {
        ASSERT_TRUE(setup(b.fen, b.knightmate != 0));
        modern_clear();
        modern_think(game_position, limits);
    }
    EXPECT_GT(lines, 50);
    EXPECT_EQ(illegal, 0);
}

// An evaluation the table keeps was made with the square tables of its search: one made with
// other tables is never given out again, nor one so old that its age could be mistaken.
TEST(ModernTable, EvaluationsLastAsLongAsTheirTables) {
    ASSERT_TRUE(mtt_resize(2));
    bool found = false;
    ModernEntry e;
    // The evaluation key's entry gives out now.
    const auto eval_now = [&](uint64_t key) {
        mtt_probe(key, found, e);
        return found ? mtt_eval(e) : -1;
    };
    mtt_store(mtt_probe(0x1234567890ABCDEFull, found, e), 0x1234567890ABCDEFull, 10, 77, 0, 3,
              BOUND_EXACT);
    mtt_new_search(true);
    EXPECT_EQ(eval_now(0x1234567890ABCDEFull), 77);
    mtt_new_search(false);
    EXPECT_EQ(eval_now(0x1234567890ABCDEFull), MTT_NO_EVAL);
    mtt_new_search(true);
    EXPECT_EQ(eval_now(0x1234567890ABCDEFull), MTT_NO_EVAL);

    // 64 searches with the same tables: the generation comes round to the entry's again.
    mtt_store(mtt_probe(0x0FEDCBA987654321ull, found, e), 0x0FEDCBA987654321ull, 10, 55, 0, 3,
              BOUND_EXACT);
    for (int i = 0; i < 20; i++) mtt_new_search(true);
    EXPECT_EQ(eval_now(0x0FEDCBA987654321ull), 55);
    for (int i = 0; i < 44; i++) mtt_new_search(true);
    EXPECT_EQ(eval_now(0x0FEDCBA987654321ull), MTT_NO_EVAL);
    mtt_release();
}

// The square tables are made for each root: a search from a root with the same tables gives out
// the evaluations the last one stored, one from a root with other tables none of them.
TEST(ModernTable, ARootWithOtherTablesTakesNoEvaluationOfTheLast) {
    ASSERT_TRUE(setup("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -"));
    char error[SETTING_ERROR_SIZE];
    ASSERT_TRUE(set_setting("Eval", "classic", error));  // the net's evaluations outlive roots
    const uint64_t child = modern_key_after(game_position, find_move("g1f3"));
    search_to_depth(6);
    bool found = false;
    ModernEntry e;
    mtt_probe(child, found, e);
    ASSERT_TRUE(found);
    const int eval = mtt_eval(e);
    EXPECT_NE(eval, MTT_NO_EVAL);
    ModernLimits limits;
    limits.depth = 1;
    modern_think(game_position, limits);
    mtt_probe(child, found, e);
    ASSERT_TRUE(found);
    EXPECT_EQ(mtt_eval(e), eval);
    bool ok = false;  // set up with the table kept
    capture([&] { ok = board_from_fen(game_position, "4k3/8/8/8/8/8/4P3/4K3 w - -"); });
    ASSERT_TRUE(ok);
    modern_think(game_position, limits);
    mtt_probe(child, found, e);
    ASSERT_TRUE(found);
    EXPECT_EQ(mtt_eval(e), MTT_NO_EVAL);
}

// A table emptied is empty at every size, the large ones given back and taken again, the others
// zeroed by one thread or several.
TEST(ModernTable, ClearEmptiesItAtEverySize) {
    struct Case {
        int mb, threads;
    };
    for (const Case c : {Case{1, 1}, {16, 1}, {128, 1}, {1, 4}, {16, 4}, {128, 4}, {300, 4}}) {
        SCOPED_TRACE(testing::Message() << c.mb << " MB, " << c.threads << " threads");
        const int mb = c.mb;
        ASSERT_TRUE(mtt_resize(mb));
        bool found = false;
        ModernEntry e;
        for (uint64_t k = 1; k <= 1000; k++) {
            MttSlot* slot = mtt_probe(k * 0x9E3779B97F4A7C15ull, found, e);
            mtt_store(slot, k * 0x9E3779B97F4A7C15ull, 1, 2, 0, 5, BOUND_LOWER);
        }
        mtt_clear(c.threads);
        EXPECT_EQ(mtt_megabytes(), mb);
        int left = 0;
        for (uint64_t k = 1; k <= 1000; k++) {
            mtt_probe(k * 0x9E3779B97F4A7C15ull, found, e);
            left += found;
        }
        EXPECT_EQ(left, 0);
    }
    mtt_release();
}

TEST(BothSearches, AreDeterministicAtFixedDepth) {
    struct Case {
        const char* fen;
        bool knightmate;
    };
    const Case cases[] = {
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", false},
        {"r1bq1rk1/pp2bppp/2n1pn2/2pp4/2PP4/2N1PN2/PP2BPPP/R1BQ1RK1 w - -", false},
        {START_FEN, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        int32_t nodes[2][2];
        Move moves[2][2];
        for (int run = 0; run < 2; run++) {
            ASSERT_TRUE(setup(c.fen, c.knightmate));
            one_thread();
            moves[0][run] = search_to_depth(9);
            nodes[0][run] = int32_t(result.nodes);
            ASSERT_TRUE(setup(c.fen, c.knightmate));
            SearchLimits limits;
            limits.depth = 4;
            moves[1][run] = think(game_position, limits);
            nodes[1][run] = classic.node_count;
        }
        for (int s = 0; s < 2; s++) {
            EXPECT_NE(moves[s][0], 0);
            EXPECT_EQ(moves[s][0], moves[s][1]);
            EXPECT_EQ(nodes[s][0], nodes[s][1]);
        }
    }
}

TEST(ModernSearch, MultiPvReportsTheBestLinesInOrder) {
    ASSERT_TRUE(setup("k7/8/1K6/8/8/8/8/7R w - -"));
    std::vector<IterationReport> reports;
    static std::vector<IterationReport>* sink;
    sink = &reports;
    modern_clear();
    ModernLimits limits;
    limits.depth = 5;
    limits.multipv = 3;
    limits.report = [](const IterationReport& r) { sink->push_back(r); };
    result = modern_think(game_position, limits);
    const Move m = result.best_move;
    EXPECT_EQ(coord(m), "h1h8");
    ASSERT_EQ(reports.size(), 15u);  // three lines at each of five depths
    for (size_t i = 0; i < reports.size(); i++) {
        EXPECT_EQ(reports[i].multipv, int(i % 3) + 1);
        EXPECT_EQ(reports[i].depth, int(i / 3) + 1);
        if (i % 3 > 0) {
            EXPECT_GE(reports[i - 1].score, reports[i].score);
        }
    }
    EXPECT_EQ(reports.back().best_move, result.lines[2].move);
    EXPECT_EQ(result.lines[0].move, m);
    EXPECT_EQ(result.lines[0].score, MATE_SCORE);
    EXPECT_EQ(result.line_count, 3);

    // A search cut in its first iteration leaves only its own move; one without a move, none.
    // Queens facing queens: the first iteration alone takes thousands of nodes.
    ASSERT_TRUE(setup("qqqqkqqq/qqqqqqqq/8/8/8/8/QQQQQQQQ/QQQQKQQQ w - -"));
    limits.nodes = 1;
    limits.report = nullptr;
    result = modern_think(game_position, limits);
    const Move cut = result.best_move;
    ASSERT_EQ(result.line_count, 1);
    EXPECT_EQ(result.lines[0].move, cut);
    EXPECT_TRUE(is_legal(cut));
    ASSERT_TRUE(setup("k7/1Q6/1K6/8/8/8/8/8 b - -"));
    result = modern_think(game_position, limits);
    EXPECT_EQ(result.best_move, 0);
    EXPECT_EQ(result.line_count, 0);
}

// A node budget below the input's polling interval (the weakest playing levels search so) is kept
// to the node, so that every such budget searches differently; from 1024 up it is looked at as
// the input is.
TEST(ModernSearch, ASmallNodeBudgetIsKeptToTheNode) {
    for (const bool knightmate : {false, true}) {
        SCOPED_TRACE(knightmate);
        for (const uint64_t budget : {1u, 40u, 333u, 1023u}) {
            SCOPED_TRACE(budget);
            ASSERT_TRUE(
                setup("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -", knightmate));
            one_thread();
            ModernLimits limits;
            limits.nodes = budget;
            result = modern_think(game_position, limits);
            // The node that finds the budget spent is counted, and so may its parent's quiescence.
            EXPECT_GE(result.nodes, budget);
            EXPECT_LE(result.nodes, budget + 2);
            EXPECT_TRUE(is_legal(result.best_move));
        }
    }
}

TEST(Exchange, WinsAndLossesOnOneSquare) {
    struct Case {
        const char* fen;
        bool knightmate;
        const char* move;
        int threshold;
        bool expected;
    };
    // clang-format off
    const Case cases[] = {
        {"4k3/8/8/3p4/4P3/8/8/4K3 w - -", false, "e4d5", 100, true},    // a free pawn
        {"4k3/8/2p5/3p4/4P3/8/8/4K3 w - -", false, "e4d5", 1, false},   // pawn for pawn
        {"4k3/8/2p5/3p4/8/8/8/3QK3 w - -", false, "d1d5", 0, false},    // the queen for a pawn
        {"4k3/8/2p5/3p4/4P3/8/8/3QK3 w - -", false, "d1d5", 0, false},
        {"3rk3/8/8/3p4/4P3/8/8/3RK3 w - -", false, "e4d5", 100, true},  // rook behind rook
        {"4k3/8/8/8/8/8/8/R3K2R w KQ -", false, "e1g1", 0, true},       // castling wins nothing
        // Knightmate: the royal piece defends as a knight does.
        {"8/8/3k4/8/4p3/8/8/4R1K1 w - -", true, "e1e4", 0, false},
        {"8/8/8/3k4/4p3/8/8/4R1K1 w - -", true, "e1e4", 100, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " " + c.move);
        ASSERT_TRUE(setup(c.fen, c.knightmate));
        const Move m = find_move(c.move);
        ASSERT_NE(m, 0);
        EXPECT_EQ(see_ge(game_position, m, c.threshold), c.expected);
    }
}

// Once xboard sets the time the classic search stops at 32 plies; the modern one has its own
// ceiling, and the clock decides. A depth set with sd after the clock counts for both.
TEST(ModernTime, UnderAGuiClockTheDepthIsItsOwn) {
    reset_engine();
    game_set_clock(60000);
    EXPECT_EQ(game.limits.depth, PROTOCOL_DEPTH);
    EXPECT_EQ(modern_limits(game_position, game.limits).depth, 0);
    game_set_fixed_time(5000);
    EXPECT_EQ(modern_limits(game_position, game.limits).depth, 0);
    game_set_depth(6);
    EXPECT_EQ(modern_limits(game_position, game.limits).depth, 6);
    reset_engine();
}

TEST(ModernTime, BudgetsStayWithinTheClock) {
    struct Case {
        int64_t time_left, increment;
        int moves_to_go;
    };
    const Case cases[] = {{15000, 0, 0},   {60000, 0, 0},  {10000, 100, 0}, {60000, 0, 40},
                          {60000, 0, 1},   {200, 100, 0},  {31, 0, 0},      {0, 0, 0},
                          {5000, 5000, 0}, {1000000, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.time_left) + "+" + std::to_string(c.increment) + " mtg " +
                     std::to_string(c.moves_to_go));
        int64_t soft = 0, hard = 0;
        modern_time_budget(c.time_left, c.increment, c.moves_to_go, DEFAULT_MOVE_OVERHEAD_MS, soft,
                           hard);
        EXPECT_GE(soft, 1);
        EXPECT_LE(soft, hard);
        EXPECT_LE(hard, std::max<int64_t>(c.time_left - DEFAULT_MOVE_OVERHEAD_MS, 1));
    }
}

}  // namespace

// The result names the move, its line from that move (the reply as the ponder move) and how far
// the search got, and the classic search's results are left as they were.
TEST(ModernSearch, HandsBackAResultAndLeavesTheClassicResults) {
    struct Case {
        const char* fen;
        int depth;
    };
    const Case cases[] = {
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 6},
        {"k7/8/1K6/8/8/8/8/7R w - -", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        ASSERT_TRUE(setup(c.fen));
        classic.node_count = 11;
        classic.last_score = 22;
        classic.pv_top = 3;
        classic.iteration_depth = 44;
        classic.root_ply = 55;
        const Move m = search_to_depth(c.depth);
        EXPECT_EQ(classic.node_count, 11);
        EXPECT_EQ(classic.last_score, 22);
        EXPECT_EQ(classic.pv_top, 3);
        EXPECT_EQ(classic.iteration_depth, 44);
        EXPECT_EQ(classic.root_ply, 55);
        EXPECT_TRUE(is_legal(m));
        EXPECT_EQ(result.depth, c.depth);
        EXPECT_GE(result.seldepth, c.depth);
        EXPECT_GT(result.nodes, 0u);
        ASSERT_GE(result.pv_length, 1);
        EXPECT_EQ(result.pv[0], m);
        EXPECT_EQ(result.ponder_move, result.pv_length > 1 ? result.pv[1] : 0);
        EXPECT_EQ(result.lines[0].move, m);
        EXPECT_EQ(result.lines[0].score, result.score);
        EXPECT_EQ(modern_progress().nodes, result.nodes);
        EXPECT_EQ(modern_progress().depth, c.depth + 1);
    }
    reset_engine();
}
