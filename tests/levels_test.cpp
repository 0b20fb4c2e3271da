// Tarvok chess engine.
// Playing levels: the Elo table and the choice among root lines, deterministic and ordered.
#include "search/levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "game/settings.h"
#include "search/options.h"
#include "search/search.h"
#include "support/test_support.h"

namespace {

// Root lines best first, as a MultiPV search reports them; the moves are just their ranks.
using Lines = std::vector<LevelRootLine>;
const std::vector<Lines> POSITIONS = {
    {{1, 30}, {2, 25}, {3, 10}, {4, -5}},        // a quiet position: four playable moves
    {{1, 120}, {2, 115}, {3, 110}, {4, 100}},    // nearly equal moves
    {{1, 350}, {2, 40}, {3, 20}, {4, 0}},        // one move wins a piece
    {{1, 0}, {2, -60}, {3, -180}, {4, -900}},    // a blunder among them
    {{1, 29995}, {2, 200}, {3, 150}, {4, 100}},  // a mate in three
    {{1, -20}},                                  // one legal move
};

int32_t score_of(const Lines& lines, Move m) {
    for (const LevelRootLine& l : lines) {
        if (l.move == m) return l.score;
    }
    ADD_FAILURE() << "picked a move that is no line: " << m;
    return 0;
}

std::vector<int32_t> test_elos() {
    std::vector<int32_t> elos;
    for (int32_t elo = LEVEL_ELO_MIN; elo < LEVEL_ELO_MAX; elo += 100) elos.push_back(elo);
    elos.push_back(LEVEL_ELO_MAX);
    return elos;
}

TEST(Levels, TableRisesWithTheElo) {
    const std::vector<int32_t> elos = test_elos();
    for (size_t i = 1; i < elos.size(); i++) {
        const Level weaker = level_for_elo(elos[i - 1]), stronger = level_for_elo(elos[i]);
        SCOPED_TRACE(elos[i]);
        if (stronger.nodes != 0) {
            EXPECT_GT(stronger.nodes, weaker.nodes);
        }
        EXPECT_LE(stronger.spread, weaker.spread);
        EXPECT_LE(stronger.window, weaker.window);
        EXPECT_GT(weaker.spread, 0);
        EXPECT_EQ(weaker.lines, LEVEL_LINES);
    }
    // Full strength: no budget, one line, no spread. Below the range: the lowest level.
    const Level full = level_for_elo(LEVEL_ELO_MAX);
    EXPECT_EQ(full.nodes, 0);
    EXPECT_EQ(full.lines, 1);
    EXPECT_EQ(full.spread, 0);
    EXPECT_EQ(level_for_elo(LEVEL_ELO_MIN - 500).nodes, level_for_elo(LEVEL_ELO_MIN).nodes);
}

TEST(Levels, ASeedFixesTheChoices) {
    const Level level = level_for_elo(1400);
    std::vector<Move> first, again, other;
    for (uint64_t seed : {uint64_t(7), uint64_t(7), uint64_t(8)}) {
        std::vector<Move>& picks = first.empty() ? first : again.empty() ? again : other;
        uint64_t state = seed;
        for (int round = 0; round < 50; round++) {
            for (const Lines& lines : POSITIONS) {
                picks.push_back(level_pick(lines.data(), int(lines.size()), level, state));
            }
        }
    }
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
}

TEST(Levels, NeverBeyondTheWindowAndFullStrengthPlaysTheBest) {
    for (int32_t elo : test_elos()) {
        const Level level = level_for_elo(elo);
        SCOPED_TRACE(elo);
        uint64_t state = 1;
        for (int round = 0; round < 200; round++) {
            for (const Lines& lines : POSITIONS) {
                const Move m = level_pick(lines.data(), int(lines.size()), level, state);
                EXPECT_LE(lines[0].score - score_of(lines, m), level.window);
                if (level.spread == 0) {
                    EXPECT_EQ(m, lines[0].move);
                }
            }
        }
    }
    uint64_t state = 1;
    EXPECT_EQ(level_pick(nullptr, 0, level_for_elo(1000), state), 0);
}

TEST(Levels, ALowerEloNeverPicksABetterMove) {
    // With the same draws, every choice of a weaker level scores at most the stronger level's.
    constexpr int ROUNDS = 500;
    std::vector<int32_t> previous;
    int64_t weakest_total = 0, total = 0;
    for (int32_t elo : test_elos()) {
        const Level level = level_for_elo(elo);
        uint64_t state = 12345;
        std::vector<int32_t> scores;
        total = 0;
        for (int round = 0; round < ROUNDS; round++) {
            for (const Lines& lines : POSITIONS) {
                scores.push_back(
                    score_of(lines, level_pick(lines.data(), int(lines.size()), level, state)));
                total += scores.back();
            }
        }
        for (size_t i = 0; i < previous.size(); i++) {
            ASSERT_GE(scores[i], previous[i]) << "Elo " << elo << ", choice " << i;
        }
        if (previous.empty()) weakest_total = total;
        previous = scores;
    }
    // And the weakest gives up clearly more than full strength: 10 centipawns a choice or more
    // over these positions.
    EXPECT_GE(total - weakest_total, int64_t{10} * ROUNDS * int64_t(POSITIONS.size()));
}

TEST(Levels, OnlyLinesLegalHereArePlayed) {
    // A search that finished no iteration leaves the lines of an earlier position behind.
    ASSERT_TRUE(setup(START_FEN));
    const Move e4 = find_move("e2e4"), d4 = find_move("d2d4"), stale = mv("h5", "e2");
    const Level weakest = level_for_elo(LEVEL_ELO_MIN);
    // clang-format off
    const struct { Lines lines; Move best; std::vector<Move> allowed; } cases[] = {
        {{{stale, 40}, {e4, 30}, {d4, 25}}, e4, {e4, d4}},  // the stale line is dropped
        {{{stale, 40}, {mv("a8", "a1"), 30}}, e4, {e4}},     // nothing legal: the best
        {{{d4, 30}, {stale, 20}}, e4, {e4}},                 // the best is not among them
        {{}, e4, {e4}},
    };
    // clang-format on
    for (const auto& c : cases) {
        uint64_t state = 3;
        for (int round = 0; round < 50; round++) {
            const Move m = level_choose(game_position, c.lines.data(), int(c.lines.size()), c.best,
                                        weakest, state);
            EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), m), c.allowed.end()) << m;
        }
    }
}

