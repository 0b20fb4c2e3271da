// Tarvok chess engine.
// Piece-square preparation and the static evaluation.
#include "eval/eval.h"

#include <gtest/gtest.h>

#include <string>

#include "eval/pst.h"
#include "movegen/attack_map.h"
#include "position/board.h"
#include "position/hash.h"
#include "support/test_support.h"

namespace {

// One expected table entry: the value a piece would have on a square, whether or not it stands
// there. Values are signed, white positive and black negative, so black's entries are written with
// a minus.
struct Cell {
    int piece;
    const char* square;
    int value;
};

// Reads the global table as prepare_pst last left it, so the caller must set up a position and
// prepare it first. EXPECT rather than ASSERT lets one run report every wrong cell, with the piece
// letter and square.
void expect_cells(const std::vector<Cell>& cells, const std::string& what) {
    for (const Cell& c : cells) {
        EXPECT_EQ(square_value[c.piece][sq(c.square)], c.value)
            << what << ": piece " << PIECE_LETTERS[c.piece] << " on " << c.square;
    }
}

// Adds the entries for the pieces on the board. Because black's entries are already negative, a
// plain sum gives white's material and placement less black's, and mirrored pieces of equal worth
// cancel.
int pst_sum() {
    int sum = 0;
    for (int s = 0; s < 64; s++) {
        if (game_position.board[s] != EMPTY) sum += square_value[game_position.board[s]][s];
    }
    return sum;
}

}  // namespace

TEST(PrepareTables, StartPositionNormalChess) {
    ASSERT_TRUE(setup(START_FEN));
    prepare_pst(game_position);
    // The king entries show the parts: 404 on e1 is 400 plus a centre value of 4, and 502 on g1 is
    // 400 plus 2 plus the castled bonus of 100. The two rooks differ because a1 is four files from
    // the black king on e8 and h1 only three.
    expect_cells({{WHITE_KING, "e1", 404},
                  {WHITE_KING, "g1", 502},
                  {WHITE_QUEEN, "d1", 924},
                  {BLACK_QUEEN, "d8", -904},
                  {WHITE_ROOK, "a1", 524},
                  {WHITE_ROOK, "h1", 523},
                  {WHITE_KNIGHT, "b1", 317},
                  {WHITE_KNIGHT, "g1", 318},
                  {WHITE_PAWN, "d2", 95},
                  {WHITE_PAWN, "a2", 100},
                  {BLACK_PAWN, "d7", -95},
                  {BLACK_KNIGHT, "b8", -317},
                  {BLACK_KING, "g8", -502},
                  {WHITE_BISHOP, "c1", 325},
                  {BLACK_BISHOP, "f8", -325}},
                 "normal");
    // The queens alone make the difference, 924 - 904 = 20; everything else cancels.
    EXPECT_EQ(pst_sum(), 20);
}

TEST(PrepareTables, StartPositionKnightmateOpening) {
    ASSERT_TRUE(setup(START_FEN, true));
    prepare_pst(game_position);
    expect_cells({{WHITE_KING, "e1", 2004},
                  {WHITE_KING, "h3", 2030},
                  {WHITE_KING, "g3", 1990},
                  {WHITE_KING, "f4", 1970},
                  {WHITE_KING, "g1", 2102},
                  {BLACK_KING, "h7", -2030},
                  {BLACK_KING, "g7", -1970},
                  {BLACK_KING, "f6", -1970},
                  {WHITE_KNIGHT, "b1", 282},
                  {BLACK_KNIGHT, "g8", -282},
                  // Knightmate pawn table: f7 70 for white, f2 (mirror of f7) for black.
                  {WHITE_PAWN, "f7", 170},
                  {BLACK_PAWN, "f2", -170}},
                 "knightmate");
    EXPECT_EQ(pst_sum(), 20);
}

