// Tarvok chess engine.
// The fast computations held to their slow references (support/reference.h): magic slider
// lookups, lazy move picking, and every derived quantity along random game paths from odd and
// ordinary set-ups of both variants and along real searches.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "bench/bench.h"
#include "eval/pst.h"
#include "movegen/attack_map.h"
#include "movegen/bitboards.h"
#include "movegen/history.h"
#include "movegen/movegen.h"
#include "position/fen.h"
#include "position/invariants.h"
#include "position/make_move.h"
#include "search/search.h"
#include "search/think.h"
#include "search/tt.h"
#include "support/reference.h"
#include "support/test_support.h"

namespace {

TEST(Equivalence, MagicSlidersMatchRaysWalkedByFileAndRank) {
    std::mt19937_64 random(20261222);
    for (int s = 0; s < 64; s++) {
        for (int i = 0; i < 400; i++) {
            // Sparse, middling and dense boards.
            Bitboard occ = random();
            if (i % 3 == 0) occ &= random() & random();
            if (i % 3 == 1) occ |= random();
            if (i == 0) occ = 0;
            ASSERT_EQ(rook_attacks(s, occ), reference_slider(s, occ, true)) << s << " " << occ;
            ASSERT_EQ(bishop_attacks(s, occ), reference_slider(s, occ, false)) << s << " " << occ;
            ASSERT_EQ(slider_reference(s, occ, 0x55), reference_slider(s, occ, true));
            ASSERT_EQ(slider_reference(s, occ, 0xAA), reference_slider(s, occ, false));
        }
    }
}

// The shipped multipliers serve every square, so start-up never searches for one.
TEST(Equivalence, MagicSlidersUseTheShippedMultipliers) {
    EXPECT_EQ(slider_magics.searches, 0);
    init_bitboards();
    EXPECT_EQ(slider_magics.searches, 0);
}

TEST(Equivalence, LazyPickingGivesTheOrderOfAFullSort) {
    reset_engine();
    std::mt19937 random(7);
    for (int size = 0; size <= 40; size++) {
        for (int round = 0; round < 20; round++) {
            // Few distinct keys, so that ties are common and the move decides.
            std::vector<MoveEntry> list;
            for (int i = 0; i < size; i++) {
                const uint16_t key = uint16_t(QUIET_KEY + (random() % 4) * 512 + random() % 3);
                list.push_back({int16_t((uint32_t(i) * 2654435761u) % 32768), key});
            }
            std::copy(list.begin(), list.end(), game_position.move_stack);
            const std::vector<MoveEntry> sorted = sorted_entries(list);
            game_position.move_top = size;
            for (int k = size - 1; k >= 0; k--) {
                next_entry(game_position, 0, k, size);
                game_position.move_top = k;
                ASSERT_EQ(game_position.move_stack[k].move, sorted[size_t(k)].move)
                    << "size " << size << " slot " << k;
                ASSERT_EQ(game_position.move_stack[k].key, sorted[size_t(k)].key);
            }
        }
    }
    game_position.move_top = 0;
}

struct Origin {
    const char* fen;
    bool knightmate;
};

// Ordinary positions and odd set-ups: no kings, several kings, pawns on the first and last ranks,
// en-passant letters without a pawn to take, castling rights without king or rooks (which the
// set-up drops), and a square attacked by sixteen pieces of one colour (every bit of the counts).
const Origin ORIGINS[] = {
    {START_FEN, false},
    {START_FEN, true},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", false},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq -", true},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", false},
    {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6", false},
    {"rnbqkbnr/pppp1ppp/8/8/3Pp3/8/PPP1PPPP/RNBQKBNR b KQkq d3", true},
    {"8/8/3q4/8/8/2R5/8/8 w - -", false},
    {"8/8/3q4/8/8/2R5/8/8 b - -", true},
    {"k1k5/8/8/3K4/8/8/8/K6K b - -", false},
    {"k1k5/8/8/3K4/8/8/8/K6K w - -", true},
    {"P2kp3/8/8/8/8/8/8/p2KP2p w - -", false},
    {"P2kp3/8/8/8/8/8/8/p2KP2p b - -", true},
    {"4k3/8/8/8/8/8/8/4K3 w - e6", false},
    {"4k3/8/8/3pP3/8/8/8/4K3 w - a6", true},
    {"4k3/8/8/8/8/8/8/8 w KQkq -", false},
    {"3k4/2n5/8/8/8/8/2N2P2/3K4 w - -", true},
    {"k7/3N1N2/2NQQQN1/3QrQ2/2NQQQN1/3N1N2/8/4K3 w - -", false},
    {"k7/3N1N2/2NQQQN1/3QrQ2/2NQQQN1/3N1N2/8/4K3 b - -", true},
    {"4k3/8/3n1n2/2nqqqn1/3qRq2/2nqqqn1/3n1n2/K7 b - -", false},
};

// Random history counters, some marked as a table move, so that keys carry them.
void scramble_history(std::mt19937& random) {
    for (uint16_t& h : history) h = uint16_t(random() % 512);
    for (int i = 0; i < 64; i++) history_mark(int(random() % 4096));
}

TEST(Equivalence, DerivedStateAlongRandomGamePaths) {
    std::mt19937 random(1);
    for (const Origin& origin : ORIGINS) {
        SCOPED_TRACE(std::string(origin.fen) + (origin.knightmate ? " knightmate" : ""));
        for (int walk = 0; walk < 6; walk++) {
            ASSERT_TRUE(setup(origin.fen, origin.knightmate));
            capture([] { prepare_pst(game_position); });
            scramble_history(random);
            const PositionSnapshot start = take_snapshot(game_position);
            for (int step = 0; step < 40; step++) {
                ASSERT_STREQ(position_invariant_violation(game_position), nullptr)
                    << "ply " << game_position.ply;
                ASSERT_STREQ(reference_violation(), nullptr) << "ply " << game_position.ply;
                // Mostly legal moves; now and then one that leaves the king attacked, as the
                // search plays them before it tests them.
                build_attack_maps(game_position);
                const int base = game_position.move_top;
                gen_moves(game_position, 0);
                const int n = game_position.move_top - base;
                game_position.move_top = base;
                if (n == 0) break;
                const Move pseudo =
                    game_position.move_stack[base + int(random() % unsigned(n))].move;
                const std::vector<Move> moves = legal_moves(game_position);
                apply_move(game_position, moves.empty() || random() % 8 == 0
                                              ? pseudo
                                              : moves[random() % moves.size()]);
                // The cheap test the search makes before it builds anything.
                const ReferenceMaps maps = reference_maps();
                ASSERT_EQ(mover_king_attacked(game_position),
                          maps.attacks[game_position.ply & 1]
                                      [maps.king_square[(game_position.ply & 1) ^ 1]] != 0);
            }
            while (game_position.ply > start.ply) {
                retract_move(game_position);
                ASSERT_STREQ(position_invariant_violation(game_position), nullptr)
                    << "taking back, ply " << game_position.ply;
                ASSERT_STREQ(reference_violation(), nullptr)
                    << "taking back, ply " << game_position.ply;
            }
            EXPECT_TRUE(take_snapshot(game_position) == start);
        }
    }
}

// The generator's entries from move_top on, as a sorted list of moves, with the stack put back.
std::vector<Move> generated(void (*generate)(Position&)) {
    const int base = game_position.move_top;
    generate(game_position);
    std::vector<Move> moves;
    for (int i = base; i < game_position.move_top; i++)
        moves.push_back(game_position.move_stack[i].move);
    game_position.move_top = base;
    std::sort(moves.begin(), moves.end());
    return moves;
}

// A capture (en passant included) or a promotion, as the modern search sorts them.
bool noisy(Move m) {
    const int piece = game_position.board[move_from(m)];
    const bool pawn = piece == WHITE_PAWN || piece == BLACK_PAWN;
    return game_position.board[move_to(m)] != EMPTY ||
           (move_is_special(m) && pawn &&
            (square_file(move_from(m)) != square_file(move_to(m)) || square_rank(move_to(m)) == 0 ||
             square_rank(move_to(m)) == 7));
}

// A move the table or a killer brings from another position is tried only when the generator
// lists it here: is_pseudo_legal against gen_moves for every code, and gen_noisy and gen_quiets
// splitting gen_moves's list between them, along random games from set-ups with castling on
// either wing (through attacked squares too), en passant and promotions, in both variants.
TEST(Equivalence, PseudoLegalityAndTheSplitListsAgreeWithTheGenerator) {
    const Origin MORE[] = {
        {"r3k2r/1P4P1/8/3pP3/8/8/1p4p1/R3K2R w KQkq d6", false},
        {"r3k2r/1P4P1/8/3pP3/8/8/1p4p1/R3K2R w KQkq d6", true},
        {"r3k2r/1P4P1/8/8/3pP3/8/1p4p1/R3K2R b KQkq e3", false},
        {"r3k2r/1P4P1/8/8/3pP3/8/1p4p1/R3K2R b KQkq e3", true},
        {"r3k2r/8/8/8/8/1b4b1/8/R3K2R w KQkq -", false},
        {"r3k2r/6B1/8/8/8/8/8/R3K2R b KQkq -", true},
        {"1n2k1n1/PPP2PPP/8/8/8/8/ppp2ppp/1N2K1N1 w - -", false},
        {"1n2k1n1/PPP2PPP/8/8/8/8/ppp2ppp/1N2K1N1 b - -", true},
    };
    std::vector<Origin> origins(std::begin(ORIGINS), std::end(ORIGINS));
    origins.insert(origins.end(), std::begin(MORE), std::end(MORE));
    std::mt19937 random(29);
    int positions = 0, castles = 0, en_passants = 0, promotions = 0;
    for (const Origin& origin : origins) {
        SCOPED_TRACE(std::string(origin.fen) + (origin.knightmate ? " knightmate" : ""));
        for (int walk = 0; walk < 4; walk++) {
            ASSERT_TRUE(setup(origin.fen, origin.knightmate));
            for (int step = 0; step < 32; step++) {
                build_attack_maps(game_position);
                const std::vector<Move> all = generated([](Position& pos) { gen_moves(pos, 0); });
                const std::vector<Move> loud = generated(gen_noisy), calm = generated(gen_quiets);
                std::vector<Move> both = loud;
                both.insert(both.end(), calm.begin(), calm.end());
                std::sort(both.begin(), both.end());
                ASSERT_EQ(both, all) << "ply " << game_position.ply;
                for (const Move m : loud) ASSERT_TRUE(noisy(m)) << coord(m);
                for (const Move m : calm) ASSERT_FALSE(noisy(m)) << coord(m);
                static bool listed[(1 << 15) + 2];
                std::fill(std::begin(listed), std::end(listed), false);
                for (const Move m : all) listed[m + 1] = true;
                for (Move m = -1; m <= 1 << 15; m++) {
                    if (is_pseudo_legal(game_position, m) != listed[m + 1]) {
                        FAIL() << "ply " << game_position.ply << " move " << m << " " << coord(m);
                    }
                }
                positions++;
                for (const Move m : all) {
                    const int piece = game_position.board[move_from(m)];
                    const bool pawn = piece == WHITE_PAWN || piece == BLACK_PAWN;
                    castles += move_is_special(m) && !pawn;
                    en_passants += move_is_special(m) && pawn &&
                                   game_position.board[move_to(m)] == EMPTY &&
                                   square_file(move_from(m)) != square_file(move_to(m));
                    promotions += move_promotion(m) != 0;
                }
                const std::vector<Move> moves = legal_moves(game_position);
                if (moves.empty()) break;
                apply_move(game_position, moves[random() % moves.size()]);
            }
        }
    }
    // The walks meet what the rules are about, not just quiet moves.
    EXPECT_GT(positions, 1000);
    EXPECT_GT(castles, 50);
    EXPECT_GT(en_passants, 10);
    EXPECT_GT(promotions, 50);
}

// A set-up that fails, however far it read, leaves the game's position with its derived state.
TEST(Equivalence, AFailedSetUpKeepsTheDerivedStateOfTheGame) {
    const char* const BAD[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN w KQkq -",  // ends one square short of a1..h1
        "8/8/8/8/8/8/8/9 w - -",
        "rnbqkbnr/ppxppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
        "",
    };
    for (const char* bad : BAD) {
        SCOPED_TRACE(bad);
        ASSERT_TRUE(setup("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -"));
        capture([] { prepare_pst(game_position); });
        for (const Move m : {mv("e1", "f1"), mv("e8", "f8")}) apply_move(game_position, m);
        const PositionSnapshot game = take_snapshot(game_position);
        bool ok = true;
        capture([&] { ok = board_from_fen(game_position, bad); });
        EXPECT_FALSE(ok);
        EXPECT_TRUE(take_snapshot(game_position) == game);
        EXPECT_STREQ(reference_violation(), nullptr);
        EXPECT_STREQ(position_invariant_violation(game_position), nullptr);
    }
}

// Checked every 1024 nodes from the search's own limit check, in the positions it really visits.
std::string search_fault;
void check_during_search() {
    if (!search_fault.empty()) return;
    if (const char* fault = position_invariant_violation(game_position))
        search_fault = fault;
    else if (const char* mismatch = reference_violation())
        search_fault = mismatch;
}

TEST(Equivalence, DerivedStateAlongSearchesOfTheBenchPositions) {
    reset_engine();
    bench_start();
    for (int i = 0; i < BENCH_POSITION_COUNT; i++) {
        SCOPED_TRACE("bench position " + std::to_string(i + 1));
        const uint64_t plain = bench_position(i, 4);
        search_fault.clear();
        classic.search_poll_hook = check_during_search;
        const uint64_t checked = bench_position(i, 4);
        classic.search_poll_hook = nullptr;
        EXPECT_EQ(search_fault, "");
        EXPECT_EQ(checked, plain) << "the checks disturbed the search";
    }
}

}  // namespace
