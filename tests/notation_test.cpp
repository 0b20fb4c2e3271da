// Tarvok chess engine.
// Writing moves (coordinates, SAN, the listing), reading them, playing them, and `variant`.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "book/book.h"
#include "movegen/attack_map.h"
#include "notation/move_input.h"
#include "notation/move_output.h"
#include "position/board.h"
#include "position/hash.h"
#include "position/make_move.h"
#include "support/test_support.h"
#include "ui/engine.h"
#include "ui/prompt/move_entry.h"

namespace {

// Builds a promotion code on top of the special flag. The piece index sits above bit 12, so
// multiplying by 8192 is a shift by 13: index 0 gives the queen, 1 the rook and 3 the knight in
// the cases below. The index is not range-checked here.
Move promotion(const char* from, const char* to, int index) {
    return mv(from, to, MOVE_SPECIAL + index * 8192);
}

// The writer is handed nothing but the move, so the text depends on what game_position holds. Set
// the position up before calling this, with the move still unplayed.
std::string san(Move m) {
    return capture([&] { write_move_san(m); });
}

const char* const AFTER_E4_D5 = "rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2";
// All four rights are present and the squares between kings and rooks are empty, so both white
// castlings are legal and "O-O" has to be told apart from "O-O-O".
const char* const CASTLING = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
// The pawn on e7 has a free e8 and nothing to capture on d8 or f8. Its four promotions therefore
// share both squares and differ in the piece alone.
const char* const PROMOTING = "7k/4P3/8/8/8/8/8/K7 w - - 0 1";
// Both knights, on b1 and f3, reach d2, and so does the king on e1. A bare "Nd2" is ambiguous
// here, while "Kd2" is not.
const char* const TWO_KNIGHTS = "4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1";
const char* const PINNED_KNIGHT = "4k3/8/8/7K/8/5N2/8/1N1b4 w - - 0 1";  // f3 pinned by d1
// The pawns on c4 and e4 can both take on d5, so a pawn capture needs its origin file to be
// unique.
const char* const TWO_PAWNS = "4k3/8/8/3p4/2P1P3/8/8/4K3 w - - 0 1";

// The listing of the start position: all keys are equal, so the highest move code comes first.
const std::string START_LISTING =
    "moves are:\n"
    "h2h4\nh2h3\ng2g4\ng2g3\ng1h3\ng1f3\nf2f4\nf2f3\ne2e4\ne2e3\n"
    "d2d4\nd2d3\nc2c4\nc2c3\nb2b4\nb2b3\nb1c3\nb1a3\na2a4\na2a3\n"
    "20 moves\n";

}  // namespace

// ---------------------------------------------------------------------------------------------
// Writing moves

TEST(MoveOutput, Squares) {
    // Squares are numbered file * 8 + rank, both counted from 0, so consecutive numbers run up a
    // file. 36 is file 4 and rank 4, which is e5; a reader assuming rank-major order would still
    // get a1, h8 and e5 right, as all three lie on the diagonal.
    EXPECT_EQ(capture([] { write_square(0); }), "a1");
    EXPECT_EQ(capture([] { write_square(36); }), "e5");
    EXPECT_EQ(capture([] { write_square(63); }), "h8");
}