// The plies on both sides of the boundary are tested, 77 and 78, so an off-by-one in the phase
// test shows up.
TEST(PrepareTables, KnightmatePhaseEndsAtPly78) {
    struct Case {
        int ply;
        int king_e1, knight_b1, king_h3;
    };
    for (const Case c : {Case{0, 2004, 282, 2030}, Case{77, 2004, 282, 2030},
                         Case{78, 404, 327, 403}, Case{79, 404, 327, 403}}) {
        ASSERT_TRUE(setup(START_FEN, true));
        // The ply must be set between setup and prepare_pst, which chooses the tables by it.
        game_position.ply = c.ply;
        prepare_pst(game_position);
        EXPECT_EQ(square_value[WHITE_KING][sq("e1")], c.king_e1) << "ply " << c.ply;
        // After the opening the knight still ignores the enemy king in this variant: 327 is 325
        // plus 2 for b1, where normal chess gives 317.
        EXPECT_EQ(square_value[WHITE_KNIGHT][sq("b1")], c.knight_b1) << "ply " << c.ply;
        EXPECT_EQ(square_value[WHITE_KING][sq("h3")], c.king_h3) << "ply " << c.ply;
    }
    // Normal chess never uses the Knightmate tables, whatever the ply.
    ASSERT_TRUE(setup(START_FEN));
    // Ply 2 would fall in the opening phase of Knightmate, so here only the variant can keep those
    // tables out.
    game_position.ply = 2;
    prepare_pst(game_position);
    EXPECT_EQ(square_value[WHITE_KING][sq("h3")], 403);
}

TEST(PrepareTables, PawnBonusForFileWithoutEnemyPawns) {
    struct Case {
        const char* fen;
        int white_e5, black_e4;
    };
    for (const Case c : {
             Case{"4k3/4p3/8/8/8/8/4P3/4K3 w - -", 108, -108},  // both have e-pawns
             Case{"4k3/3p4/8/8/8/8/3P4/4K3 w - -", 116, -116},  // neither has one
         }) {
        ASSERT_TRUE(setup(c.fen));
        prepare_pst(game_position);
        // The e5 table value is 8. It counts once while the enemy has a pawn on the file, 100 + 8
        // = 108, and twice when there is none, 100 + 8 + 8 = 116.
        EXPECT_EQ(square_value[WHITE_PAWN][sq("e5")], c.white_e5) << c.fen;
        EXPECT_EQ(square_value[BLACK_PAWN][sq("e4")], c.black_e4) << c.fen;
    }
    // In the Knightmate opening the extra bonus still comes from the normal pawn table.
    ASSERT_TRUE(setup("4k3/3p4/8/8/8/8/3P4/4K3 w - -", true));
    prepare_pst(game_position);
    // The three terms are the pawn's base value, the Knightmate table and the open-file bonus from
    // the normal table. For black on e2 both tables are read at the mirrored square e7, giving -30
    // and 50.
    EXPECT_EQ(square_value[WHITE_PAWN][sq("f7")], 100 + 70 + 50);
    EXPECT_EQ(square_value[WHITE_PAWN][sq("g6")], 100 + 70 + 30);
    EXPECT_EQ(square_value[BLACK_PAWN][sq("e2")], -(100 - 30 + 50));
}

// A rook gains one point per file between it and the enemy king, and ranks do not count: from g8,
// g3 is 0 files away (520), a1 is 6 (526) and h8 is 1 (521).
TEST(PrepareTables, RooksAndKnightsMeasureFromTheEnemyKing) {
    ASSERT_TRUE(setup("6k1/8/8/8/8/8/8/R3K3 w - -"));
    prepare_pst(game_position);
    EXPECT_EQ(square_value[WHITE_ROOK][sq("g3")], 520);
    EXPECT_EQ(square_value[WHITE_ROOK][sq("a1")], 526);
    EXPECT_EQ(square_value[WHITE_ROOK][sq("h8")], 521);
    EXPECT_EQ(square_value[BLACK_ROOK][sq("e5")], -520);
    // White's king on e1 is four files from a5, hence 524 with black's sign.
    EXPECT_EQ(square_value[BLACK_ROOK][sq("a5")], -524);
    // Knight: centre value less the Manhattan distance to the king in normal chess only.
    EXPECT_EQ(square_value[WHITE_KNIGHT][sq("e5")], 325 + 10 - (2 + 3));
    EXPECT_EQ(square_value[BLACK_KNIGHT][sq("a8")], -325 + (4 + 7));
    ASSERT_TRUE(setup("6k1/8/8/8/8/8/8/R3K3 w - -", true));
    // Past the opening phase both variants share the centre values, so the missing distance term
    // is the only difference from the figures above.
    game_position.ply = 78;
    prepare_pst(game_position);
    EXPECT_EQ(square_value[WHITE_KNIGHT][sq("e5")], 325 + 10);
    EXPECT_EQ(square_value[BLACK_KNIGHT][sq("a8")], -325);
}