// The lines of text that start with prefix, in order.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find(prefix);
        if (at != std::string::npos && line.find_first_not_of(' ') == at)
            found.push_back(line.substr(at));
    }
    return found;
}

TEST(Levels, APlayedMoveIsAlwaysLegal) {
    // clang-format off
    const struct { const char* fen; bool knightmate; } positions[] = {
        {"k7/8/1K6/8/8/8/8/7R w - -", false},     // Rh8 mates; a weak level may miss it
        {"7k/8/8/8/8/8/6q1/7K w - -", false},     // one legal move, Kxg2
        {"8/5P1k/8/8/8/8/1p4K1/8 b - -", false},  // promotions on both sides
        {START_FEN, true},
        {"r1bqkb1r/pppp1ppp/2n2n2/4p3/4P3/2N2N2/PPPP1PPP/R1BQKB1R w KQkq -", true},
        {"8/8/3k4/8/8/4K3/8/8 w - -", true},      // only the royal knights
    };
    // clang-format on
    for (const auto& p : positions) {
        for (const char* elo : {"1000", "1400", "1800", "2000"}) {
            for (const char* seed : {"1", "2", "3"}) {
                SCOPED_TRACE(std::string(p.fen) + (p.knightmate ? " (Knightmate)" : "") + " Elo " +
                             elo + " seed " + seed);
                ASSERT_TRUE(setup(p.fen, p.knightmate));
                char error[SETTING_ERROR_SIZE];
                ASSERT_TRUE(set_setting("UCI_LimitStrength", "true", error));
                ASSERT_TRUE(set_setting("UCI_Elo", elo, error));
                ASSERT_TRUE(set_setting("Level Seed", seed, error));
                const std::vector<Move> legal = legal_moves(game_position);
                SearchLimits limits = game.limits;
                limits.depth = 6;
                limits.at_level = true;
                SearchResult result;
                capture([&] { result = search_move(limits); });
                const Move m = result.best_move;
                ASSERT_NE(std::find(legal.begin(), legal.end(), m), legal.end()) << m;
                if (legal.size() == 1) {
                    EXPECT_EQ(m, legal[0]);
                }
                // The score is the played move's: a slower mate chosen is no mate announced.
                const int score = result.score;
                game_play(m, true);
                EXPECT_EQ(score == MATE_SCORE, game_status() == GAME_MATE) << coord(m);
            }
        }
    }
}