// Each case writes one legal move in both notations. The disambiguation rows follow an order of
// preference: the origin file if it settles the matter, else the rank, else both. With queens on
// a1, a5 and e1 all reaching e5, the e1 queen needs just its file, the a5 queen its rank, and the
// a1 queen shares a file with one rival and a rank with the other, so it becomes "Qa1e5".
TEST(MoveOutput, CoordinateAndSan) {
    struct Case {
        const char* fen;
        bool knightmate;
        Move move;
        const char* coordinate;
        const char* san;
    };
    // clang-format off
    const Case cases[] = {
        {START_FEN, false, mv("g1", "f3"), "g1f3", "Nf3"},
        {"4k3/8/8/8/3p4/8/4P3/4K3 w - - 0 1", false, mv("e2", "e4", MOVE_SPECIAL), "e2e4", "e4"},  // flagged
        // Promotions, stepping and capturing; the black king on h6 is not checked by any of them.
        {"3r4/4P3/7k/8/8/8/8/K7 w - - 0 1", false, promotion("e7", "e8", 3), "e7e8=N", "e8=N"},
        {"3r4/4P3/7k/8/8/8/8/K7 w - - 0 1", false, promotion("e7", "e8", 1), "e7e8=R", "e8=R"},
        {"3r4/4P3/7k/8/8/8/8/K7 w - - 0 1", false, promotion("e7", "d8", 0), "e7d8=Q", "exd8=Q"},
        {"3r4/4P3/8/7k/8/8/8/K7 w - - 0 1", false, promotion("e7", "e8", 0), "e7e8=Q", "e8=Q+"},
        {"k7/8/8/8/8/8/3p4/7K b - - 0 1", false, promotion("d2", "d1", 1), "d2d1=R", "d1=R+"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", false, mv("e5", "d6", MOVE_SPECIAL), "e5d6", "exd6"},
        // Disambiguation.
        {TWO_KNIGHTS, false, mv("b1", "d2"), "b1d2", "Nbd2"},
        {TWO_KNIGHTS, false, mv("f3", "d2"), "f3d2", "Nfd2"},
        {"4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", false, mv("a1", "a3"), "a1a3", "R1a3"},
        {"4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", false, mv("a5", "a3"), "a5a3", "R5a3"},
        {"6k1/8/8/Q7/8/8/8/Q3Q2K w - - 0 1", false, mv("a1", "e5"), "a1e5", "Qa1e5"},
        {"6k1/8/8/Q7/8/8/8/Q3Q2K w - - 0 1", false, mv("a5", "e5"), "a5e5", "Q5e5"},
        {"6k1/8/8/Q7/8/8/8/Q3Q2K w - - 0 1", false, mv("e1", "e5"), "e1e5", "Qee5"},
        {PINNED_KNIGHT, false, mv("b1", "d2"), "b1d2", "Nd2"},
        // Castling and check marks.
        {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", false, CASTLE_WHITE_KINGSIDE, "e1g1", "O-O"},
        {"r3k3/8/8/8/8/8/8/4K3 b q - 0 1", false, CASTLE_BLACK_QUEENSIDE, "e8c8", "O-O-O"},
        {"5k2/8/8/8/8/8/8/4K2R w K - 0 1", false, CASTLE_WHITE_KINGSIDE, "e1g1", "O-O+"},
        {"r5k1/8/8/8/8/8/8/R3K3 w - - 0 1", false, mv("a1", "a8"), "a1a8", "Rxa8+"},
        {"6k1/5ppp/8/8/8/8/8/R3K3 w - - 0 1", false, mv("a1", "a8"), "a1a8", "Ra8#"},
        {"k7/8/2Q5/8/8/8/8/7K w - - 0 1", false, mv("c6", "c7"), "c6c7", "Qc7"},  // stalemate: no mark
        // Knightmate: the royal piece is K, the stepping piece N.
        {START_FEN, true, mv("e1", "d3"), "e1d3", "Kd3"},
        {"4k3/8/8/8/8/8/8/1N2K3 w - - 0 1", true, mv("b1", "c2"), "b1c2", "Nc2"},
        {"4k3/8/8/8/8/8/6P1/4K2R w K - 0 1", true, CASTLE_WHITE_KINGSIDE, "e1g1", "O-O"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " " + c.coordinate);
        ASSERT_TRUE(setup(c.fen, c.knightmate));
        // Compares the whole move code, flag and promotion bits included, with the legal move of
        // that text. A case with a wrong flag stops here instead of testing the writers on a move
        // the generator would not produce.
        ASSERT_EQ(find_move(c.coordinate), c.move) << "not a legal move here";
        const PositionSnapshot before = take_snapshot(game_position);
        EXPECT_EQ(coord(c.move), c.coordinate);
        EXPECT_EQ(san(c.move), c.san);
        // Finding rivals and check marks must leave no trace, because the writers are used on a
        // game in progress.
        EXPECT_EQ(take_snapshot(game_position), before);
        // The side letter is the character after the first blank of the FEN. Black to move starts
        // at ply 1 and white at ply 0, and writing must not shift that.
        EXPECT_EQ(game_position.ply, c.fen[strcspn(c.fen, " ") + 1] == 'b' ? 1 : 0);
        // Both stacks start empty after the set-up, so anything above 0 would be moves or undo
        // records left behind by the writers.
        EXPECT_EQ(game_position.move_top, 0);
        EXPECT_EQ(game_position.undo_top, 0);
    }
}

// Pins the listing byte for byte, order included, first through a direct call and then through the
// prompt.
TEST(MoveListing, StartPositionExactly) {
    reset_engine();
    EXPECT_EQ(capture([] { list_moves("ls"); }), START_LISTING);
    EXPECT_EQ(game_position.move_top, 0);
    // Words after the command are ignored, so "list all of them" prints the same as "ls". The last
    // prompt is the one that "quit" answers, with no text following it.
    EXPECT_EQ(run_engine("ls\nlist all of them\nquit\n"),
              BANNER + PROMPT + START_LISTING + PROMPT + START_LISTING + PROMPT);
}

TEST(MoveListing, CountsOneAndNone) {
    // The king on a1 can only take the rook.
    ASSERT_TRUE(setup("k7/8/8/8/8/8/1r6/K7 w - - 0 1"));
    // The count line switches to the singular for exactly one move; zero takes the plural, as the
    // two cases below show.
    EXPECT_EQ(capture([] { list_moves("ls"); }), "moves are:\na1b2\n1 move\n");
    // Mate and stalemate.
    ASSERT_TRUE(setup("k7/1Q6/1K6/8/8/8/8/8 b - - 0 1"));
    // An empty list still prints its heading and count. Mate here and stalemate below give the
    // same text, so the listing does not tell them apart.
    EXPECT_EQ(capture([] { list_moves("ls"); }), "moves are:\n0 moves\n");
    ASSERT_TRUE(setup("k7/8/1Q6/8/8/8/8/7K b - - 0 1"));
    EXPECT_EQ(capture([] { list_moves("list"); }), "moves are:\n0 moves\n");
}

// ---------------------------------------------------------------------------------------------
// Reading moves

namespace {

struct ReadCase {
    const char* fen;
    bool knightmate;
    const char* text;
    const char* expected;  // coordinate text of the move read, "" for none
    // Characters taken from the start of the text, counting leading blanks and trailing marks. It
    // is checked for rejected texts too: "e2e5" yields no move yet consumes 4.
    int consumed;
};

// Shared driver for the accepted and rejected tables. It sets up each position afresh, reads one
// text, and checks the move, the consumed count and that reading changed nothing.
void check_reads(const ReadCase* cases, size_t n) {
    for (size_t i = 0; i < n; i++) {
        const ReadCase& c = cases[i];
        SCOPED_TRACE(std::string(c.fen) + (c.knightmate ? " knightmate" : "") + ": \"" + c.text +
                     "\"");
        ASSERT_TRUE(setup(c.fen, c.knightmate));
        const PositionSnapshot before = take_snapshot(game_position);
        // Starts at a value that no case expects, so read_move has to set the count itself even
        // when it finds no move.
        int consumed = -1;
        const Move m = read_move(game_position, c.text, consumed);
        EXPECT_EQ(m == 0 ? std::string() : coord(m), c.expected);
        // The coordinate text does not show the special flag, so a found move is also compared as
        // a whole code with the legal move of that name.
        if (*c.expected) {
            EXPECT_EQ(m, find_move(c.expected));
        }
        EXPECT_EQ(consumed, c.consumed);
        EXPECT_EQ(take_snapshot(game_position), before);
        // Reading matches the text against moves of the position; whatever is put on the stacks
        // meanwhile has to be gone again on return, with or without a match.
        EXPECT_EQ(game_position.move_top, 0);
        EXPECT_EQ(game_position.undo_top, 0);
    }
}

}  // namespace

// Forms that must lead to exactly one move. Trailing check and comment marks are swallowed in any
// order up to the next blank: "e4#!?+ e5" consumes 2 characters for the square and 4 marks, 6 in
// all. A promotion suffix on a move that does not promote is consumed and otherwise ignored, as in
// "e2e4=Q".
TEST(ReadMove, AcceptedForms) {
    const ReadCase cases[] = {
        {START_FEN, false, "e4", "e2e4", 2},
        {START_FEN, false, "e2e4", "e2e4", 4},
        {START_FEN, false, "e2-e4", "e2e4", 5},
        {START_FEN, false, "e2xe4", "e2e4", 5},  // "x" does not demand a capture
        {START_FEN, false, "Nf3", "g1f3", 3},
        {START_FEN, false, "Ng1f3", "g1f3", 5},
        {START_FEN, false, "N1f3", "g1f3", 4},
        {START_FEN, false, "Ngf3", "g1f3", 4},
        {START_FEN, false, "g1f3", "g1f3", 4},
        {START_FEN, false, "f3", "f2f3", 2},  // pawn priority over Ng1-f3
        {START_FEN, false, "Pe4", "e2e4", 3},
        {START_FEN, false, "e2e4q", "e2e4", 5},
        {START_FEN, false, "e2e4=Q", "e2e4", 6},
        {START_FEN, false, "\t e4", "e2e4", 4},
        {START_FEN, false, "e4+", "e2e4", 3},
        {START_FEN, false, "Nf3!?", "g1f3", 5},
        {START_FEN, false, "e4#!?+ e5", "e2e4", 6},
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", false, "Nc6", "b8c6", 3},
        {AFTER_E4_D5, false, "exd5", "e4d5", 4},
        {AFTER_E4_D5, false, "ed5", "e4d5", 3},
        {AFTER_E4_D5, false, "exd5?!", "e4d5", 6},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", false, "exd6", "e5d6", 4},
        {CASTLING, false, "O-O", "e1g1", 3},
        {CASTLING, false, "0-0", "e1g1", 3},
        {CASTLING, false, "o-o", "e1g1", 3},
        {CASTLING, false, "O-O-O", "e1c1", 5},
        {CASTLING, false, "0-0-0", "e1c1", 5},
        {CASTLING, false, "o-o-o", "e1c1", 5},
        {CASTLING, false, "e1g1", "e1g1", 4},
        {CASTLING, false, "e1c1", "e1c1", 4},
        {CASTLING, false, "O-O+", "e1g1", 4},
        {CASTLING, false, "O-O-O!", "e1c1", 6},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", false, "O-O", "e8g8", 3},
        {PROMOTING, false, "e7e8q", "e7e8=Q", 5},
        {PROMOTING, false, "e7e8=Q", "e7e8=Q", 6},
        {PROMOTING, false, "e8=Q", "e7e8=Q", 4},
        {PROMOTING, false, "e8Q", "e7e8=Q", 3},
        {PROMOTING, false, "e8q", "e7e8=Q", 3},
        {PROMOTING, false, "e8=Q+", "e7e8=Q", 5},
        {PROMOTING, false, "e7e8b", "e7e8=B", 5},
        {PROMOTING, false, "e8=b", "e7e8=B", 4},
        {PROMOTING, false, "e8B", "e7e8=B", 3},
        {PROMOTING, false, "e8=N", "e7e8=N", 4},
        // A lower-case letter right after a square is a file: e8b is origin e8, destination b-file.
        {"4R3/8/7k/8/8/8/8/K7 w - - 0 1", false, "e8b", "e8b8", 3},
        {TWO_KNIGHTS, false, "Nbd2", "b1d2", 4},
        {TWO_KNIGHTS, false, "N1d2", "b1d2", 4},
        {TWO_KNIGHTS, false, "Nfd2", "f3d2", 4},
        {TWO_KNIGHTS, false, "Kd2", "e1d2", 3},
        {PINNED_KNIGHT, false, "Nd2", "b1d2", 3},  // the pinned rival does not count
        {TWO_PAWNS, false, "cxd5", "c4d5", 4},
        {TWO_PAWNS, false, "cd5", "c4d5", 3},
        {"4k3/8/8/8/8/1P6/8/N3K3 w - - 0 1", false, "N", "a1c2", 1},  // the only knight move
        // Knightmate: castling is found when the royal piece has no jump to the g-file.
        {"4k3/8/8/8/8/8/6P1/4K2R w K - 0 1", true, "O-O", "e1g1", 3},
        {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", true, "e1g1", "e1g1", 4},
        {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", true, "Kg2", "e1g2", 3},
    };
    check_reads(cases, std::size(cases));
}

// A text is rejected when no legal move fits it or when more than one does; the reader never picks
// among equals. The consumed count still tells how far parsing got: "Z" starts no known form and
// consumes 0, while "nf3" stops after its first letter.
TEST(ReadMove, RejectedForms) {
    const ReadCase cases[] = {
        {PROMOTING, false, "e8", "", 2},  // all four promotions match
        {PROMOTING, false, "e7e8", "", 4},
        {PROMOTING, false, "e8b", "", 3},  // origin e8 holds nothing
        {PROMOTING, false, "e8=", "", 3},  // the "=" is consumed without a letter
        {START_FEN, false, "nf3", "", 1},  // n is a promotion letter, not a knight
        {START_FEN, false, "N", "", 1},    // four knight moves
        {START_FEN, false, "e5", "", 2},
        {START_FEN, false, "e2e5", "", 4},
        {START_FEN, false, "Ke2", "", 3},
        {START_FEN, false, "O-O", "", 3},
        {START_FEN, false, "+", "", 1},
        {START_FEN, false, "x", "", 1},
        {START_FEN, false, "   ", "", 3},
        {START_FEN, false, "", "", 0},
        {START_FEN, false, "Z", "", 0},
        {TWO_KNIGHTS, false, "Nd2", "", 3},
        {TWO_KNIGHTS, false, "d2", "", 2},  // two knights and the king, no pawn
        {"4k3/8/8/8/8/8/8/R3K2R w K - 0 1", false, "O-O-O", "", 5},  // never read as O-O
        {TWO_PAWNS, false, "d5", "", 2},
        // Knightmate: castling and the royal jump e1-g2 both match O-O.
        {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", true, "O-O", "", 3},
    };
    check_reads(cases, std::size(cases));
}

// The count is what lets a caller step through several moves in one string. For "  e4 e5" the
// first read takes two blanks and "e4", 4 characters, and the second takes " e5", which is 3.
TEST(ReadMove, ConsumedCountsWalkALineOfMoves) {
    struct Case {
        const char* text;
        int first, second;  // consumed by e2-e4, then by e7-e5 read from where the first stopped
    };
    for (const Case& c : {Case{"  e4 e5", 4, 3}, Case{"e2e4e7e5", 4, 4}, Case{"e4! e5?", 3, 4}}) {
        SCOPED_TRACE(c.text);
        reset_engine();
        int consumed = -1;
        const Move first = read_move(game_position, c.text, consumed);
        EXPECT_EQ(coord(first), "e2e4");
        // Fatal on mismatch, because the second read starts at this offset and would otherwise
        // begin in the wrong place.
        ASSERT_EQ(consumed, c.first);
        // Black's reply is legal only once white's move is on the board.
        apply_move(game_position, first);
        // The text pointer is computed from the old count before the call; read_move then
        // overwrites consumed with a count relative to that new start, not to the whole line.
        const Move second = read_move(game_position, c.text + consumed, consumed);
        EXPECT_EQ(coord(second), "e7e5");
        EXPECT_EQ(consumed, c.second);
    }
}

// ---------------------------------------------------------------------------------------------
// Move entry at the prompt

TEST(MoveEntry, PlaysTheMoveAndRecordsItsHash) {
    reset_engine();
    // A move that is played prints nothing; output appears for failures, as the next test shows.
    EXPECT_EQ(capture([] { move_entry("e4"); }), "");
    EXPECT_EQ(game_position.ply, 1);
    EXPECT_EQ(game_position.board[sq("e4")], WHITE_PAWN);
    EXPECT_EQ(game_position.board[sq("e2")], EMPTY);
    // The history is indexed by ply, so after the first move the current position belongs in entry
    // 1. A missing entry would leave a gap for anything that looks for repeated positions.
    EXPECT_EQ(game_position.hash_history[1], position_hash(game_position));
    // The rest of the line is not looked at.
    EXPECT_EQ(capture([] { move_entry("e5 is my answer"); }), "");
    EXPECT_EQ(game_position.ply, 2);
    EXPECT_EQ(game_position.board[sq("e5")], BLACK_PAWN);
    EXPECT_EQ(game_position.hash_history[2], position_hash(game_position));
}

// The message must quote the line as typed, including words after the move such as "foo", and must
// be the same for illegal, ambiguous and unreadable input.
TEST(MoveEntry, ReportsTheWholeLineOfAnUnplayableMove) {
    struct Case {
        const char* fen;
        const char* line;
    };
    const Case cases[] = {
        {START_FEN, "e5"},
        {START_FEN, "e2e5 foo"},
        {START_FEN, "castle"},
        {TWO_KNIGHTS, "Nd2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_TRUE(setup(c.fen));
        const PositionSnapshot before = take_snapshot(game_position);
        EXPECT_EQ(capture([&] { move_entry(c.line); }),
                  std::string("no such move or command: ") + c.line + "\n");
        // A refused line must not leave a half-played move, a ply step or an undo segment behind.
        EXPECT_EQ(take_snapshot(game_position), before);
        EXPECT_EQ(game_position.ply, 0);
        EXPECT_EQ(game_position.undo_top, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// variant

TEST(Variant, KeepsThePositionAndDropsANormalChessBook) {
    reset_engine();
    capture([] { move_entry("e4"); });
    const PositionSnapshot before = take_snapshot(game_position);
    // Pretends that a book with five entries is loaded; the count alone is enough to see whether
    // the switch discards it.
    opening_book.count = 5;
    capture([] { cmd_variant("variant knightmate"); });
    // Switching variant in mid-game keeps pieces, rights and ply. What changes is how the pieces
    // move from then on.
    EXPECT_EQ(take_snapshot(game_position), before);
    EXPECT_EQ(game_position.ply, 1);
    EXPECT_EQ(opening_book.count, 0);
}

// In Knightmate the start position has 16 pawn moves plus the two jumps e1-d3 and e1-f3 of the
// royal piece. The pieces on b1 and g1 step one square and are hemmed in, so the total is 18.
TEST(Variant, KnightmateRulesFromTheNextListing) {
    const std::string knightmate_listing =
        "moves are:\n"
        "h2h4\nh2h3\ng2g4\ng2g3\nf2f4\nf2f3\ne2e4\ne2e3\ne1f3\ne1d3\n"
        "d2d4\nd2d3\nc2c4\nc2c3\nb2b4\nb2b3\na2a4\na2a3\n"
        "18 moves\n";
    // The name must match exactly: the carriage return in "normal\r" makes it unknown, and the
    // listing that follows proves that the rejected command left Knightmate in force.
    EXPECT_EQ(
        run_engine("variant knightmate\nls\nvariant normal\r\nls\nvariant normal\nls\nquit\n"),
        BANNER + PROMPT + "[variant = knightmate]\n" + PROMPT + knightmate_listing + PROMPT +
            "unknown variant\n" + PROMPT + knightmate_listing + PROMPT + "[variant = normal]\n" +
            PROMPT + START_LISTING + PROMPT);
}