// Without a white king, black's pieces measure from a1: the rook on h5 is seven files away (527),
// and the knight on h8 loses 7 + 7 = 14.
TEST(PrepareTables, MissingWhiteKingMeasuresFromA1) {
    ASSERT_TRUE(setup("4k3/8/8/8/8/8/8/8 b - -"));
    prepare_pst(game_position);
    EXPECT_EQ(square_value[BLACK_ROOK][sq("a5")], -520);
    EXPECT_EQ(square_value[BLACK_ROOK][sq("h5")], -527);
    EXPECT_EQ(square_value[BLACK_KNIGHT][sq("h8")], -325 + 14);
    EXPECT_EQ(square_value[BLACK_KNIGHT][sq("a1")], -325);
    // The white pieces still measure from the black king on e8.
    EXPECT_EQ(square_value[WHITE_ROOK][sq("a1")], 524);
}

TEST(PrepareTables, CastledSquareBonusOnlyForKings) {
    for (bool knightmate : {false, true}) {
        ASSERT_TRUE(setup(START_FEN, knightmate));
        prepare_pst(game_position);
        // setup leaves the game in the opening phase, so the Knightmate king counts 2000 here.
        const int king_base = knightmate ? 2000 : 400;
        EXPECT_EQ(square_value[WHITE_KING][sq("g1")], king_base + 2 + 100);
        EXPECT_EQ(square_value[BLACK_KING][sq("g8")], -(king_base + 2 + 100));
        EXPECT_EQ(square_value[WHITE_KING][sq("g8")], king_base + 2);
        EXPECT_EQ(square_value[BLACK_KING][sq("g1")], -(king_base + 2));
        EXPECT_EQ(square_value[WHITE_QUEEN][sq("g1")], 922);
        EXPECT_EQ(square_value[BLACK_QUEEN][sq("g8")], -902);
        // 522 is 520 plus the two files between g1 and e8, with no castled bonus added.
        EXPECT_EQ(square_value[WHITE_ROOK][sq("g1")], 522);
    }
}

TEST(StaticEval, WhiteRelativeSums) {
    struct Case {
        const char* fen;
        int s;     // the score without its pseudo-random term
        int eval;  // with the term, which the start-up generator state gives
    };
    // White is to move in every case, so no change of sign enters these figures.
    for (const Case c : {
             Case{START_FEN, 20, 21},
             Case{"4k3/8/8/8/8/8/4P3/4K3 w - -", 49, 43},
             Case{"4k3/8/8/8/8/8/8/R3K3 w - -", 558, 552},
             Case{"4k3/p7/8/8/8/8/8/R3K3 w - -", 490, 495},
             Case{"4k3/4p3/8/8/8/4P3/3PP3/4K3 w - -", 163, 170},
         }) {
        ASSERT_TRUE(setup(c.fen));
        prepare_pst(game_position);
        EXPECT_EQ(static_eval(game_position), c.eval) << c.fen;
    }
}

TEST(StaticEval, SignFollowsTheSideToMove) {
    ASSERT_TRUE(setup("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -"));
    prepare_pst(game_position);
    const int white_view = static_eval(game_position);
    const uint32_t white_hash = position_hash(game_position);
    // The bounds are the score of 20 with a random term of at most 8 either way. With black to
    // move the same board gives -20, and so the range -28 to -12.
    EXPECT_GE(white_view, 12);
    EXPECT_LE(white_view, 28);

    ASSERT_TRUE(setup("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq -"));
    prepare_pst(game_position);
    const int black_view = static_eval(game_position);
    EXPECT_NE(position_hash(game_position), white_hash);
    EXPECT_GE(black_view, -28);
    EXPECT_LE(black_view, -12);
    EXPECT_EQ(white_view, 21);
    EXPECT_EQ(black_view, -22);  // the random term follows the key, which differs
}

TEST(StaticEval, RandomTermFollowsTheGeneratorState) {
    ASSERT_TRUE(setup("4k3/8/8/8/8/8/8/R3K3 w - -"));
    prepare_pst(game_position);
    // The score is 558 without the term, which moves it by at most 8 either way.
    const std::pair<int32_t, int> cases[] = {{1, 555},  {2, 554},         {16, 557},
                                             {17, 556}, {123456789, 552}, {2147483646, 553}};
    for (const auto& [state, eval] : cases) {
        // The position and its tables stay the same throughout, so the state set here accounts for
        // the differences between cases: 1 gives a term of -3 (555), and 123456789 gives -6 (552).
        random_state = state;
        EXPECT_EQ(static_eval(game_position), eval) << "state " << state;
    }
}