// A UCI session: the handshake, script, quit; the output with the times and speeds taken out,
// which differ between equal searches.
std::string uci_session(const std::string& script) {
    const std::string out = run_engine("uci\n" + script + "quit\n");
    return std::regex_replace(out, std::regex(" (time|nps) [0-9]+"), "");
}

std::string uci_level(int elo, int seed, const std::string& limit = "true") {
    return "setoption name UCI_LimitStrength value " + limit + "\nsetoption name UCI_Elo value " +
           std::to_string(elo) + "\nsetoption name Level Seed value " + std::to_string(seed) + "\n";
}

// A few moves of a game, each searched as a GUI asks.
std::string uci_game(const std::string& go) {
    std::string script;
    for (const char* position : {
             "startpos",
             "startpos moves e2e4 e7e5 g1f3",
             "fen r1bqkbnr/pppp1ppp/2n5/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 3 3",
             "fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
             "fen 2r3k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1",
             "fen 8/2k5/8/3P4/4K3/8/8/8 w - - 0 1",
         }) {
        script += std::string("position ") + position + "\n" + go + "\n";
    }
    return script;
}

TEST(Levels, UciGamesRepeatUnderAFixedSeed) {
    const std::string clock = "go wtime 60000 btime 60000 winc 600 binc 600";
    const std::string two_games =
        "ucinewgame\n" + uci_game(clock) + "ucinewgame\n" + uci_game(clock);
    const std::vector<std::string> seven =
        lines_starting(uci_session(uci_level(1000, 7) + two_games), "bestmove");
    ASSERT_EQ(seven.size(), 12u);
    // Each new game starts the choices afresh, in this run and the next.
    EXPECT_EQ(std::vector<std::string>(seven.begin(), seven.begin() + 6),
              std::vector<std::string>(seven.begin() + 6, seven.end()));
    EXPECT_EQ(lines_starting(uci_session(uci_level(1000, 7) + two_games), "bestmove"), seven);
    EXPECT_NE(lines_starting(uci_session(uci_level(1000, 8) + two_games), "bestmove"), seven);

    // Without UCI_LimitStrength the other two settings change nothing; full strength is the
    // modern search's own play.
    const std::string nodes = uci_game("go nodes 20000");
    EXPECT_EQ(uci_session(uci_level(1000, 7, "false") + nodes), uci_session(nodes));
    EXPECT_EQ(uci_session(uci_level(2000, 7) + nodes),
              uci_session("setoption name Search value modern\n" + nodes));
}

// A level plays on one thread whatever Threads says, so that its strength is the one measured:
// under a fixed seed its moves are the same with four threads.
TEST(LevelsThreads, ALevelPlaysTheSameMovesWithAnyThreadCount) {
    const std::string game =
        "ucinewgame\n" + uci_game("go wtime 60000 btime 60000 winc 600 binc 600");
    const std::vector<std::string> one =
        lines_starting(uci_session(uci_level(1200, 7) + game), "bestmove");
    ASSERT_EQ(one.size(), 6u);
    const std::string four = "setoption name Threads value " +
                             std::to_string(std::min(4, hardware_search_threads())) + "\n";
    EXPECT_EQ(lines_starting(uci_session(four + uci_level(1200, 7) + game), "bestmove"), one);
}

TEST(Levels, PromptGamesRepeatUnderAFixedSeed) {
    std::string moves;
    for (int i = 0; i < 8; i++) moves += "go\n";
    auto session = [&](const std::string& options) {
        return without_times(run_engine(options + "new\n" + moves + "new\n" + moves + "quit\n"));
    };
    const std::string level = "option UCI_LimitStrength=true\noption UCI_Elo=1000\n";
    const std::vector<std::string> seven =
        lines_starting(session(level + "option Level Seed=7\n"), "move ");
    ASSERT_EQ(seven.size(), 16u);
    EXPECT_EQ(std::vector<std::string>(seven.begin(), seven.begin() + 8),
              std::vector<std::string>(seven.begin() + 8, seven.end()));
    EXPECT_EQ(lines_starting(session(level + "option Level Seed=7\n"), "move "), seven);
    EXPECT_NE(lines_starting(session(level + "option Level Seed=8\n"), "move "), seven);

    // Off, nothing changes (the settings as program arguments this time): a game without new,
    // so that the clock seeds no draws.
    EXPECT_EQ(without_times(run_engine(moves + "quit\n", {"UCI_Elo=1000", "Level Seed=7"})),
              without_times(run_engine(moves + "quit\n")));
}

}  // namespace
