// Tarvok chess engine.
// Long runs: whole self-played games in both variants taken back ply by ply, deep searches of
// simple endgames and checking sequences, and a game typed to its ply limit and past it. The whole
// position state must stay sane throughout.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "movegen/attack_map.h"
#include "movegen/movegen.h"
#include "notation/move_input.h"
#include "notation/move_output.h"
#include "position/fen.h"
#include "position/hash.h"
#include "position/invariants.h"
#include "search/search.h"
#include "search/think.h"
#include "support/test_support.h"
#include "ui/engine.h"

namespace {

#define EXPECT_SANE(between_commands)                                                      \
    do {                                                                                   \
        const char* fault = position_invariant_violation(game_position, between_commands); \
        EXPECT_EQ(fault, nullptr) << fault << " at ply " << game_position.ply;             \
    } while (0)

// ---------------------------------------------------------------------------------------------
// Self-play to the end of the game

struct SelfPlay {
    const char* fen;
    bool knightmate;
    int depth;
};

// Start positions, a middlegame full of castling and en-passant chances, promotion races and
// bare endgames that end in mate, stalemate or at the ply limit.
const SelfPlay SELF_PLAY[] = {
    {START_FEN, false, 1},
    {START_FEN, false, 2},
    {START_FEN, true, 1},
    {START_FEN, true, 2},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", false, 2},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq -", true, 1},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", false, 2},
    {"4k3/1P6/8/8/8/8/6p1/4K3 w - -", false, 2},
    {"4k3/1P6/8/8/8/8/6p1/4K3 b - -", true, 2},
    {"7k/8/8/8/8/8/8/KQ6 w - -", false, 2},
    {"4k3/8/8/8/8/8/8/R3K3 w Q -", false, 1},
    {"k7/8/8/8/8/8/8/K7 w - -", false, 2},
};

TEST(LongRun, SelfPlayedGamesEndProperlyAndTakeBackToTheStart) {
    for (const SelfPlay& play : SELF_PLAY) {
        SCOPED_TRACE(std::string(play.fen) + (play.knightmate ? " knightmate" : "") + " depth " +
                     std::to_string(play.depth));
        ASSERT_TRUE(setup(play.fen, play.knightmate));
        const PositionSnapshot start = take_snapshot(game_position);
        const int start_ply = game_position.ply;
        run("sd " + std::to_string(play.depth));
        run("nopost");

        const std::string out = run("both");
        EXPECT_SANE(true);
        EXPECT_EQ(session.computer_plays[0] | session.computer_plays[1], 0);
        EXPECT_EQ(count(out, "game over: "), 1);
        EXPECT_LE(game_position.ply, GAME_PLY_LIMIT);
        EXPECT_EQ(count(out, "\nmove ") + count(out, "\nresign\n"), game_position.ply - start_ply);
        EXPECT_EQ(game_position.hash_history[game_position.ply], position_hash(game_position));

        // The end matches the final position: the limit, stalemate or mate of the side to move.
        build_attack_maps(game_position);
        const bool mated = in_check(game_position);
        if (game_position.ply == GAME_PLY_LIMIT) {
            EXPECT_TRUE(ends_with(out, "game over: 1/2-1/2\ngame is a draw\n"));
        } else {
            EXPECT_TRUE(legal_moves_coord().empty());
            build_attack_maps(game_position);
            const std::string result = !mated                    ? "1/2-1/2\ngame is a draw\n"
                                       : (game_position.ply & 1) ? "1-0\n"
                                                                 : "0-1\n";
            EXPECT_TRUE(ends_with(out, "game over: " + result)) << out.substr(out.size() - 80);
        }

        // Every position of the game comes back, one undo at a time, and is sane.
        const int plies = game_position.ply - start_ply;
        for (int i = 0; i < plies; i++) {
            ASSERT_EQ(run("undo"), "");
            EXPECT_SANE(true);
            ASSERT_EQ(game_position.ply, start.ply + plies - 1 - i);
        }
        EXPECT_EQ(run("undo"), "cannot undo move\n");
        EXPECT_TRUE(take_snapshot(game_position) == start);
    }
}

// ---------------------------------------------------------------------------------------------
// Deep searches

struct DeepSearch {
    const char* fen;
    int depth;      // searched to this depth, without a clock
    int min_reach;  // some line reaches at least this many plies beyond the root
};

// Bare endgames searched deep, and queens giving check after check, whose lines keep their depth
// and run far beyond the nominal one.
const DeepSearch DEEP_SEARCHES[] = {
    {"k7/8/1K6/8/8/8/8/8 w - -", 15, 14},           // bare kings
    {"8/8/3k4/8/8/3K4/3P4/8 w - -", 13, 16},        // KP v K
    {"8/8/8/4k3/8/8/8/R3K3 w - -", 8, 12},          // KR v K
    {"8/8/8/4k3/8/8/8/4K2Q w - -", 7, 12},          // KQ v K
    {"1q4k1/8/8/8/8/8/8/K6Q w - -", 7, 14},         // checks for both sides
    {"6k1/5ppp/8/8/8/8/q4PPP/1Q4K1 w - -", 8, 12},  // back ranks open to both queens
};

