// Tarvok chess engine.
// The position: random generator and keys, hashing, FEN set-up, and make/unmake with the undo log.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "movegen/attack_map.h"
#include "movegen/movegen.h"
#include "position/board.h"
#include "position/fen.h"
#include "position/hash.h"
#include "position/invariants.h"
#include "position/make_move.h"
#include "support/test_support.h"

namespace {

// The 64 squares as text, rank 8 first, '-' for empty, ranks separated by '/'.
std::string placement() {
    // Reads the global board, where a square is file * 8 + rank. Rank 8 comes first, so the text
    // starts with cell 7 (a8) and ends with cell 56 (h1), and can be compared with a FEN placement
    // by eye.
    std::string text;
    for (int rank = 7; rank >= 0; rank--) {
        for (int file = 0; file < 8; file++)
            text += PIECE_LETTERS[game_position.board[file * 8 + rank]];
        // Seven separators for eight ranks: none follows rank 1.
        if (rank > 0) text += '/';
    }
    return text;
}

// The log from the given index up to its current top, widened to int so that the bytes compare and
// print as numbers. The index must not lie above undo_top. Passing the top saved before a move
// yields just that move's segment.
std::vector<int> log_bytes(int from) {
    return std::vector<int>(game_position.undo_log + from,
                            game_position.undo_log + game_position.undo_top);
}

const std::string START_PLACEMENT =
    "rnbqkbnr/pppppppp/--------/--------/--------/--------/PPPPPPPP/RNBQKBNR";
const std::string EMPTY_PLACEMENT =
    "--------/--------/--------/--------/--------/--------/--------/--------";
// The same placement in FEN spelling, with digits for empty runs. Tests append a side letter,
// rights and so on to it, whereas START_PLACEMENT is the form that placement() returns.
const std::string START_BOARD = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR";

// A move code is from * 64 + to: e2 is 4 * 8 + 1 = 33 and e4 is 4 * 8 + 3 = 35. This one lacks the
// special flag, so playing it sets no en-passant cell.
constexpr Move E2E4 = 33 * 64 + 35;

// Minimal-standard generator in 64-bit arithmetic, independent of the engine's Schrage form.
struct ReferenceRandom {
    int64_t state = 1;
    // The product stays below 2^46, far inside 64 bits, so no splitting is needed. In 32 bits it
    // would overflow.
    int64_t next() { return state = state * 16807 % 2147483647; }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Random generator and keys

TEST(Random, FirstResultFromStateOne) {
    // The function returns the new state itself, so result and state agree after each step.
    random_state = 1;
    EXPECT_EQ(next_random(), 16807);
    EXPECT_EQ(random_state, 16807);
}

TEST(Random, MinimalStandardCheckValueAfterTenThousandSteps) {
    random_state = 1;
    int32_t last = 0;
    // One wrong step changes all that follow, so checking the ten-thousandth result covers the
    // whole chain.
    for (int i = 0; i < 10000; i++) last = next_random();
    EXPECT_EQ(last, 1043618065);
}

TEST(Random, SchrageStepsNearTheSplitPointAndTheTop) {
    // States where 16807 * lo - 2836 * hi is zero-lo or negative exercise the wrap-around.
    // clang-format off
    const struct { int32_t state, next; } cases[] = {
        {127773, 2147480811}, {127772, 2147464004}, {44488, 747709816}, {2147483646, 2147466840},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The state is split as hi * 127773 + lo. For 127773 that is hi 1 and lo 0, giving -2836,
        // and adding 2147483647 yields 2147480811. For 127772 hi is still 0 and the product
        // 2147464004 is used unwrapped.
        random_state = c.state;
        EXPECT_EQ(next_random(), c.next) << "from " << c.state;
    }
}

// The keys depend on the start state, on the order pieces then squares, and on the byte order
// within a key. Changing any of these changes the hash of the same position.
TEST(Keys, DrawnBytewiseFromTheFixedStartState) {
    reset_engine();  // generator at 1, then init_tables
    // White king on a1: the low bytes of 16807, 282475249, 1622650073, 984943658.
    EXPECT_EQ(zobrist_key[1][0], 0x2AD9F1A7u);
    EXPECT_EQ(zobrist_key[12][63], 0xB78715E9u);  // the last four of the 3072 bytes
    // 12 pieces times 64 squares times 4 bytes make 3072 draws. A further draw in the table set-up
    // would move this end state.
    EXPECT_EQ(random_state, 1445244855);          // left at the 3072nd result

    ReferenceRandom ref;
    for (int p = 1; p <= 12; p++) {
        for (int s = 0; s < 64; s++) {
            uint32_t key = 0;
            // One generator step per byte, lowest byte first, keeping just the low 8 bits of each
            // result. The reference starts at state 1 as the engine does, so the two run in step.
            for (int k = 0; k < 4; k++) key |= uint32_t(ref.next() & 0xFF) << (8 * k);
            ASSERT_EQ(zobrist_key[p][s], key) << "piece " << p << " square " << s;
        }
    }
}

TEST(Keys, SecondInitFromSameStateGivesSameKeys) {
    reset_engine();
    const uint32_t first = zobrist_key[7][39];
    // Without a reset the second fill starts at draw 3073, so the keys come out different. Hashes
    // made before such a call would no longer match the table.
    init_tables(game_position);  // continues from the generator's present state
    EXPECT_NE(zobrist_key[7][39], first);
    reset_engine();
    EXPECT_EQ(zobrist_key[7][39], first);
}

// ---------------------------------------------------------------------------------------------
// Constant tables

TEST(Tables, StepMasksAgreeWithOffsets) {
    reset_engine();
    // A mask holds one bit per direction for each square. The offset tables are indexed by the bit
    // value itself, 1 to 128, which is why they have 129 entries.
    const IndexedTable<uint8_t, 64>* masks[2] = {&king_step_mask, &knight_jump_mask};
    const IndexedTable<int8_t, 129>* offsets[2] = {&king_step_offset, &knight_jump_offset};
    for (int kind = 0; kind < 2; kind++) {
        for (int s = 0; s < 64; s++) {
            for (int bit = 1; bit < 256; bit <<= 1) {
                // The offsets are signed bytes: leftward steps are negative, down to -17 for the
                // knight.
                const int o = static_cast<int8_t>((*offsets[kind])[bit]);
                // Offset = 8 * file delta + rank delta with the rank delta in -2..2.
                const int df = (o + (o >= 0 ? 3 : -3)) / 8, dr = o - 8 * df;
                // Rounding by 3 before the division recovers the file step even if the rank step
                // has the other sign. For -6 it gives (-6 - 3) / 8 = -1 and a rank step of 2; for
                // -17 it gives -20 / 8 = -2 and a rank step of -1.
                ASSERT_LE(std::abs(dr), 2);
                const int f = s / 8 + df, r = s % 8 + dr;
                const bool on_board = f >= 0 && f < 8 && r >= 0 && r < 8;
                // A direction bit must be set exactly when its target is on the board. Testing the
                // offset alone would let a step off the top of one file land at the bottom of the
                // next.
                EXPECT_EQ(((*masks[kind])[s] & bit) != 0, on_board)
                    << "kind " << kind << " square " << s << " bit " << bit;
                // A king step has its larger component equal to 1. A knight jump has components 1
                // and 2 in either order, so their product is 2.
                const int expected_shape = kind == 0 ? 1 : 2;
                EXPECT_EQ(
                    kind == 0 ? std::max(std::abs(df), std::abs(dr)) : std::abs(df) * std::abs(dr),
                    expected_shape);
            }
        }
    }
    // From the corner a1 the king has three steps (bits 1, 2 and 4) and the knight two jumps (bits
    // 2 and 4). From e4, square 35, all eight directions stay on the board.
    EXPECT_EQ(king_step_mask[0], 7);
    EXPECT_EQ(knight_jump_mask[0], 6);
    EXPECT_EQ(king_step_mask[63], 112);
    EXPECT_EQ(knight_jump_mask[63], 144);
    EXPECT_EQ(king_step_mask[35], 255);
    EXPECT_EQ(knight_jump_mask[35], 255);
    // These pin which bit means which direction: king bit 1 goes one rank up, and bit 128 one file
    // left and one rank up, -8 + 1 = -7. Mask and offset tables must change together.
    EXPECT_EQ(king_step_offset[1], 1);
    EXPECT_EQ(king_step_offset[128], -7);
    EXPECT_EQ(knight_jump_offset[1], -6);
    EXPECT_EQ(knight_jump_offset[128], -17);
}

TEST(Tables, CastlingMasksAndValues) {
    reset_engine();
    for (int s = 0; s < 64; s++) {
        // Each square lists the rights that end when a piece leaves it or is taken on it: 1 and 2
        // for white's kingside and queenside, 4 and 8 for black's. The rook squares carry one bit,
        // and the king squares both of their side: e1 has 3 and e8 has 12.
        int expected = 0;
        if (s == 0) expected = 2;
        if (s == 32) expected = 3;
        if (s == 56) expected = 1;
        if (s == 7) expected = 8;
        if (s == 39) expected = 12;
        if (s == 63) expected = 4;
        EXPECT_EQ(castling_mask[s], expected) << "square " << s;
    }
    EXPECT_EQ(piece_value[WHITE_KING], 0);
    EXPECT_EQ(piece_value[BLACK_KING], 0);
    // Values are whole multiples of 512, leaving the low nine bits zero. The queen's 4608 is nine
    // pawns of 512. Entry 0 is the empty square.
    for (int p = 0; p < 13; p++) EXPECT_EQ(piece_value[p] % 512, 0);
    EXPECT_EQ(piece_value[BLACK_QUEEN], 4608);
    EXPECT_EQ(piece_value[WHITE_PAWN], 512);

    // clang-format off
    const struct { Move m; int from, to; } castles[] = {
        {CASTLE_WHITE_KINGSIDE, 32, 48}, {CASTLE_WHITE_QUEENSIDE, 32, 16},
        {CASTLE_BLACK_KINGSIDE, 39, 55}, {CASTLE_BLACK_QUEENSIDE, 39, 23},
    };
    // clang-format on
    for (const auto& c : castles) {
        // Castling is coded as the king's move, e1 to g1 being 32 to 48, and the rook's part is
        // implied. The flag is what separates it from an ordinary king move, and the promotion
        // bits must stay zero.
        EXPECT_EQ(move_from(c.m), c.from);
        EXPECT_EQ(move_to(c.m), c.to);
        EXPECT_TRUE(move_is_special(c.m));
        EXPECT_EQ(move_promotion(c.m), 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Hashing

TEST(Hash, EmptyBoardIsTheSideBitAlone) {
    // Set-up accepts a board without kings, which lets the hash of nothing but the side to move be
    // seen.
    ASSERT_TRUE(setup("8/8/8/8/8/8/8/8 w - -"));
    EXPECT_EQ(position_hash(game_position), 1u);
    // The side to move comes from the parity of ply: even means white, which contributes the 1,
    // and odd means black, which contributes 0.
    game_position.ply = 1;
    EXPECT_EQ(position_hash(game_position), 0u);
}

TEST(Hash, LonePiecesHashToTheirKeys) {
    ASSERT_TRUE(setup("8/8/8/8/8/8/8/K7 w - -"));
    // White to move flips bit 0 of the lone king's key. In the second case black is to move, so
    // the pawn's key appears unchanged.
    EXPECT_EQ(position_hash(game_position), 0x2AD9F1A7u ^ 1u);
    ASSERT_TRUE(setup("7p/8/8/8/8/8/8/8 b - -"));
    EXPECT_EQ(position_hash(game_position), 0xB78715E9u);
}

TEST(Hash, SideToMoveChangesBitZeroOnly) {
    ASSERT_TRUE(setup(START_FEN));
    const uint32_t white = position_hash(game_position);
    ASSERT_TRUE(setup((START_BOARD + " b KQkq -").c_str()));
    EXPECT_EQ(position_hash(game_position) ^ white, 1u);
}

// The hash covers pieces and side to move. Rights, en-passant cell and last irreversible ply live
// in board cells behind the 64 squares and must stay out of it, so two positions that differ just
// in those cells hash alike.
TEST(Hash, IgnoresCastlingEnPassantAndLastIrreversible) {
    ASSERT_TRUE(setup(START_FEN));
    const uint32_t h = position_hash(game_position);
    game_position.board[CELL_CASTLING] = 0;
    EXPECT_EQ(position_hash(game_position), h);
    game_position.board[CELL_EN_PASSANT] = 36;
    EXPECT_EQ(position_hash(game_position), h);
    game_position.board[CELL_LAST_IRREVERSIBLE] = 77;
    EXPECT_EQ(position_hash(game_position), h);
    game_position.board[CELL_CASTLING] = 15;
    EXPECT_EQ(position_hash(game_position), h);
}

TEST(Hash, KnightsThereAndBackGiveTheStartHash) {
    ASSERT_TRUE(setup(START_FEN));
    const uint32_t start = position_hash(game_position);
    // Setting up a position files its hash at the starting ply, so a later return to it can be
    // recognised.
    EXPECT_EQ(game_position.hash_history[0], start);
    // Nf3 Nf6 Ng1 Ng8
    const Move moves[] = {48 * 64 + 42, 55 * 64 + 45, 42 * 64 + 48, 45 * 64 + 55};
    for (Move m : moves) {
        // The first pass still stands on the start position, so it is exempt. The three positions
        // in between have to hash differently from it.
        EXPECT_TRUE(game_position.ply == 0 || position_hash(game_position) != start);
        apply_move(game_position, m);
    }
    // The last move brought the start position back with white to move.
    EXPECT_EQ(game_position.ply, 4);
    EXPECT_EQ(position_hash(game_position), start);
}

TEST(Hash, ResetStacksStartsAFreshHistoryAtTheCurrentPosition) {
    ASSERT_TRUE(setup(START_FEN));
    apply_move(game_position, E2E4);
    apply_move(game_position, 30 * 64 + 28);  // d7d5
    // A made-up top, so that the reset has something to clear on the move stack as well as in the
    // undo log.
    game_position.move_top = 3;
    const PositionSnapshot before = take_snapshot(game_position);
    reset_stacks(game_position);
    EXPECT_EQ(game_position.undo_top, 0);
    EXPECT_EQ(game_position.move_top, 0);
    // The ply is kept, so the fresh history begins at index 2 and not at 0. Clearing the ply as
    // well would file the hash under the wrong entry and could change the side to move.
    EXPECT_EQ(game_position.hash_history[2], position_hash(game_position));
    EXPECT_EQ(game_position.ply, 2);
    // Compares the board part alone: the snapshot also records undo_top, which the reset has just
    // set to zero.
    EXPECT_TRUE(same_board(take_snapshot(game_position), before));
}

// ---------------------------------------------------------------------------------------------
// FEN set-up

TEST(Fen, StartPositionCells) {
    // Piece codes run king 1, queen 2, rook 3, bishop 4, knight 5, pawn 6 for white, and the same
    // plus 6 for black. So a1 holds 3, e8 holds 7 and a7 holds 12.
    ASSERT_TRUE(setup(START_FEN));
    // clang-format off
    const struct { int cell, value; } cells[] = {
        {0, 3},  {1, 6},  {6, 12}, {7, 9},  {24, 2}, {32, 1}, {39, 7}, {63, 9},
        {CELL_CASTLING, 15}, {CELL_EN_PASSANT, 0}, {CELL_LAST_IRREVERSIBLE, 0},
    };
    // clang-format on
    for (const auto& c : cells)
        EXPECT_EQ(game_position.board[c.cell], c.value) << "cell " << c.cell;
    EXPECT_EQ(placement(), START_PLACEMENT);
    EXPECT_EQ(game_position.ply, 0);
}

// One accepted text and what the set-up should make of it. The rights use the bits 1, 2, 4 and 8
// for K, Q, k and q, so "Kq" reads as 1 + 8 = 9.
struct FenReading {
    std::string text;
    std::string placement;
    int ply, castling, en_passant;
};

// Reading is lenient after the placement. The en-passant cell is worked out from a file letter and
// the side to move, with rank 5 for white and rank 4 for black: "c3" with black to move gives 2 *
// 8 + 3 = 19. No pawn has to stand there, as the rows on the start placement show, so the cell
// alone does not prove one.
TEST(Fen, Readings) {
    const FenReading cases[] = {
        {START_FEN, START_PLACEMENT, 0, 15, 0},
        {"8/8/8/8/8/8/8/8 b - -", EMPTY_PLACEMENT, 1, 0, 0},
        // The en-passant cell names the pawn that moved (e5), not the square behind it.
        {"rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2",
         "rnbqkbnr/pppp-ppp/--------/----p---/----P---/--------/PPPP-PPP/RNBQKBNR", 0, 15, 36},
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
         "rnbqkbnr/pppppppp/--------/--------/----P---/--------/PPPP-PPP/RNBQKBNR", 1, 15, 35},
        // The side letter sits exactly two characters after the placement; this "b" is a file.
        {START_BOARD + "  b", START_PLACEMENT, 0, 0, 12},
        {START_BOARD, START_PLACEMENT, 0, 0, 0},
        {START_BOARD + " ", START_PLACEMENT, 0, 0, 0},
        {START_BOARD + "_b", START_PLACEMENT, 1, 0, 0},
        {START_BOARD + " b qkQK -", START_PLACEMENT, 1, 15, 0},
        {START_BOARD + " w KQkqKQkq", START_PLACEMENT, 0, 15, 0},
        {START_BOARD + " w Kq -", START_PLACEMENT, 0, 9, 0},
        {START_BOARD + " w -", START_PLACEMENT, 0, 0, 0},
        {START_BOARD + " B KQkq -", START_PLACEMENT, 0, 15, 0},
        // File letters anywhere after the side letter; the last one ("d" of "bad") wins.
        {START_BOARD + " w - c6 0 1 bad", START_PLACEMENT, 0, 0, 28},
        {START_BOARD + " b - c3", START_PLACEMENT, 1, 0, 19},
        {" \t \t" + START_BOARD + " w KQkq -", START_PLACEMENT, 0, 15, 0},
        // A right stands only with its king and rook on their first squares.
        {"4k3/8/8/8/8/8/8/4K2R w KQ - 0 1",
         "----k---/--------/--------/--------/--------/--------/--------/----K--R", 0, 1, 0},
        {"1r2k2r/8/8/8/8/8/8/R2K3R b KQkq -",
         "-r--k--r/--------/--------/--------/--------/--------/--------/R--K---R", 1, 4, 0},
        {"8/8/8/8/8/8/8/8 w KQkq -", EMPTY_PLACEMENT, 0, 0, 0},
        // Short ranks before a "/" are padded with empty squares.
        {"4k/8/8/8/8/8/8/4K3 w - -",
         "----k---/--------/--------/--------/--------/--------/--------/----K---", 0, 0, 0},
        // The placement ends with the eighth square of rank 1; the "/" after it is the separator.
        {"8/8/8/8/8/8/8/8/b", EMPTY_PLACEMENT, 1, 0, 0},
    };
    for (const FenReading& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(setup(START_FEN));
        // Leaves an undo segment and, on the next line, a false move top, so the checks below can
        // tell a real reset from values that happened to be zero already.
        apply_move(game_position, E2E4);
        game_position.move_top = 5;
        bool ok = false;
        EXPECT_EQ(capture([&] { ok = board_from_fen(game_position, c.text.c_str()); }), "");
        EXPECT_TRUE(ok);
        EXPECT_EQ(placement(), c.placement);
        EXPECT_EQ(game_position.ply, c.ply);
        EXPECT_EQ(game_position.board[CELL_CASTLING], c.castling);
        EXPECT_EQ(game_position.board[CELL_EN_PASSANT], c.en_passant);
        // The set-up position counts as the latest irreversible point, so the cell equals its ply:
        // 0 with white to move, 1 with black.
        EXPECT_EQ(game_position.board[CELL_LAST_IRREVERSIBLE], c.ply);
        EXPECT_EQ(game_position.undo_top, 0);
        EXPECT_EQ(game_position.move_top, 0);
        // Entry 1 is used when black is to move, since the history goes by ply and not by the
        // number of moves played.
        EXPECT_EQ(game_position.hash_history[game_position.ply], position_hash(game_position));
    }
}

// The side letter is looked up two characters past the placement, which may lie beyond the end of
// a short text. Each array carries bytes behind its NUL that would turn the side to black or set
// an en-passant file if they were read.
TEST(Fen, StopsAtTheTerminatorAfterTheSeparator) {
    // Whatever lies behind the NUL ("b" and "e" here) must not be taken for a side or file letter.
    const char after_placement[] = "8/8/8/8/8/8/8/8\0be";
    const char after_separator[] = "8/8/8/8/8/8/8/8 \0be";
    const char after_side[] = "8/8/8/8/8/8/8/8 w\0e";
    for (const char* text : {after_placement, after_separator, after_side}) {
        ASSERT_TRUE(setup(text));
        EXPECT_EQ(game_position.ply, 0);
        EXPECT_EQ(game_position.board[CELL_EN_PASSANT], 0);
    }
}

// A text that must be refused, with the position and wording of the complaint expected in
// fen_failure.
struct BadFen {
    std::string text;
    int at;  // the character named, 1 = the first after leading blanks
    const char* reason;
};

// A failed set-up is all or nothing. Errors can appear as late as the last rank, after many
// squares have been read, so the game's board, log and history must not be touched before the
// whole placement has been accepted.
TEST(Fen, FailuresLeaveTheWholePositionAsItWas) {
    const BadFen cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN w KQkq -", 43,
         "a blank ends rank 1 after 7 of its eight squares"},
        {"rnbqkbnr/ppppppp9/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 17,
         "'9' is not a piece, a digit 1-8 or '/'"},
        {"rnbqkbnr/0/8/8/8/8/PPPPPPPP/RNBQKBNR w", 10, "'0' is not a piece, a digit 1-8 or '/'"},
        {"rnbqkbnr/pppp pppp/8/8/8/8/PPPPPPPP/RNBQKBNR w", 14,
         "a blank is not a piece, a digit 1-8 or '/'"},
        // "-" is the empty square's letter only.
        {"rnbqkbnr/-ppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w", 10,
         "'-' is not a piece, a digit 1-8 or '/'"},
        {"rnbqkbnr/pppppppp", 18, "the text ends in rank 7; the placement needs ranks 8 to 1"},
        {"8/8/8/8/8/8/8/7", 16, "the text ends after 7 of rank 1's eight squares"},
        {"x7/8/8/8/8/8/8/8 w", 1, "'x' is not a piece, a digit 1-8 or '/'"},
        {"", 1, "there is no FEN text"},
        {" \t ", 1, "there is no FEN text"},
        {"rnbqkbnr/", 10, "the text ends in rank 7; the placement needs ranks 8 to 1"},
        {"8/8/8/8/8/8/8/6\tK w", 16, "byte 0x09 ends rank 1 after 6 of its eight squares"},
        // More than eight squares in a rank, and a ninth rank.
        {"8p/8/8/8/8/8/8/8 w", 2, "'p' takes rank 8 past eight squares"},
        {"44p/8/8/8/8/8/8/8 w", 3, "'p' takes rank 8 past eight squares"},
        {"4k4/8/8/8/8/8/8/4K3 w", 3, "'4' takes rank 8 past eight squares"},
        {"7pp/8/8/8/8/8/8/8 w", 3, "'p' takes rank 8 past eight squares"},
        {"8/8/8/8/8/8/8/7/K w", 16, "'/' after rank 1 starts a ninth rank"},
        {"8/8/8/8/8/8/8/R6/KKKKKKKK w", 17, "'/' after rank 1 starts a ninth rank"},
    };
    for (const BadFen& c : cases) {
        SCOPED_TRACE(c.text);
        // A game under way with rights and an en-passant chance: e4 d5 e5 f5.
        ASSERT_TRUE(setup(START_FEN));
        // find_move supplies the codes as generated, so f7f5, which passes the pawn on e5, carries
        // the flag that sets the en-passant cell. The hash is filed after each move so that the
        // end of the test can compare with ply 3.
        for (const char* m : {"e2e4", "d7d5", "e4e5", "f7f5"}) {
            apply_move(game_position, find_move(m));
            game_position.hash_history[game_position.ply] = position_hash(game_position);
        }
        // Guards the scenario: with no en-passant cell set, the test could not notice that a
        // failure had cleared it.
        ASSERT_NE(game_position.board[CELL_EN_PASSANT], 0);
        game_position.move_top = 5;
        const PositionSnapshot before = take_snapshot(game_position);
        const std::vector<int> game_log = log_bytes(0);
        // The whole array is copied, not just the part in use, so a stray write at any ply is
        // seen.
        const std::vector<uint32_t> hashes(game_position.hash_history,
                                           game_position.hash_history + HASH_HISTORY_SIZE);

        // Starts as true, so that the false below has to come from the call.
        bool ok = true;
        // The reader prints nothing by itself. The reason is left in fen_failure for the caller to
        // report.
        EXPECT_EQ(capture([&] { ok = board_from_fen(game_position, c.text.c_str()); }), "");
        EXPECT_FALSE(ok);
        EXPECT_TRUE(take_snapshot(game_position) == before) << placement();
        EXPECT_EQ(log_bytes(0), game_log);
        EXPECT_EQ(std::vector<uint32_t>(game_position.hash_history,
                                        game_position.hash_history + HASH_HISTORY_SIZE),
                  hashes);
        // Positions count from 1, and an early end is placed one past the last character:
        // "rnbqkbnr/pppppppp" has 17 characters, so its failure is at 18.
        EXPECT_EQ(fen_failure.at, c.at);
        EXPECT_STREQ(fen_failure.reason, c.reason);

        // The game goes on as before: the last move can still be taken back.
        game_position.move_top = 0;
        // Taking back f7f5 works only if the log is intact and undo_top still points behind its
        // segment. The false move top has to go first, since it was never a real list.
        retract_move(game_position);
        EXPECT_EQ(game_position.ply, 3);
        EXPECT_EQ(game_position.board[CELL_EN_PASSANT], 0);
        EXPECT_EQ(position_hash(game_position), game_position.hash_history[3]);
    }
}

// ---------------------------------------------------------------------------------------------
// Make and unmake

struct SegmentCase {
    // Shown in the trace of a failing case, since several cases share the same board.
    const char* name;
    std::string fen;
    Move move;
    std::vector<int> bytes;                  // the whole segment, marker first
    std::vector<std::pair<int, int>> after;  // (cell, value) once the move is played
};

// A segment is the marker 255 followed by pairs of old value and cell, written before each change.
// E2E4 gives 255, then 0 for cell 66, 0 for square 35 and 6 for square 33. Cell 64 holds the
// rights, 65 the en-passant square and 66 the last irreversible ply. A quiet knight move logs just
// its two squares; pawn moves and captures also log cell 66.
TEST(MakeMove, SegmentsAndTheirRetraction) {
    // Castling is logged as two moves, rook first and then king, each dropping its own rights:
    // kingside for white goes from 15 to 14 to 12, so cell 64 appears twice. It does not touch
    // cell 66. With an en-passant square to clear as well there are seven pairs, 1 + 2 * 7 = 15
    // bytes.
    const std::string rooks = "r3k2r/8/8/8/8/8/8/R3K2R ";
    // clang-format off
    const SegmentCase cases[] = {
        {"quiet double step, not flagged", START_FEN, E2E4,
         {255, 0, 66, 0, 35, 6, 33}, {{35, 6}, {33, 0}, {65, 0}, {66, 1}}},
        {"flagged double step d7d5", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -",
         30 * 64 + 28 + MOVE_SPECIAL,
         {255, 0, 65, 1, 66, 0, 28, 12, 30}, {{28, 12}, {30, 0}, {65, 28}, {66, 2}}},
        {"flagged double step over an en-passant square",
         "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3", 30 * 64 + 28 + MOVE_SPECIAL,
         {255, 35, 65, 0, 65, 1, 66, 0, 28, 12, 30}, {{65, 28}, {66, 2}}},
        {"pawn capture exd5", "rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq -",
         35 * 64 + 28, {255, 0, 66, 12, 28, 6, 35}, {{28, 6}, {35, 0}, {66, 1}}},
        {"knight capture", "4k3/8/8/3p4/8/4N3/8/4K3 w - -", 34 * 64 + 28,
         {255, 0, 66, 12, 28, 5, 34}, {{28, 5}, {34, 0}, {66, 1}}},
        {"quiet knight move: two records only", "4k3/8/8/3p4/8/4N3/8/4K3 w - -", 34 * 64 + 51,
         {255, 0, 51, 5, 34}, {{51, 5}, {34, 0}, {66, 0}}},
        {"rook leaves a1", rooks + "w KQkq -", 8, {255, 0, 8, 3, 0, 15, 64}, {{8, 3}, {64, 13}}},
        {"rook leaves a1 without the right", rooks + "w Kkq -", 8, {255, 0, 8, 3, 0},
         {{8, 3}, {64, 13}}},
        {"king leaves e1", rooks + "w KQkq -", 32 * 64 + 40, {255, 0, 40, 1, 32, 15, 64},
         {{40, 1}, {64, 12}}},
        {"bishop from a1 takes the rook on h8", "r3k2r/8/8/8/8/8/8/B3K2R w Kkq -", 63,
         {255, 0, 66, 9, 63, 4, 0, 13, 64}, {{63, 4}, {0, 0}, {64, 9}, {66, 1}}},
        {"white en passant", "4k3/8/8/3pP3/8/8/8/4K3 w - d6", 36 * 64 + 29 + MOVE_SPECIAL,
         {255, 28, 65, 12, 28, 0, 66, 0, 29, 6, 36},
         {{28, 0}, {29, 6}, {36, 0}, {65, 0}, {66, 1}}},
        {"black en passant", "4k3/8/8/8/3Pp3/8/8/4K3 b - d3", 35 * 64 + 26 + MOVE_SPECIAL,
         {255, 27, 65, 6, 27, 1, 66, 0, 26, 12, 35},
         {{27, 0}, {26, 12}, {35, 0}, {65, 0}, {66, 2}}},
        {"white promotion to a rook", "4k3/P7/8/8/8/8/8/4K3 w - -",
         6 * 64 + 7 + MOVE_SPECIAL + (1 << 13),
         {255, 6, 6, 0, 66, 0, 7, 3, 6}, {{7, 3}, {6, 0}, {66, 1}}},
        {"black capture-promotion to a knight on a1", "4k3/8/8/8/8/8/1p6/R3K3 b Q -",
         9 * 64 + 0 + MOVE_SPECIAL + (3 << 13),
         {255, 12, 9, 1, 66, 3, 0, 11, 9, 2, 64}, {{0, 11}, {9, 0}, {64, 0}, {66, 2}}},
        {"white castles kingside", rooks + "w KQkq -", CASTLE_WHITE_KINGSIDE,
         {255, 0, 40, 3, 56, 15, 64, 0, 48, 1, 32, 14, 64},
         {{40, 3}, {48, 1}, {32, 0}, {56, 0}, {64, 12}, {66, 0}}},
        {"white castles queenside", rooks + "w KQkq -", CASTLE_WHITE_QUEENSIDE,
         {255, 0, 24, 3, 0, 15, 64, 0, 16, 1, 32, 13, 64},
         {{24, 3}, {16, 1}, {0, 0}, {32, 0}, {64, 12}}},
        {"black castles kingside", rooks + "b kq -", CASTLE_BLACK_KINGSIDE,
         {255, 0, 47, 9, 63, 12, 64, 0, 55, 7, 39, 8, 64},
         {{47, 9}, {55, 7}, {39, 0}, {63, 0}, {64, 0}}},
        {"black castles queenside", rooks + "b KQkq -", CASTLE_BLACK_QUEENSIDE,
         {255, 0, 31, 9, 7, 15, 64, 0, 23, 7, 39, 7, 64},
         {{31, 9}, {23, 7}, {7, 0}, {39, 0}, {64, 3}}},
        {"castling with an en-passant square: the largest segment",
         "r3k2r/8/8/8/4P3/8/8/R3K2R b KQkq e3", CASTLE_BLACK_KINGSIDE,
         {255, 35, 65, 0, 47, 9, 63, 15, 64, 0, 55, 7, 39, 11, 64},
         {{47, 9}, {55, 7}, {65, 0}, {64, 3}}},
    };
    // clang-format on
    for (const SegmentCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(setup(c.fen.c_str()));
        const int base = game_position.undo_top;
        const PositionSnapshot before = take_snapshot(game_position);
        const uint32_t hash_before = position_hash(game_position);

        // A promotion changes the pawn into the new piece on its origin square and then moves that
        // piece. This is why the origin appears twice in the segment, first with the pawn and then
        // with the rook or knight as old value.
        apply_move(game_position, c.move);
        EXPECT_EQ(log_bytes(base), c.bytes);
        EXPECT_EQ(game_position.ply, before.ply + 1);
        for (const auto& [cell, value] : c.after)
            EXPECT_EQ(game_position.board[cell], value) << "cell " << cell;
        // The undo log's size is worked out from this bound, so a move that logs more needs the
        // constant raised along with it.
        EXPECT_LE(game_position.undo_top - base, MAX_SEGMENT_BYTES);

        // Pairs have to be undone from the last to the first. In the case with cell 65 logged as
        // 35 and then 0, undoing forwards would leave 0 in place of the original 35.
        retract_move(game_position);
        EXPECT_EQ(take_snapshot(game_position), before);
        EXPECT_EQ(position_hash(game_position), hash_before);
    }
}

// Segments lie end to end, and each retraction must stop at its own marker, leaving the older
// moves in place.
TEST(MakeMove, SegmentsStackOnTheGameLog) {
    ASSERT_TRUE(setup(START_FEN));
    apply_move(game_position, E2E4);
    const PositionSnapshot after_e4 = take_snapshot(game_position);
    apply_move(game_position, 30 * 64 + 28 + MOVE_SPECIAL);  // d7d5, flagged
    apply_move(game_position, 35 * 64 + 28);                 // exd5 clears the en-passant square
    // The segment of e2e4 takes 7 bytes, so the two later ones start at index 7. The third opens
    // with 28 for cell 65: the chance created by d7d5 lasts for one reply and is logged before
    // being cleared.
    EXPECT_EQ(log_bytes(7), (std::vector<int>{255, 0, 65, 1, 66, 0, 28, 12, 30,  //
                                              255, 28, 65, 2, 66, 12, 28, 6, 35}));
    EXPECT_EQ(game_position.board[CELL_EN_PASSANT], 0);
    EXPECT_EQ(game_position.board[CELL_LAST_IRREVERSIBLE], 3);
    retract_move(game_position);
    // Taking back the capture brings back black's en-passant square as well, because it was part
    // of that segment.
    EXPECT_EQ(game_position.board[CELL_EN_PASSANT], 28);
    retract_move(game_position);
    EXPECT_EQ(take_snapshot(game_position), after_e4);
}

TEST(MakeMove, LastIrreversibleKeepsThePlyModulo256) {
    ASSERT_TRUE(setup("4k3/8/8/3P4/8/4n3/8/4K3 b - -"));
    // Sets a late ply by hand instead of playing 299 moves. It is odd, so black is to move, as the
    // FEN says.
    game_position.ply = 299;
    const PositionSnapshot before = take_snapshot(game_position);
    apply_move(game_position, 34 * 64 + 28);  // Nxd5
    EXPECT_EQ(game_position.ply, 300);
    // The cell is one byte: 300 - 256 = 44. Code that compares it with a ply must allow for this
    // wrap.
    EXPECT_EQ(game_position.board[CELL_LAST_IRREVERSIBLE], 44);
    retract_move(game_position);
    EXPECT_EQ(take_snapshot(game_position), before);

    // Old values above 127 read as negative bytes; retraction must not take one for a marker.
    game_position.board[CELL_LAST_IRREVERSIBLE] = 200;
    const PositionSnapshot high = take_snapshot(game_position);
    apply_move(game_position, 34 * 64 + 28);
    // The byte right after the marker is the first pair's old value, here 200. Old values can be
    // large while cell numbers stay at 66 or below, so the two halves of a pair must not be
    // confused when walking back.
    EXPECT_EQ(game_position.undo_log[high.undo_top + 1], 200);
    retract_move(game_position);
    EXPECT_EQ(take_snapshot(game_position), high);
}

TEST(MakeMove, RetractOnAnEmptyLogChangesNothing) {
    ASSERT_TRUE(setup(START_FEN));
    const PositionSnapshot before = take_snapshot(game_position);
    // With undo_top at 0 there is no marker to find. The call must notice this first, or it would
    // step below the start of the log and lower the ply.
    retract_move(game_position);
    EXPECT_EQ(take_snapshot(game_position), before);
}

// The undo log holds a full game of largest segments, and the history the game plus the search.
static_assert(UNDO_LOG_SIZE >= HASH_HISTORY_SIZE * MAX_SEGMENT_BYTES);
// Checked at compile time, so raising the game limit without enlarging the history stops the
// build.
static_assert(HASH_HISTORY_SIZE >= GAME_PLY_LIMIT + 88);

// A start for the round trip. The flag selects the variant, since Knightmate generates different
// moves on the same board.
struct RoundTripPosition {
    const char* fen;
    bool knightmate;
};

// Plays every generated move (and every reply to it) and takes it back again.
TEST(MakeMove, ApplyThenRetractRestoresEverythingForEveryGeneratedMove) {
    const RoundTripPosition positions[] = {
        {START_FEN, false},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", false},
        {"r3k2r/1P4P1/8/2pP4/8/8/p7/R3K2R w KQkq c6", false},
        {"r3k2r/P7/8/8/2pP4/8/1p4p1/R3K2R b KQkq d3", false},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq -", false},
        {START_FEN, true},
        {"rnbqkbnr/pp3ppp/8/2ppp3/3PP3/5N2/PPP2PPP/RNBQKB1R b KQkq -", true},
    };
    // Counts special moves across all positions, so the test cannot pass with nothing but ordinary
    // moves.
    int flagged = 0;
    for (const RoundTripPosition& p : positions) {
        SCOPED_TRACE(p.fen);
        ASSERT_TRUE(setup(p.fen, p.knightmate));

        // The maps describe the position they were built on and must be rebuilt before generating;
        // the same order is repeated below after each move is played.
        build_attack_maps(game_position);
        const int base = game_position.move_top;
        gen_moves(game_position, 0);
        const int top = game_position.move_top;
        ASSERT_GT(top, base);
        // Bounded by the saved top, since the replies are pushed above it. The first list stays
        // readable below them while its moves are being tried.
        for (int i = base; i < top; i++) {
            const Move m = game_position.move_stack[i].move;
            if (move_is_special(m)) flagged++;
            const PositionSnapshot before = take_snapshot(game_position);
            apply_move(game_position, m);
            // The new segment must begin exactly where the log ended before the move.
            ASSERT_EQ(game_position.undo_log[before.undo_top], UNDO_MARKER) << coord(m);
            const int length = game_position.undo_top - before.undo_top;
            // The shortest segment has a marker and two pairs, origin and destination, which is 5
            // bytes. Marker plus whole pairs always makes an odd length.
            EXPECT_TRUE(length >= 5 && length <= MAX_SEGMENT_BYTES && length % 2 == 1) << length;
            EXPECT_EQ(game_position.ply, before.ply + 1);

            build_attack_maps(game_position);
            const int reply_base = game_position.move_top;
            gen_moves(game_position, 0);
            const int reply_top = game_position.move_top;
            // Taken after the replies are generated, so the comparisons in the loop see the effect
            // of apply and retract alone.
            const PositionSnapshot after = take_snapshot(game_position);
            for (int j = reply_base; j < reply_top; j++) {
                apply_move(game_position, game_position.move_stack[j].move);
                retract_move(game_position);
                ASSERT_EQ(take_snapshot(game_position), after)
                    << "after " << m << " reply " << game_position.move_stack[j].move;
            }
            // Drops the replies before the move is taken back, so the next pass starts from the
            // same stack level and the lists do not pile up.
            game_position.move_top = reply_base;

            retract_move(game_position);
            ASSERT_EQ(take_snapshot(game_position), before) << "move " << m;
        }
        game_position.move_top = base;
    }
    EXPECT_GT(flagged, 20);  // castling, promotions and en passant were among them
}

// Guards the round trip above: if the generator stopped offering one of these moves, that test
// would simply skip it. The codes are spelled out as numbers, for example d5 to c6 as 28 * 64 +
// 21, so they do not depend on find_move.
TEST(MakeMove, RoundTripPositionsOfferEverySpecialMove) {
    // clang-format off
    const struct { const char* fen; std::vector<Move> wanted; } cases[] = {
        {"r3k2r/1P4P1/8/2pP4/8/8/p7/R3K2R w KQkq c6",
         {CASTLE_WHITE_KINGSIDE, CASTLE_WHITE_QUEENSIDE,
          28 * 64 + 21 + MOVE_SPECIAL,                 // d5xc6 en passant
          14 * 64 + 15 + MOVE_SPECIAL + (1 << 13)}},   // b7b8=R
        {"r3k2r/P7/8/8/2pP4/8/1p4p1/R3K2R b KQkq d3",
         {CASTLE_BLACK_KINGSIDE, CASTLE_BLACK_QUEENSIDE,
          19 * 64 + 26 + MOVE_SPECIAL,                 // c4xd3 en passant
          9 * 64 + 0 + MOVE_SPECIAL}},                 // b2xa1=Q
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        ASSERT_TRUE(setup(c.fen));
        build_attack_maps(game_position);
        const int base = game_position.move_top;
        gen_moves(game_position, 0);
        std::vector<Move> moves;
        // The codes are copied out before the stack top is restored, after which the entries above
        // it may be overwritten.
        for (int i = base; i < game_position.move_top; i++)
            moves.push_back(game_position.move_stack[i].move);
        game_position.move_top = base;
        for (Move m : c.wanted)
            EXPECT_NE(std::find(moves.begin(), moves.end(), m), moves.end()) << m;
    }
}
