// Tarvok chess engine.
// The game layer: set-ups in both modes, moves played and taken back with the record, the game's
// state, and the time rules of the search limits.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "game/game.h"
#include "position/hash.h"
#include "position/invariants.h"
#include "search/limits.h"
#include "support/test_support.h"
#include "ui/engine.h"

namespace {

// The game as the layer keeps it: the position, the game path and the record's moves.
struct GameView {
    PositionSnapshot position;
    std::vector<uint32_t> hashes;
    std::string moves;  // what the moves command prints

    bool operator==(const GameView& other) const {
        return position == other.position && hashes == other.hashes && moves == other.moves;
    }
};

GameView view() {
    GameView v{take_snapshot(game_position),
               std::vector<uint32_t>(game_position.hash_history,
                                     game_position.hash_history + game_position.ply + 1),
               ""};
    v.moves = capture([] { cmd_moves("moves"); });
    return v;
}

// A game under way: 1. e4 d5 2. e5 f5, with castling rights and an en-passant chance.
void play_opening() {
    reset_engine();
    for (const char* m : {"e2e4", "d7d5", "e4e5", "f7f5"})
        ASSERT_TRUE(game_play(find_move(m), false));
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

bool setup_strict(const std::string& fen, const char* moves, SetupRefusal& refusal) {
    const std::vector<std::string> fields = words(fen);
    std::vector<const char*> pointers;
    for (const std::string& f : fields) pointers.push_back(f.c_str());
    return game_setup_strict(fen.empty() ? nullptr : pointers.data(), int(pointers.size()), moves,
                             refusal);
}

TEST(GameSetUp, LenientAndStrictRefuseWithTheirReasonsAndChangeNothing) {
    const struct {
        const char* fen;  // "" for the start position (strict only)
        const char* moves;
        int lenient_at;  // 0: the lenient reader takes it
        const char* lenient_reason;
        const char* strict_what;  // nullptr: the strict check takes it
        const char* strict_detail;
    } cases[] = {
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 40", nullptr, 0, "", nullptr, ""},
        {"8/8/9/8 w", nullptr, 5, "'9' is not a piece, a digit 1-8 or '/'", "bad FEN",
         "unknown character in the placement"},
        {"8/8/8/8 w", nullptr, 8, "a blank is not a piece, a digit 1-8 or '/'", "bad FEN",
         "each of the eight ranks must describe eight squares"},
        {"8/8/8/8/8/8/8/8 w", nullptr, 0, "", "bad FEN", "each side needs exactly one king"},
        {"P3k3/8/8/8/8/8/8/4K3 w", nullptr, 0, "", "bad FEN",
         "a pawn stands on the first or last rank"},
        {"4k3/8/8/8/8/8/8/4K3 x", nullptr, 0, "", "bad FEN", "the side to move must be w or b"},
        {"4k3/8/8/8/8/8/8/4K2R w Kx", nullptr, 0, "", "bad FEN",
         "the castling field takes K, Q, k, q or -"},
        {"4k3/8/8/8/8/8/8/4K3 w - e4", nullptr, 0, "", "bad FEN", "bad en-passant square"},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 x", nullptr, 0, "", "bad FEN",
         "the move counters must be numbers"},
        {"4k3/4R3/8/8/8/8/8/4K3 w", nullptr, 0, "", "bad FEN", "the side not to move is in check"},
        {"4k3/8/8/8/8/8/8/4K3", nullptr, 0, "", "bad FEN",
         "a FEN needs at least the placement and the side to move"},
        {"", "e2e4 e7e5 g1f3", 0, "", nullptr, ""},
        {"", "e2e4 e2e4", 0, "", "illegal move in position", "e2e4"},
        {"4k3/8/8/8/8/8/8/4K3 w", "e1d1 e8e9", 0, "", "illegal move in position", "e8e9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " moves " + (c.moves ? c.moves : "-"));
        SetupRefusal refusal{};
        if (c.fen[0] != '\0') {
            play_opening();
            const GameView before = view();
            const bool ok = game_setup_lenient(c.fen, false, refusal);
            EXPECT_EQ(ok, c.lenient_at == 0);
            if (!ok) {
                EXPECT_EQ(refusal.at, c.lenient_at);
                EXPECT_STREQ(refusal.detail, c.lenient_reason);
                EXPECT_TRUE(view() == before);
            }
        }
        play_opening();
        const GameView before = view();
        const bool ok = setup_strict(c.fen, c.moves, refusal);
        EXPECT_EQ(ok, c.strict_what == nullptr);
        if (!ok) {
            EXPECT_STREQ(refusal.what, c.strict_what);
            EXPECT_STREQ(refusal.detail, c.strict_detail);
            EXPECT_TRUE(view() == before);
        }
        EXPECT_STREQ(position_invariant_violation(game_position, true), nullptr);
    }
}

TEST(GameSetUp, StrictDropsRightsAndEnPassantWithoutTheirPieces) {
    reset_engine();
    SetupRefusal refusal{};
    ASSERT_TRUE(setup_strict("4k3/8/8/3pP3/8/8/8/R3K3 w KQ d6", nullptr, refusal));
    EXPECT_EQ(game_position.board[CELL_CASTLING], WHITE_QUEENSIDE);
    EXPECT_NE(game_position.board[CELL_EN_PASSANT], 0);
    ASSERT_TRUE(setup_strict("4k3/8/8/4P3/8/8/8/4K3 w - d6", nullptr, refusal));
    EXPECT_EQ(game_position.board[CELL_EN_PASSANT], 0);
}

TEST(GameSetUp, KnightmateCommonerIsMForGuisAndNAtThePrompt) {
    const char* fen = "4k3/8/8/8/8/8/8/M3K3 w";
    SetupRefusal refusal{};
    reset_engine();
    game_set_variant(1);
    ASSERT_TRUE(game_setup_lenient(fen, true, refusal));
    EXPECT_EQ(game_position.board[sq("a1")], WHITE_KNIGHT);
    EXPECT_FALSE(game_setup_lenient(fen, false, refusal));
    ASSERT_TRUE(setup_strict(fen, nullptr, refusal));
    EXPECT_EQ(game_position.board[sq("a1")], WHITE_KNIGHT);
    game_set_variant(0);
    EXPECT_FALSE(setup_strict(fen, nullptr, refusal));
    EXPECT_STREQ(refusal.detail, "unknown character in the placement");
}

TEST(GamePlay, TakingBackPliesRestoresThePositionAndTheRecord) {
    const struct {
        int plies;
        bool ok;
        int moves_left;  // of the four played
    } cases[] = {{0, true, 4}, {1, true, 3}, {2, true, 2}, {4, true, 0}, {5, false, 4}};
    std::vector<GameView> along;
    reset_engine();
    along.push_back(view());
    for (const char* m : {"e2e4", "d7d5", "e4e5", "f7f5"}) {
        ASSERT_TRUE(game_play(find_move(m), false));
        along.push_back(view());
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plies);
        play_opening();
        EXPECT_EQ(game_take_back(c.plies), c.ok);
        EXPECT_TRUE(view() == along[size_t(c.moves_left)]) << view().moves;
        EXPECT_STREQ(position_invariant_violation(game_position, true), nullptr);
    }
}

TEST(GamePlay, TheStateAndThePlyLimit) {
    const struct {
        const char* fen;
        GameStatus status;
    } cases[] = {
        {START_FEN, GAME_ON},
        {"7k/5Q2/6K1/8/8/8/8/8 b", GAME_STALEMATE},
        {"7k/6Q1/6K1/8/8/8/8/8 b", GAME_MATE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        reset_engine();
        SetupRefusal refusal{};
        ASSERT_TRUE(game_setup_lenient(c.fen, false, refusal));
        EXPECT_EQ(game_status(), c.status);
    }
    // Knights shuffling out to the limit: no move is played past it.
    reset_engine();
    const char* shuffle[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    for (int i = 0; i < GAME_PLY_LIMIT; i++)
        ASSERT_TRUE(game_play(find_move(shuffle[i % 4]), false));
    EXPECT_EQ(game_status(), GAME_AT_LIMIT);
    const PositionSnapshot before = take_snapshot(game_position);
    EXPECT_FALSE(game_play(find_move("g1f3"), false));
    EXPECT_TRUE(take_snapshot(game_position) == before);
}

TEST(SearchLimits, XboardRuleFromFixedTimeAndClock) {
    const struct {
        int64_t move_time, clock;
        int64_t soft, hard;
    } cases[] = {
        {5000, -1, 5000, 4750},    // a twentieth of the time per move kept in hand
        {500, -1, 500, 470},       // at least 30 ms
        {5000, 2000, 5000, 1900},  // a clock below the time per move lowers the ceiling
        {0, -1, 0, 1},             // never below a millisecond
        {-1, 60000, 1000, 7500},   // a sixtieth of the clock, an eighth for one iteration
        {-1, 40000, 400, 5000},    // below 45 s a hundredth
        {-1, 0, 0, 0},             // an empty clock
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.move_time) + " " + std::to_string(c.clock));
        SearchLimits limits;
        limits.move_time = c.move_time;
        limits.clock = c.clock;
        xboard_time_budget(limits);
        EXPECT_EQ(limits.soft_ms, c.soft);
        EXPECT_EQ(limits.hard_ms, c.hard);
    }
    // Neither a time per move nor a clock: the budgets stay.
    SearchLimits limits;
    limits.soft_ms = 1234;
    limits.hard_ms = 99;
    xboard_time_budget(limits);
    EXPECT_EQ(limits.soft_ms, 1234);
    EXPECT_EQ(limits.hard_ms, 99);
}

TEST(SearchLimits, UciRuleWithMovetimeAndInfinite) {
    const struct {
        int64_t clock, move_time;
        bool infinite;
        int64_t soft, hard;
    } cases[] = {
        {-1, -1, false, DEFAULT_MAX_TIME, 0},  // depth or nodes alone: no time limit
        {-1, 700, false, 700, 700},            // movetime is both budgets
        {60030, 500, false, 500, 500},         // and a ceiling on the clock's
        {60030, 9000, false, 2000, 7500},
        {-1, -1, true, DEFAULT_MAX_TIME, INT32_MAX},  // infinite: only stop ends it
        {60030, -1, true, 2000, 7500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.clock) + " " + std::to_string(c.move_time));
        SearchLimits limits;
        limits.clock = c.clock;
        limits.move_time = c.move_time;
        limits.infinite = c.infinite;
        uci_time_budget(limits);
        EXPECT_EQ(limits.soft_ms, c.soft);
        EXPECT_EQ(limits.hard_ms, c.hard);
    }
}

}  // namespace