TEST(LongRun, DeepSearchesStayInBoundsAndRestoreThePosition) {
    for (const DeepSearch& search : DEEP_SEARCHES) {
        SCOPED_TRACE(search.fen);
        ASSERT_TRUE(setup(search.fen));
        game.limits.soft_ms = INT32_MAX;  // the depth ends the search, whatever the machine's speed
        clear_history_above(game_position.ply);
        const PositionSnapshot before = take_snapshot(game_position);
        Move m = 0;
        const std::string out = capture([&] { m = think_to(search.depth); });
        // One thinking line per iteration, every one finished.
        EXPECT_EQ(count(out, "\n"), search.depth);
        const std::string last = std::to_string(search.depth) + " ";
        EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1, last.size()), last) << out;
        EXPECT_GE(deepest_recorded_ply(before.ply) - before.ply, search.min_reach);
        EXPECT_NE(m, 0);
        EXPECT_TRUE(is_legal_move(game_position, m));
        EXPECT_TRUE(take_snapshot(game_position) == before);
        EXPECT_SANE(true);
    }
}

// ---------------------------------------------------------------------------------------------
// The ply limit

struct TypedGame {
    const char* fen;
    const char* shuffle[4];            // typed over and over: every fourth ply is the start again
    std::vector<const char*> refused;  // moves legal at the limit
    const char* no_move;               // no move at all there
    const char* room;                  // black's move instead of the last one, once undone
    const char* past_room;             // white's move after it, refused again
    int depth;                         // of a search from the limit,
    int min_reach;                     // whose lines reach at least this many plies beyond it
};

// clang-format off
const TypedGame TYPED_GAMES[] = {
    // Knights out and back from the start position.
    {START_FEN, {"Nf3", "Nf6", "Ng1", "Ng8"}, {"Nf3", "e2e4"}, "Ke2", "Nd5", "Nc3", 6, 7},
    // Queens on open files and kings that shuffle: every search line is full of checks.
    {"1q5k/6pp/8/8/8/8/8/K6Q w - -", {"Qh1g1", "Qb8c8", "Qg1h1", "Qc8b8"}, {"Qh1g1", "Ka2", "Qxh7+"},
     "Qh1h9", "Qc8d8", "Qh1h2", 9, 13},
};
// clang-format on

TEST(LongRun, AGameTypedToItsLimitRefusesFurtherMovesAndStillSearches) {
    for (const TypedGame& typed : TYPED_GAMES) {
        SCOPED_TRACE(typed.fen);
        ASSERT_TRUE(setup(typed.fen));
        const PositionSnapshot start = take_snapshot(game_position);
        for (int i = 0; i < GAME_PLY_LIMIT; i++) {
            ASSERT_EQ(run(typed.shuffle[i % 4]), "") << "ply " << game_position.ply;
            if (i % 100 == 0) EXPECT_SANE(true);
        }
        ASSERT_EQ(game_position.ply, GAME_PLY_LIMIT);
        EXPECT_SANE(true);
        EXPECT_EQ(game_position.hash_history[GAME_PLY_LIMIT], position_hash(game_position));
        EXPECT_EQ(game_position.hash_history[GAME_PLY_LIMIT], game_position.hash_history[0]);

        // Past the limit nothing is played; what is no move at all is still reported as such.
        const PositionSnapshot at_limit = take_snapshot(game_position);
        for (const char* line : typed.refused) {
            EXPECT_EQ(run(line), "error: the game has reached its limit of 1000 plies\n") << line;
            EXPECT_EQ(take_snapshot(game_position), at_limit) << line;
        }
        EXPECT_EQ(run(typed.no_move),
                  std::string("no such move or command: ") + typed.no_move + "\n");
        EXPECT_EQ(take_snapshot(game_position), at_limit);
        // Under a GUI a coordinate move is refused in the protocol's terms.
        session.xboard_mode = notation_gui_spelling = 1;
        for (const char* line : typed.refused) {
            EXPECT_EQ(run(line),
                      is_coordinate_word(line)
                          ? "Illegal move: " + std::string(line) + "\n"
                          : std::string("error: the game has reached its limit of 1000 plies\n"))
                << line;
        }
        session.xboard_mode = notation_gui_spelling = 0;
        EXPECT_EQ(take_snapshot(game_position), at_limit);

        // A take-back makes room for one move, and only one.
        EXPECT_EQ(run("undo"), "");
        EXPECT_EQ(run(typed.room), "");
        EXPECT_EQ(game_position.ply, GAME_PLY_LIMIT);
        EXPECT_EQ(run(typed.past_room), "error: the game has reached its limit of 1000 plies\n");
        EXPECT_EQ(run("undo"), "");
        EXPECT_EQ(run(typed.shuffle[3]), "");
        EXPECT_EQ(take_snapshot(game_position), at_limit);

        // Deep searches from the limit use the room above it and give everything back.
        run("nopost");
        clear_history_above(game_position.ply);
        capture([&] { think_to(typed.depth); });
        EXPECT_EQ(take_snapshot(game_position), at_limit);
        EXPECT_SANE(true);
        EXPECT_GE(deepest_recorded_ply(GAME_PLY_LIMIT) - GAME_PLY_LIMIT, typed.min_reach);
        EXPECT_LT(deepest_recorded_ply(GAME_PLY_LIMIT), SEARCH_PLY_LIMIT);

        // The computer finds a move there and does not play it.
        run("sd 4");
        const std::string out = run("go");
        EXPECT_TRUE(ends_with(out, "game over: 1/2-1/2\ngame is a draw\n")) << out;
        EXPECT_EQ(take_snapshot(game_position), at_limit);
        EXPECT_EQ(session.computer_plays[0] | session.computer_plays[1], 0);

        for (int i = 0; i < GAME_PLY_LIMIT; i++) ASSERT_EQ(run("undo"), "");
        EXPECT_EQ(run("undo"), "cannot undo move\n");
        EXPECT_EQ(take_snapshot(game_position), start);
    }
}

}  // namespace
