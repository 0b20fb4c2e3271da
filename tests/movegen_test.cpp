// Tarvok chess engine.
// Attack maps, the pseudo-legal generator with its keys, the legality test, odd set-ups.
#include "movegen/movegen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "movegen/attack_map.h"
#include "movegen/history.h"
#include "notation/move_input.h"
#include "notation/move_output.h"
#include "position/board.h"
#include "position/make_move.h"
#include "search/tt.h"
#include "support/test_support.h"

namespace {

// The entries one gen_moves call appends, with the stack top put back.
std::vector<MoveEntry> generate(int min_key = 0) {
    build_attack_maps(game_position);
    const int base = game_position.move_top;
    gen_moves(game_position, min_key);
    std::vector<MoveEntry> entries(game_position.move_stack + base,
                                   game_position.move_stack + game_position.move_top);
    game_position.move_top = base;
    return entries;
}

std::vector<MoveEntry> entries_from(const std::vector<MoveEntry>& all, const char* from) {
    std::vector<MoveEntry> some;
    for (const MoveEntry& e : all) {
        if (move_from(e.move) == sq(from)) some.push_back(e);
    }
    return some;
}

const MoveEntry* find_entry(const std::vector<MoveEntry>& all, Move m) {
    for (const MoveEntry& e : all) {
        if (e.move == m) return &e;
    }
    return nullptr;
}

bool is_castling(Move m) {
    return m == CASTLE_WHITE_KINGSIDE || m == CASTLE_WHITE_QUEENSIDE ||
           m == CASTLE_BLACK_KINGSIDE || m == CASTLE_BLACK_QUEENSIDE;
}

std::set<std::string> move_texts(const std::vector<MoveEntry>& entries) {
    std::set<std::string> texts;
    for (const MoveEntry& e : entries) texts.insert(coord(e.move));
    return texts;
}

// attacks of one map on a rank, a-file first.
std::vector<int> rank_attacks(const AttackMap& map, int rank) {
    std::vector<int> counts;
    for (int file = 0; file < 8; file++) counts.push_back(map.attacks[file * 8 + rank]);
    return counts;
}

int total_attacks(const AttackMap& map) {
    int sum = 0;
    for (int s = 0; s < 64; s++) sum += map.attacks[s];
    return sum;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Attack maps

TEST(AttackMaps, StartPositionNormalChess) {
    reset_engine();
    build_attack_maps(game_position);
    const AttackMap& white = game_position.attack_maps[0];
    const AttackMap& black = game_position.attack_maps[1];
    EXPECT_EQ(rank_attacks(white, 0), (std::vector<int>{0, 1, 1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(rank_attacks(white, 1), (std::vector<int>{1, 1, 1, 4, 4, 1, 1, 1}));
    EXPECT_EQ(rank_attacks(white, 2), (std::vector<int>{2, 2, 3, 2, 2, 3, 2, 2}));
    for (int rank = 3; rank < 8; rank++)
        EXPECT_EQ(rank_attacks(white, rank), std::vector<int>(8, 0));
    // Black is the mirror image.
    for (int s = 0; s < 64; s++)
        EXPECT_EQ(black.attacks[s], white.attacks[(s & ~7) + 7 - (s & 7)]) << s;
    EXPECT_EQ(white.king_square, 32);
    EXPECT_EQ(black.king_square, 39);
    const uint8_t files[10] = {0, 1, 1, 1, 1, 1, 1, 1, 1, 0};
    EXPECT_EQ(memcmp(white.pawn_files, files, 10), 0);
    EXPECT_EQ(memcmp(black.pawn_files, files, 10), 0);
}

TEST(AttackMaps, StartPositionKnightmate) {
    ASSERT_TRUE(setup(START_FEN, true));
    build_attack_maps(game_position);
    const AttackMap& white = game_position.attack_maps[0];
    // The royal piece on e1 reaches c2, d3, f3 and g2; the pieces on b1 and g1 their neighbours.
    EXPECT_EQ(rank_attacks(white, 0), (std::vector<int>{1, 1, 2, 0, 1, 1, 1, 1}));
    EXPECT_EQ(rank_attacks(white, 1), (std::vector<int>{2, 2, 3, 2, 2, 1, 3, 2}));
    EXPECT_EQ(rank_attacks(white, 2), (std::vector<int>{1, 2, 2, 3, 2, 3, 2, 1}));
    for (int rank = 3; rank < 8; rank++)
        EXPECT_EQ(rank_attacks(white, rank), std::vector<int>(8, 0));
    EXPECT_EQ(white.king_square, 32);
    EXPECT_EQ(game_position.attack_maps[1].king_square, 39);
}

TEST(AttackMaps, RolesFollowTheSideToMove) {
    ASSERT_TRUE(setup(START_FEN));
    build_attack_maps(game_position);
    EXPECT_EQ(game_position.stm_map(), &game_position.attack_maps[0]);
    EXPECT_EQ(game_position.opp_map(), &game_position.attack_maps[1]);
    ASSERT_TRUE(setup("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq -"));
    build_attack_maps(game_position);
    EXPECT_EQ(game_position.stm_map(), &game_position.attack_maps[1]);
    EXPECT_EQ(game_position.opp_map(), &game_position.attack_maps[0]);
}

TEST(AttackMaps, ColourWithoutKingHasKingSquareZero) {
    ASSERT_TRUE(setup("8/8/8/4k3/8/8/8/7R w - -"));
    build_attack_maps(game_position);
    EXPECT_EQ(game_position.attack_maps[0].king_square, 0);
    EXPECT_EQ(game_position.attack_maps[1].king_square, sq("e5"));
}

TEST(AttackMaps, RaysStopAtTheFirstPieceOfEitherColour) {
    // Rook a1 and queen a4: the rook's ray stops at the queen, the queen's ray down at the rook.
    ASSERT_TRUE(setup("7k/8/8/8/Q7/8/8/R6K w - -"));
    build_attack_maps(game_position);
    const AttackMap& white = game_position.attack_maps[0];
    const int expected[8] = {1, 2, 2, 1, 1, 1, 1, 1};  // a1 .. a8
    for (int rank = 0; rank < 8; rank++)
        EXPECT_EQ(white.attacks[rank], expected[rank]) << "a" << rank + 1;

    // A bishop checking a king does not reach the square behind it.
    ASSERT_TRUE(setup("8/8/5p2/4k3/8/2B5/8/K7 b - -"));
    build_attack_maps(game_position);
    EXPECT_EQ(game_position.attack_maps[0].attacks[sq("d4")], 1);
    EXPECT_EQ(game_position.attack_maps[0].attacks[sq("e5")], 1);
    EXPECT_EQ(game_position.attack_maps[0].attacks[sq("f6")], 0);
    EXPECT_TRUE(in_check(game_position));
}

TEST(AttackMaps, PawnsOnEdgeFilesAttackInwardOnly) {
    ASSERT_TRUE(setup("k7/p6p/8/8/8/8/P6P/K7 w - -"));
    build_attack_maps(game_position);
    const AttackMap& white = game_position.attack_maps[0];
    const AttackMap& black = game_position.attack_maps[1];
    EXPECT_EQ(white.attacks[sq("b3")], 1);
    EXPECT_EQ(white.attacks[sq("g3")], 1);
    EXPECT_EQ(black.attacks[sq("b6")], 1);
    EXPECT_EQ(black.attacks[sq("g6")], 1);
    // Besides the kings' squares, nothing else: no wrap to the other edge.
    EXPECT_EQ(total_attacks(white), 3 + 2);
    const uint8_t files[10] = {0, 1, 0, 0, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(memcmp(white.pawn_files, files, 10), 0);
    EXPECT_EQ(memcmp(black.pawn_files, files, 10), 0);
}

TEST(AttackMaps, PawnsOnTheirLastRankAttackNothing) {
    // A white pawn on rank 8 and a black one on rank 1 still count on their files.
    ASSERT_TRUE(setup("P6P/8/8/3k4/8/8/8/p3K2p w - -"));
    build_attack_maps(game_position);
    EXPECT_EQ(total_attacks(game_position.attack_maps[0]), 5);  // the king on e1 only
    EXPECT_EQ(total_attacks(game_position.attack_maps[1]), 8);  // the king on d5 only
    EXPECT_EQ(game_position.attack_maps[0].pawn_files[1], 1);
    EXPECT_EQ(game_position.attack_maps[0].pawn_files[8], 1);
    EXPECT_EQ(game_position.attack_maps[1].pawn_files[1], 1);
    EXPECT_EQ(game_position.attack_maps[1].pawn_files[8], 1);
}

// ---------------------------------------------------------------------------------------------
// Generator

TEST(Generator, StartPosition) {
    reset_engine();
    const std::vector<MoveEntry> all = generate();
    ASSERT_EQ(all.size(), 20u);
    for (const MoveEntry& e : all) {
        EXPECT_EQ(e.key, QUIET_KEY) << coord(e.move);
        EXPECT_FALSE(move_is_special(e.move)) << coord(e.move);
    }
    std::set<std::string> expected = {"b1a3", "b1c3", "g1f3", "g1h3"};
    for (char f = 'a'; f <= 'h'; f++) {
        expected.insert(std::string{f, '2', f, '3'});
        expected.insert(std::string{f, '2', f, '4'});
    }
    EXPECT_EQ(move_texts(all), expected);
    EXPECT_TRUE(generate(CAPTURE_KEY_BASE).empty());
}

TEST(Generator, StartPositionKnightmate) {
    ASSERT_TRUE(setup(START_FEN, true));
    const std::vector<MoveEntry> all = generate();
    EXPECT_EQ(all.size(), 18u);
    EXPECT_NE(find_entry(all, mv("e1", "d3")), nullptr);
    EXPECT_NE(find_entry(all, mv("e1", "f3")), nullptr);
    EXPECT_TRUE(entries_from(all, "b1").empty());
    EXPECT_TRUE(entries_from(all, "g1").empty());
}

TEST(Generator, CaptureKeysAndTheExchangeTest) {
    struct Case {
        const char* fen;
        const char* from;
        const char* to;
        int key;
        bool in_quiescence;  // listed by gen_moves(5632)
    };
    const Case cases[] = {
        // Queen takes a pawn that e6 defends: 5632 + 512 - 4608.
        {"4k3/8/4p3/3p4/8/8/8/3QK3 w - -", "d1", "d5", 1536, false},
        // Pawn takes a defended queen: 5632 + 4608 - 512.
        {"4k3/2p5/3q4/4P3/8/8/8/4K3 w - -", "e5", "d6", 9728, true},
        // A king stepping onto an attacked empty square loses nothing.
        {"4k3/8/8/8/8/8/3r4/4K3 w - -", "e1", "f2", 5120, false},
        // Rook takes an undefended knight: 5632 + 1536.
        {"4k3/8/8/8/3n4/8/8/3RK3 w - -", "d1", "d4", 7168, true},
        // Rook takes a knight that e5 defends: 7168 - 2560.
        {"4k3/8/8/4p3/3n4/8/8/3RK3 w - -", "d1", "d4", 4608, false},
        // Pawn takes a defended pawn: 5632 + 512 - 512.
        {"4k3/8/2p5/3p4/4P3/8/8/4K3 w - -", "e4", "d5", 5632, true},
        // A quiet move to an attacked square, less the mover's value.
        {"4k3/8/8/8/8/2b5/8/3RK3 w - -", "d1", "d2", 5120 - 2560, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        ASSERT_TRUE(setup(c.fen));
        const std::vector<MoveEntry> all = generate();
        const MoveEntry* e = find_entry(all, mv(c.from, c.to));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->key, c.key);
        const std::vector<MoveEntry> captures = generate(CAPTURE_KEY_BASE);
        EXPECT_EQ(find_entry(captures, mv(c.from, c.to)) != nullptr, c.in_quiescence);
        for (const MoveEntry& q : captures) EXPECT_GE(q.key, CAPTURE_KEY_BASE) << coord(q.move);
    }
}

TEST(Generator, PromotionsQueenFirstAndAlwaysListed) {
    ASSERT_TRUE(setup("1r5k/P7/8/8/8/8/8/4K3 w - -"));
    for (int min : {0, int(CAPTURE_KEY_BASE)}) {
        const std::vector<MoveEntry> pawn = entries_from(generate(min), "a7");
        ASSERT_EQ(pawn.size(), 8u) << "min_key " << min;
        const Move capture = mv("a7", "b8") + MOVE_SPECIAL, step = mv("a7", "a8") + MOVE_SPECIAL;
        const MoveEntry* const entry = pawn.data();
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(entry[i].move, capture + i * 8192);
            EXPECT_EQ(entry[4 + i].move, step + i * 8192);
        }
        for (const MoveEntry& e : pawn) EXPECT_EQ(e.key, QUIET_KEY);
    }
}

TEST(Generator, CastlingConditions) {
    struct Case {
        const char* fen;
        bool kingside, queenside;
    };
    const Case cases[] = {
        {"4k3/8/8/8/8/8/8/R3K2R w KQ -", true, true},
        {"4k3/8/8/8/8/8/8/R3K2R w - -", false, false},
        {"4k3/8/8/8/8/8/8/R3K2R w K -", true, false},
        {"4k3/4r3/8/8/8/8/8/R3K2R w KQ -", false, false},  // in check
        {"4k3/8/8/8/8/7b/8/R3K2R w KQ -", false, true},    // f1 attacked
        {"4k1r1/8/8/8/8/8/8/R3K2R w KQ -", true, true},    // only g1 attacked: listed anyway
        {"1r2k3/8/8/8/8/8/8/R3K2R w KQ -", true, true},    // b1 attacked: listed
        {"3rk3/8/8/8/8/8/8/R3K2R w KQ -", true, false},    // d1 attacked
        {"4k3/8/8/8/8/8/8/RN2K1NR w KQ -", false, false},  // pieces in between
        {"4k3/8/8/8/8/8/8/R2QKB1R w KQ -", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        ASSERT_TRUE(setup(c.fen));
        const std::vector<MoveEntry> all = generate();
        const MoveEntry* k = find_entry(all, CASTLE_WHITE_KINGSIDE);
        const MoveEntry* q = find_entry(all, CASTLE_WHITE_QUEENSIDE);
        EXPECT_EQ(k != nullptr, c.kingside);
        EXPECT_EQ(q != nullptr, c.queenside);
        if (k) {
            EXPECT_EQ(k->key, QUIET_KEY);
        }
        if (k && q) {
            EXPECT_LT(k - all.data(), q - all.data()) << "king side first";
        }
        // Castling is listed for the quiescence search whatever the key threshold.
        EXPECT_EQ(find_entry(generate(CAPTURE_KEY_BASE), CASTLE_WHITE_KINGSIDE) != nullptr,
                  c.kingside);
    }

    // Castling into an attacked g1 is listed but fails the legality test.
    ASSERT_TRUE(setup("4k1r1/8/8/8/8/8/8/R3K2R w KQ -"));
    build_attack_maps(game_position);
    EXPECT_EQ(leaves_king_attacked(game_position, CASTLE_WHITE_KINGSIDE), 1);

    // Black mirrors it.
    ASSERT_TRUE(setup("r3k2r/8/8/8/8/B7/8/4K3 b kq -"));
    std::vector<MoveEntry> all = generate();
    EXPECT_EQ(find_entry(all, CASTLE_BLACK_KINGSIDE), nullptr);  // f8 attacked by the bishop
    EXPECT_NE(find_entry(all, CASTLE_BLACK_QUEENSIDE), nullptr);
    ASSERT_TRUE(setup("r3k2r/8/8/8/8/8/8/4KR2 b kq -"));
    all = generate();
    EXPECT_EQ(find_entry(all, CASTLE_BLACK_KINGSIDE), nullptr);  // f8 attacked by the rook
    EXPECT_NE(find_entry(all, CASTLE_BLACK_QUEENSIDE), nullptr);
}

TEST(Generator, DoubleStepFlaggedWhenThePassedSquareIsAttacked) {
    // The black knight on f5 attacks e3 but not d3.
    ASSERT_TRUE(setup("4k3/8/8/5n2/8/8/3PP3/4K3 w - -"));
    std::vector<MoveEntry> all = generate();
    EXPECT_NE(find_entry(all, mv("e2", "e4") + MOVE_SPECIAL), nullptr);
    EXPECT_NE(find_entry(all, mv("d2", "d4")), nullptr);

    // Black's d7-d5 beside white pawns on c5 and e5 is flagged and makes both captures possible.
    ASSERT_TRUE(setup("4k3/3p4/8/2P1P3/8/8/8/4K3 b - -"));
    all = generate();
    const Move step = mv("d7", "d5") + MOVE_SPECIAL;
    ASSERT_NE(find_entry(all, step), nullptr);
    apply_move(game_position, step);
    EXPECT_EQ(game_position.board[CELL_EN_PASSANT], sq("d5"));
    all = generate();
    std::vector<MoveEntry> ep;
    for (const MoveEntry& e : all) {
        if (move_to(e.move) == sq("d6") && game_position.board[move_from(e.move)] == WHITE_PAWN)
            ep.push_back(e);
    }
    ASSERT_EQ(ep.size(), 2u);
    EXPECT_EQ(ep[0].move, mv("c5", "d6") + MOVE_SPECIAL);
    EXPECT_EQ(ep[1].move, mv("e5", "d6") + MOVE_SPECIAL);
    EXPECT_EQ(ep[0].key, QUIET_KEY);
    EXPECT_EQ(ep[1].key, QUIET_KEY);
    EXPECT_EQ(entries_from(generate(CAPTURE_KEY_BASE), "c5").size(), 0u);
}

TEST(Generator, EnPassantFromFenNeedsTheOpponentsPawnAndAnEmptySquareBehind) {
    struct Case {
        const char* fen;
        int captures_to_d6;  // moves of the pawns on c5 and e5 onto d6
        int key;             // of the c5 capture, when there is one
    };
    const Case cases[] = {
        {"4k3/8/8/2PpP3/8/8/8/4K3 w - d6", 2, 5120},
        {"4k3/2p5/8/2PpP3/8/8/8/4K3 w - d6", 2, 5120 - 512},   // black defends d6
        {"4k3/8/8/2P1P3/8/8/8/4K3 w - d6", 0, 0},              // no pawn on d5
        {"4k3/8/8/2PPP3/8/8/8/4K3 w - d6", 0, 0},              // d5 holds a white pawn
        {"4k3/8/3b4/2PpP3/8/8/8/4K3 w - d6", 2, 5632 + 1536},  // d6 taken normally, no second entry
        {"4k3/8/3N4/2PpP3/8/8/8/4K3 w - d6", 0, 0},            // d6 holds a white piece
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        ASSERT_TRUE(setup(c.fen));
        EXPECT_EQ(game_position.board[CELL_EN_PASSANT], sq("d5"));
        std::vector<MoveEntry> to_d6;
        for (const MoveEntry& e : generate()) {
            const int from = move_from(e.move);
            if (move_to(e.move) == sq("d6") && (from == sq("c5") || from == sq("e5")))
                to_d6.push_back(e);
        }
        ASSERT_EQ(int(to_d6.size()), c.captures_to_d6);
        if (!to_d6.empty()) {
            EXPECT_EQ(to_d6[0].key, c.key);
        }
    }
}

TEST(Generator, HistoryMarkSortsFirst) {
    reset_engine();
    const Move marked = mv("a2", "a3");  // the lowest move code of the start position
    history_mark(marked);
    build_attack_maps(game_position);
    const int base = game_position.move_top;
    gen_moves(game_position, 0);
    sort_entries(game_position, base);
    EXPECT_EQ(game_position.move_stack[game_position.move_top - 1].move, marked);
    EXPECT_EQ(game_position.move_stack[game_position.move_top - 1].key, QUIET_KEY | TT_MOVE_MARK);
    game_position.move_top = base;
    history_unmark(marked);
    for (const MoveEntry& e : generate()) EXPECT_EQ(e.key, QUIET_KEY);
}

TEST(Generator, EntriesOrderByKeyThenMove) {
    const MoveEntry low{100, 5120}, high{50, 0xC000 | 5120}, same_key{200, 5120};
    EXPECT_TRUE(entry_before(low, high));
    EXPECT_FALSE(entry_before(high, low));
    EXPECT_TRUE(entry_before(low, same_key));
    EXPECT_FALSE(entry_before(low, low));
}

TEST(Generator, FullStackDropsEntriesInsteadOfOverrunning) {
    // Ordinary moves, promotions and castling all meet the end of the stack.
    ASSERT_TRUE(setup("r3k2r/1P6/8/8/8/8/8/R3K2R w KQkq -"));
    build_attack_maps(game_position);
    for (int room : {5, 1, 0}) {
        game_position.move_top = MOVE_STACK_SIZE - room;
        gen_moves(game_position, 0);
        EXPECT_EQ(game_position.move_top, MOVE_STACK_SIZE) << room << " entries free";
    }
    game_position.move_top = 0;
}

// ---------------------------------------------------------------------------------------------
// Legality test

TEST(LeavesKingAttacked, PinsKingContactAndTheStartPosition) {
    // The bishop on e2 is pinned against e1 by the rook on e8.
    ASSERT_TRUE(setup("4r2k/8/8/8/8/8/4B3/4K3 w - -"));
    build_attack_maps(game_position);
    EXPECT_EQ(leaves_king_attacked(game_position, mv("e2", "d3")), 1);
    EXPECT_EQ(leaves_king_attacked(game_position, mv("e1", "d1")), 0);

    // A king may not step next to the other king.
    ASSERT_TRUE(setup("8/8/4k3/8/4K3/8/8/8 w - -"));
    build_attack_maps(game_position);
    EXPECT_EQ(leaves_king_attacked(game_position, mv("e4", "e5")), 1);
    EXPECT_EQ(leaves_king_attacked(game_position, mv("e4", "e3")), 0);

    // In Knightmate the royal piece on e1 jumps; the black royal piece on e5 covers d3 and f3 by
    // its own jumps, the stepping piece on d2 covers c2 and d3.
    ASSERT_TRUE(setup("8/8/8/4k3/8/8/3n4/4K3 w - -", true));
    build_attack_maps(game_position);
    EXPECT_TRUE(in_check(game_position));
    EXPECT_EQ(leaves_king_attacked(game_position, mv("e1", "c2")), 1);
    EXPECT_EQ(leaves_king_attacked(game_position, mv("e1", "d3")), 1);
    EXPECT_EQ(leaves_king_attacked(game_position, mv("e1", "f3")), 1);
    EXPECT_EQ(leaves_king_attacked(game_position, mv("e1", "g2")), 0);
}

TEST(LeavesKingAttacked, StartPositionLeavesStateAndSwapsRoles) {
    reset_engine();
    const PositionSnapshot before = take_snapshot(game_position);
    const std::vector<MoveEntry> all = generate();
    const int top = game_position.move_top, undo = game_position.undo_top;
    for (const MoveEntry& e : all) {
        EXPECT_EQ(leaves_king_attacked(game_position, e.move), 0) << coord(e.move);
        EXPECT_EQ(game_position.stm_map(),
                  &game_position.attack_maps[1]);  // the maps describe the position after the move
        EXPECT_EQ(take_snapshot(game_position), before);
        EXPECT_EQ(game_position.ply, 0);
        EXPECT_EQ(game_position.move_top, top);
        EXPECT_EQ(game_position.undo_top, undo);
    }
}

// ---------------------------------------------------------------------------------------------
// Odd set-up positions: whatever board_from_fen accepts, generating, listing, writing and reading
// moves stay inside the arrays (the sanitizer build proves it) and restore the position.

TEST(OddPositions, GenerateListWriteAndReadWithoutHarm) {
    // clang-format off
    const char* const fens[] = {
        "P6P/8/8/3k4/8/8/8/p3K2p w - -",           // pawns on their last rank
        "P6P/8/8/3k4/8/8/8/p3K2p b - -",
        "p2k3p/1P6/8/8/8/8/6p1/P2K3P w - -",       // pawns on their first rank, promotions next to them
        "p2k3p/1P6/8/8/8/8/6p1/P2K3P b - -",
        "rnbq1bnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQ1BNR w KQkq -",  // no kings, all rights
        "rnbq1bnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQ1BNR b KQkq -",
        "8/8/8/8/8/8/8/8 w KQkq -",                // empty board with every right
        "8/8/8/8/8/8/8/8 b KQkq a",
        "k6K/8/8/3k4/8/8/8/K6k w - -",             // two kings each
        "k6K/8/8/3k4/8/8/8/K6k b - -",
        "4k3/8/8/8/8/8/8/4K3 w KQkq -",            // rights without rooks, dropped
        "r3k2r/8/8/8/8/8/8/4K3 b KQkq -",
        "4k3/8/8/8/8/8/8/4K3 w - d",               // en passant without pawns
        "4k3/8/8/3P4/8/8/8/4K3 w - a",
        "4k3/8/8/pP6/8/8/8/4K3 w - h",
        "4k3/8/8/8/Pp6/8/8/4K3 b - a",
        "7k/8/8/8/pP6/8/8/4K3 b - b",              // the en-passant "pawn" is black's own
        "3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/3Q4/1Q4Q1/k1K2Q2 w - -",  // queens with more than 200 moves
        "qqqqqqqq/qqqqqqqq/qqqqqqqq/qqqqqqqq/QQQQQQQQ/QQQQQQQQ/QQQQQQQQ/QQQQQQQQ w KQkq e",
    };
    // clang-format on
    int most_moves = 0;
    for (int knightmate = 0; knightmate <= 1; knightmate++) {
        for (const char* fen : fens) {
            SCOPED_TRACE(std::string(fen) + (knightmate ? " knightmate" : " normal"));
            ASSERT_TRUE(setup(fen, knightmate));
            const PositionSnapshot before = take_snapshot(game_position);
            const int ply_before = game_position.ply;

            const std::vector<MoveEntry> all = generate();
            most_moves = std::max(most_moves, int(all.size()));
            // No move twice, none from an empty or opposing square but castling.
            std::set<int> codes;
            for (const MoveEntry& e : all) {
                EXPECT_TRUE(codes.insert(e.move).second) << "twice: " << coord(e.move);
                const int p = game_position.board[move_from(e.move)];
                const bool own = game_position.ply & 1 ? is_black_piece(p) : is_white_piece(p);
                EXPECT_TRUE(own || is_castling(e.move)) << coord(e.move);
            }

            const std::string listing = capture([] { list_moves("ls"); });
            EXPECT_EQ(listing.rfind("moves are:\n", 0), 0u);

            build_attack_maps(game_position);
            const int base = game_position.move_top;
            gen_moves(game_position, 0);
            const int top = game_position.move_top;
            for (int i = base; i < top; i++) {
                const Move m = game_position.move_stack[i].move;
                if (leaves_king_attacked(game_position, m)) continue;
                const std::string text = coord(m);
                const std::string san = capture([&] { write_move_san(m); });
                EXPECT_FALSE(san.empty());
                int consumed = -1;
                const Move read = read_move(game_position, text.c_str(), consumed);
                EXPECT_EQ(consumed, int(text.size()));
                // A coordinate text names its move, except a castling code without its king, which
                // another piece on e1/e8 may share (the rights trust the board).
                if (read != m) {
                    EXPECT_TRUE(is_castling(m) &&
                                game_position.board[move_from(m)] !=
                                    (game_position.ply & 1 ? BLACK_KING : WHITE_KING))
                        << text << " read as " << read;
                }
                read_move(game_position, san.c_str(), consumed);
                EXPECT_EQ(game_position.move_top, top);
            }
            game_position.move_top = base;
            EXPECT_EQ(take_snapshot(game_position), before);
            EXPECT_EQ(game_position.ply, ply_before);
            EXPECT_EQ(game_position.move_top, 0);
            EXPECT_EQ(game_position.undo_top, 0);
        }
    }
    EXPECT_GT(most_moves, 200);
}
