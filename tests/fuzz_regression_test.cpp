// Tarvok chess engine.
// Inputs the fuzz targets turned up, kept as tests: each once showed a fault, or showed where the
// fuzzers' own expectations had to follow the engine.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "eval/pst.h"
#include "movegen/movegen.h"
#include "notation/move_input.h"
#include "notation/move_output.h"
#include "position/fen.h"
#include "position/invariants.h"
#include "search/search.h"
#include "support/test_support.h"
#include "ui/engine.h"

namespace {

// A search long enough to visit 2^31 nodes ran the signed node counter past its maximum, which is
// undefined; the count now wraps. The sanitizer build reports the overflow if it comes back.
TEST(FuzzRegression, NodeCountWrapsAtItsMaximum) {
    ASSERT_TRUE(setup(START_FEN));
    prepare_pst(game_position);
    classic.node_count = INT32_MAX;
    const int stand = quiesce(game_position, -32000, 32000);
    EXPECT_EQ(classic.node_count, INT32_MIN);
    prepare_pst(game_position);
    classic.node_count = INT32_MAX;
    ab_search(game_position, 2, -32000, 32000);
    EXPECT_LT(classic.node_count, 0);
    EXPECT_GT(classic.node_count, INT32_MIN + 100);
    EXPECT_EQ(game_position.move_top, 0);
    EXPECT_NE(stand, 0);
    EXPECT_EQ(position_invariant_violation(game_position, true), nullptr);
}

// A set-up that once failed half-way left this crowded board without a white king; the computer
// then plays it to the end. The fuzzer's session took a minute there under the sanitizers (the
// searches, not a loop). A failed set-up now leaves the position alone, so the board is set up.
TEST(FuzzRegression, SelfPlayOnACrowdedBoardWithoutAWhiteKing) {
    reset_engine();
    EXPECT_EQ(run("fen rnbqkbnr/pppppbnr/pppp4/8/PPPPPPPP/RNBQPBN1/8/8 w - -"), "");
    EXPECT_EQ(position_invariant_violation(game_position, true), nullptr);
    EXPECT_EQ(run("undo"), "cannot undo move\n");
    run("sd 2");
    run("nopost");
    const std::string out = run("both");
    // Without a king, white counts as attacked on a1, so having no move there is mate.
    EXPECT_TRUE(ends_with(out, "game over: 0-1\n"))
        << out.substr(out.size() > 200 ? out.size() - 200 : 0);
    EXPECT_EQ(position_invariant_violation(game_position, true), nullptr);
    while (game_position.undo_top > 0) {
        ASSERT_EQ(run("undo"), "");
        ASSERT_EQ(position_invariant_violation(game_position, true), nullptr)
            << "ply " << game_position.ply;
    }
    EXPECT_EQ(game_position.ply, 0);
}

// Where a set-up gives a side several kings, castling shares its text with another move, and the
// text is refused as ambiguous. The SAN writer does not count castling among a move's rivals, so
// the fuzzers' round trip from SAN back to the move holds only for positions that castle as in a
// game. A right without the king on its square, which let a rook "castle", is no longer set up.
TEST(FuzzRegression, CastlingThatSharesItsTextWithAnotherMove) {
    struct Case {
        const char* fen;
        const char* move;  // coordinates of the plain move
        const char* san;   // what the SAN writer prints for it
        bool ambiguous;    // the text reads as no move
    };
    for (const Case c : {
             // The black rook on e8 would "castle" to g8 beside its own move there.
             Case{"rk2r3/8/8/8/p7/8/8/8 b k - 0 1", "e8g8", "Rg8", false},
             // Three white kings: the one on e1 castles to c1 beside the d2 king's step there.
             Case{"r3k2r/p1ppqpb1/bn2pnp1/3PK3/1p2P3/Q2N3p/PPPKBPPP/R3K2R w KQkq -", "d2c1", "Kc1",
                  true},
         }) {
        SCOPED_TRACE(c.fen);
        ASSERT_TRUE(setup(c.fen));
        const Move m = find_move(c.move);
        ASSERT_NE(m, 0);
        EXPECT_EQ(capture([&] { write_move_san(m); }), c.san);
        int consumed = 0;
        EXPECT_EQ(read_move(game_position, c.san, consumed), c.ambiguous ? 0 : m);
        EXPECT_EQ(consumed, 3);
        EXPECT_EQ(position_invariant_violation(game_position, true), nullptr);
    }
}

}  // namespace
