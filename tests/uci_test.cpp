// Tarvok chess engine.
// The UCI front end, end to end through a pipe held open, and its pieces in process.
#include "ui/uci/uci.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "game/game.h"
#include "nnue/net.h"
#include "position/fen.h"
#include "position/hash.h"
#include "position/make_move.h"
#include "position/stacks.h"
#include "search/options.h"
#include "search/search.h"
#include "search/think.h"
#include "support/engine_process.h"
#include "support/pattern.h"
#include "support/test_support.h"
#include "ui/engine.h"
#include "ui/input.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t ms_since(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// The engine binary with its standard input held open, started at once, with the UCI reading
// conveniences these tests share.
class Engine : public EngineProcess {
public:
    explicit Engine(const std::string& dir = "") { start(dir); }

    // Lines up to and including the first that starts with prefix.
    std::vector<std::string> until(const std::string& prefix, int timeout_ms = 20000) {
        std::vector<std::string> lines;
        for (;;) {
            lines.push_back(line(timeout_ms));
            const std::string& l = lines.back();
            if (l.rfind(prefix, 0) == 0 || l == "<timeout>" || l == "<eof>") return lines;
        }
    }

    // Starts UCI and reads the banner and the handshake.
    std::vector<std::string> start_uci() {
        send("uci");
        return until("uciok");
    }
};

const Pattern INFO_LINE(
    R"(info depth \d+ score (cp -?\d+|mate -?\d+) time \d+ nodes \d+ nps \d+ pv( [a-h][1-8][a-h][1-8][qrbnm]?)+)");

// The lines of a search without the time and speed, which differ from run to run.
std::vector<std::string> without_timing(std::vector<std::string> lines) {
    static const Pattern timing(R"( time \d+ nodes (\d+) nps \d+)");
    for (std::string& l : lines) l = timing.replace_all(l, " nodes $1");
    return lines;
}

std::string last_of(const std::vector<std::string>& lines) {
    return lines.empty() ? "" : lines.back();
}

// The position a UCI position line (startpos or a FEN the reader takes, then moves) sets up, in
// process; false when it cannot be set up.
bool set_up(const std::string& position, bool knightmate) {
    std::istringstream words(position);
    std::string word, fen;
    words >> word >> word;  // "position", then "startpos" or "fen"
    if (word == "fen") {
        while (words >> word && word != "moves") fen += (fen.empty() ? "" : " ") + word;
    } else {
        fen = START_FEN;
        words >> word;  // "moves"
    }
    if (!setup(fen.c_str(), knightmate)) return false;
    while (words >> word) {
        const Move m = parse_uci_move(game_position, word.c_str());
        if (m == 0) return false;
        apply_move(game_position, m);
        game_position.hash_history[game_position.ply] = position_hash(game_position);
    }
    return true;
}

// Whether a bestmove line answers a go in position: a legal move there, or 0000 when none is.
bool answers(const std::string& line, const std::string& position, bool knightmate = false) {
    if (line.rfind("bestmove ", 0) != 0 || !set_up(position, knightmate)) return false;
    const std::string best = line.substr(strlen("bestmove "));
    return best == "0000" ? legal_moves(game_position).empty()
                          : parse_uci_move(game_position, best.c_str()) != 0;
}

// The bestmove lines of the next count searches, the other lines skipped; fewer when the output
// ends or stays silent for timeout_ms (a search that waits for a stop).
std::vector<std::string> best_moves(EngineProcess& e, size_t count, int timeout_ms = 20000) {
    std::vector<std::string> found;
    while (found.size() < count) {
        const std::string l = e.line(timeout_ms);
        if (l == "<timeout>" || l == "<eof>") break;
        EXPECT_EQ(l.rfind("info string error", 0), std::string::npos) << l;
        if (l.rfind("bestmove", 0) == 0) found.push_back(l);
    }
    return found;
}

}  // namespace

namespace {

// The handshake after "uci": the engine's name, then its options, the settings table's last, and
// the nets in use (here the built-in ones) by their hash.
std::vector<std::string> handshake_lines() {
    char normal[NNUE_SOURCE_SIZE + 32], knightmate[NNUE_SOURCE_SIZE + 32];
    return {
        "id name Tarvok 1.4.4",
        "id author Oren Talvik",
        "option name UCI_Variant type combo default normal var normal var knightmate",
        "option name OwnBook type check default false",
        "option name SAN PV type check default false",
        "option name Search type combo default modern var classic var modern",
        "option name Hash type spin default 16 min 1 max 1048576",
        // As many threads as the machine has.
        "option name Threads type spin default 1 min 1 max " +
            std::to_string(hardware_search_threads()),
        "option name MultiPV type spin default 1 min 1 max 64",
        "option name Move Overhead type spin default 30 min 0 max 5000",
        "option name Ponder type check default false",
        "option name UCI_LimitStrength type check default false",
        "option name UCI_Elo type spin default 2000 min 1000 max 2000",
        "option name Level Seed type spin default 0 min 0 max 2147483646",
        "option name Eval type combo default net var net var classic",
        "option name EvalFile type string default built-in",
        "option name EvalFileKnightmate type string default built-in",
        "option name Clear Hash type button",
        std::string("info string net normal ") + nnue_describe(0, normal, sizeof normal) +
            ", knightmate " + nnue_describe(1, knightmate, sizeof knightmate),
        "uciok",
    };
}

}  // namespace

const std::vector<std::string> HANDSHAKE = handshake_lines();

TEST(UciSession, HandshakeThenNoPromptOrBanner) {
    Engine e;
    const std::vector<std::string> lines = e.start_uci();
    // The banner and the prompt come before "uci" is read; the prompt's line is ended first.
    ASSERT_GE(lines.size(), HANDSHAKE.size() + 1);
    EXPECT_EQ(lines[lines.size() - HANDSHAKE.size() - 1], "tarvo> ");
    EXPECT_EQ(std::vector<std::string>(lines.end() - long(HANDSHAKE.size()), lines.end()),
              HANDSHAKE);

    // From here on every line is an answer: no prompt in front of it.
    e.send("isready");
    EXPECT_EQ(e.line(), "readyok");
    e.send("debug on");
    e.send("ucinewgame");
    e.send("isready");
    EXPECT_EQ(e.line(), "readyok");
    e.send("uci");
    EXPECT_EQ(e.until("uciok"), HANDSHAKE);
    e.send("quit");
    EXPECT_EQ(e.wait_exit(), 0);
    EXPECT_EQ(e.line(), "<eof>");
}

TEST(UciSession, GoDepthPrintsAnInfoLinePerIterationThenALegalBestMove) {
    Engine e;
    e.start_uci();
    e.send("setoption name Search value classic");  // the lines pinned are the classic search's
    e.send("position startpos moves e2e4 e7e5 g1f3");
    e.send("go depth 5");
    const std::vector<std::string> lines = e.until("bestmove");
    ASSERT_EQ(lines.size(), 6u) << last_of(lines);
    for (size_t d = 1; d <= 5; d++) {
        EXPECT_TRUE(INFO_LINE.matches(lines[d - 1])) << lines[d - 1];
        EXPECT_EQ(lines[d - 1].rfind("info depth " + std::to_string(d) + " ", 0), 0u)
            << lines[d - 1];
    }
    // The move is black's, and the one the last line's principal variation begins with.
    const std::string best = lines[5].substr(strlen("bestmove "));
    EXPECT_TRUE(Pattern("bestmove [a-h][1-8][a-h][1-8]").matches(lines[5])) << lines[5];
    EXPECT_NE(lines[4].find(" pv " + best), std::string::npos) << lines[4];
    setup("rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2");
    EXPECT_NE(parse_uci_move(game_position, best.c_str()), 0) << best;
}

TEST(UciSession, StopEndsAnInfiniteSearchAtOnce) {
    Engine e;
    e.start_uci();
    e.send("position startpos");
    e.send("go infinite");
    // Let it get past the first iterations, then stop.
    std::string first = e.line();
    EXPECT_EQ(first.rfind("info depth 1 ", 0), 0u) << first;
    usleep(300 * 1000);
    const auto sent = Clock::now();
    e.send("stop");
    const std::vector<std::string> lines = e.until("bestmove");
    const int64_t took = ms_since(sent);
    printf("stop answered with bestmove after %" PRId64 " ms\n", took);
    // The next node check is at most 1024 nodes away: far less than this, even sanitized.
    EXPECT_LT(took, 100);
    EXPECT_TRUE(Pattern("bestmove [a-h][1-8][a-h][1-8]").matches(last_of(lines))) << last_of(lines);
    // The engine listens again as before.
    e.send("isready");
    EXPECT_EQ(e.line(), "readyok");
}

TEST(UciSession, IsreadyIsAnsweredDuringASearchAndOtherLinesWaitForIt) {
    Engine e;
    e.start_uci();
    e.send("position startpos");
    e.send("go infinite");
    EXPECT_EQ(e.line().rfind("info depth 1 ", 0), 0u);
    // A position sent during the search is taken after it, in its order.
    e.send("position startpos moves e2e4");
    const auto sent = Clock::now();
    e.send("isready");
    std::vector<std::string> lines = e.until("readyok", 2000);
    const int64_t took = ms_since(sent);
    printf("isready answered during the search after %" PRId64 " ms\n", took);
    EXPECT_EQ(last_of(lines), "readyok");
    EXPECT_LT(took, 1000);
    for (const std::string& l : lines) EXPECT_EQ(l.rfind("bestmove", 0), std::string::npos) << l;
    e.send("stop");
    const std::string best = last_of(e.until("bestmove"));
    // White's move.
    EXPECT_TRUE(Pattern("bestmove [a-h][1-2][a-h][3-4]").matches(best)) << best;
    e.send("go depth 2");
    const std::string reply = last_of(e.until("bestmove"));
    // Black's move.
    EXPECT_TRUE(Pattern("bestmove [a-h][7-8][a-h][5-6]").matches(reply)) << reply;
}

// Lines take effect in the order they came, however fast: a stop or ponderhit ends the search
// it follows and never one that a go queued before it is yet to start, isready and debug do not
// stand in its way, and a stop already sent keeps no search waiting. A ponderhit without a clock
// answers as a go without limits does, in both searches.
TEST(UciSession, LinesTakeEffectInTheirOrder) {
    const struct {
        const char* lines;  // sent in one write
        int first_depth;    // the depth the first search must finish, or 0
        int waiting;        // the bestmoves that come only after a stop yet to be sent
    } cases[] = {
        {"position startpos\ngo depth 5\ngo infinite\nstop\n", 5, 0},
        // A GUI stepping through a game in analysis.
        {"position startpos moves e2e4\ngo infinite\nstop\n"
         "position startpos moves e2e4 e7e5\ngo infinite\n",
         0, 1},
        {"position startpos\ngo infinite\nposition startpos moves e2e4\ngo depth 30\nstop\n", 0, 0},
        {"position startpos\ngo infinite\nisready\ndebug off\nstop\n"
         "position startpos moves d2d4\ngo depth 2\n",
         0, 0},
        {"position startpos\ngo ponder\nponderhit\n", 0, 0},
        {"setoption name Search value modern\nposition startpos\ngo ponder\nponderhit\n", 0, 0},
        {"setoption name Search value modern\nposition startpos\n"
         "go ponder wtime 2000 btime 2000\nponderhit\n",
         0, 0},
        {"setoption name Search value modern\nposition startpos\ngo ponder depth 4\nponderhit\n", 4,
         0},
        // The ponderhit is the second ponder search's: the first waits for its stop.
        {"position startpos\ngo ponder\nposition startpos moves e2e4\ngo ponder\nponderhit\n", 0,
         2},
        {"setoption name Search value modern\nposition startpos\ngo ponder\n"
         "position startpos moves e2e4\ngo ponder\nponderhit\n",
         0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        std::vector<std::string> positions;  // the position of each go
        std::istringstream lines(c.lines);
        std::string position = "position startpos";
        for (std::string l; std::getline(lines, l);) {
            if (l.rfind("position", 0) == 0) position = l;
            if (l.rfind("go", 0) == 0) positions.push_back(position);
        }
        Engine e;
        e.start_uci();
        e.send_raw(c.lines);
        std::vector<std::string> best;
        std::string deepest;  // the last info line of the first search
        while (best.size() < positions.size() - size_t(c.waiting)) {
            const std::string l = e.line();
            ASSERT_NE(l, "<timeout>");
            if (l.rfind("info depth", 0) == 0 && best.empty()) deepest = l;
            if (l.rfind("bestmove", 0) == 0) best.push_back(l);
        }
        if (c.first_depth > 0) {
            EXPECT_EQ(deepest.rfind("info depth " + std::to_string(c.first_depth) + " ", 0), 0u)
                << deepest;
        }
        if (c.waiting > 0) {
            // Twice: the poll that answers the first isready may also take a line queued before it
            // and end a search, whose bestmove then comes before the second readyok.
            for (int round = 0; round < 2; round++) {
                e.send("isready");
                for (const std::string& l : e.until("readyok"))
                    EXPECT_EQ(l.rfind("bestmove", 0), std::string::npos) << l;
            }
            e.send("stop");
            for (const std::string& l : best_moves(e, size_t(c.waiting))) best.push_back(l);
        }
        ASSERT_EQ(best.size(), positions.size());
        for (size_t i = 0; i < best.size(); i++)
            EXPECT_TRUE(answers(best[i], positions[i])) << best[i] << " after " << positions[i];
        e.send("quit");
        EXPECT_EQ(e.wait_exit(), 0);
    }
}

TEST(UciSession, QuitDuringASearchEndsTheProcessAfterTheBestMove) {
    Engine e;
    e.start_uci();
    e.send("go infinite");
    EXPECT_EQ(e.line().rfind("info depth 1 ", 0), 0u);
    e.send("quit");
    const std::string best = last_of(e.until("bestmove", 2000));
    EXPECT_TRUE(Pattern("bestmove [a-h][1-8][a-h][1-8]").matches(best)) << best;
    EXPECT_EQ(e.wait_exit(), 0);
}

// The end of the input ends the search, whatever its limits, and then the program: the GUI is
// gone. Lines before the end still take effect first, in their order.
TEST(UciSession, EndOfInputEndsTheSearchAndTheProgram) {
    const struct {
        const char* lines;
        std::vector<const char*> positions;  // that of each go
    } cases[] = {
        {"go infinite\n", {"position startpos"}},
        {"go depth 60\n", {"position startpos"}},
        {"go nodes 100000000\n", {"position startpos"}},
        {"go movetime 600000\n", {"position startpos"}},
        {"go wtime 600000 btime 600000 winc 1000 binc 1000\n", {"position startpos"}},
        {"go depth 3\nposition startpos moves e2e4\ngo nodes 100000000\n",
         {"position startpos", "position startpos moves e2e4"}},
        {"setoption name Search value modern\ngo ponder\n", {"position startpos"}},
        {"setoption name Search value modern\ngo ponder\nponderhit\n", {"position startpos"}},
        {"setoption name Search value modern\ngo mate 10\n", {"position startpos"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        Engine e;
        e.start_uci();
        e.send_raw(c.lines);
        e.close_input();
        const std::vector<std::string> best = best_moves(e, c.positions.size() + 1, 10000);
        ASSERT_EQ(best.size(), c.positions.size());
        for (size_t i = 0; i < best.size(); i++) EXPECT_TRUE(answers(best[i], c.positions[i]));
        EXPECT_EQ(e.wait_exit(), 0);
    }
}

// With any thread count from 1 to 8, every go is answered by one legal bestmove, in order: at a
// depth, a node count and a time, an infinite search stopped, a ponder search hit and one
// stopped, and last an infinite search that the end of the input ends.
TEST(UciSession, EveryGoIsAnsweredOnceWithAnyThreads) {
    const std::string positions[] = {
        "position startpos", "position startpos moves e2e4 c7c5 g1f3",
        "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"};
    const struct {
        const char* go;
        const char* then;  // sent a moment after the go, or nullptr
    } steps[] = {
        {"go depth 8", nullptr},
        {"go nodes 20000", nullptr},
        {"go movetime 100", nullptr},
        {"go infinite", "stop"},
        {"go ponder wtime 2000 btime 2000", "ponderhit"},
        {"go ponder wtime 2000 btime 2000", "stop"},
    };
    // As many as the machine has, up to eight.
    for (int threads = 1; threads <= std::min(8, hardware_search_threads()); threads++) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        Engine e;
        e.start_uci();
        e.send("setoption name Threads value " + std::to_string(threads));
        e.send("setoption name Ponder value true");
        size_t n = 0;
        for (const auto& step : steps) {
            SCOPED_TRACE(step.go);
            const std::string& position = positions[n++ % 3];
            e.send(position);
            e.send(step.go);
            if (step.then != nullptr) {
                usleep(50 * 1000);
                e.send(step.then);
            }
            const std::vector<std::string> best = best_moves(e, 1, 10000);
            ASSERT_EQ(best.size(), 1u);
            EXPECT_TRUE(answers(best[0], position)) << best[0];
        }
        e.send(positions[0]);
        e.send("go infinite");
        e.close_input();
        const std::vector<std::string> best = best_moves(e, 2, 10000);
        ASSERT_EQ(best.size(), 1u);
        EXPECT_TRUE(answers(best[0], positions[0])) << best[0];
        EXPECT_EQ(e.wait_exit(), 0);
    }
}

TEST(UciSession, StopBeforeTheFirstIterationEndsGivesALegalMove) {
    // Every pawn one step from promotion: the first iteration alone runs for a long time.
    Engine e;
    e.start_uci();
    e.send("position fen rnbq1bnr/PPPPPPP1/7k/8/8/7K/ppppppp1/RNBQ1BNR w - - 0 1");
    e.send("go infinite");
    usleep(200 * 1000);
    const auto sent = Clock::now();
    e.send("stop");
    const std::vector<std::string> lines = e.until("bestmove");
    printf("stop in a first iteration answered after %" PRId64 " ms\n", ms_since(sent));
    EXPECT_LT(ms_since(sent), 1000);
    ASSERT_EQ(lines.size(), 1u) << lines[0];
    setup("rnbq1bnr/PPPPPPP1/7k/8/8/7K/ppppppp1/RNBQ1BNR w - - 0 1");
    EXPECT_NE(parse_uci_move(game_position, lines[0].substr(9).c_str()), 0) << lines[0];
}

TEST(UciSession, TheMoversOwnClockCounts) {
    // One side has a long clock and the other 800 ms: a search on the long one would run for
    // seconds, one on the short one ends within an eighth of it.
    const struct {
        const char* position;
        const char* go;
    } cases[] = {
        {"position startpos", "go wtime 800 btime 600000 winc 0 binc 60000 movestogo 1"},
        {"position startpos moves e2e4", "go wtime 600000 btime 800 winc 60000 binc 0 movestogo 1"},
    };
    Engine e;
    e.start_uci();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.go);
        e.send(c.position);
        const auto start = Clock::now();
        e.send(c.go);
        EXPECT_EQ(last_of(e.until("bestmove")).rfind("bestmove ", 0), 0u);
        EXPECT_LT(ms_since(start), 800);
    }
}

// Only infinite and ponder wait for a stop. Every other go ends by itself, at once when its
// limit is zero or below or it names none, and numbers too big for any type are read as huge.
TEST(UciSession, OnlyInfiniteAndPonderWaitForStop) {
    const struct {
        const char* go;
        bool waits;
    } cases[] = {
        {"go movetime 0", false},
        {"go movetime -1", false},
        {"go nodes 0", false},
        {"go nodes -5", false},
        {"go depth 0", false},
        {"go wtime -100 btime 5000", false},  // white's clock has fallen below zero
        {"go wtime -1 btime -1", false},
        {"go wtime 0 btime 0 winc 0 binc 0", false},
        {"go winc 100", false},
        {"go movestogo 40", false},
        {"go", false},
        {"go wtime -99999999999999999999 btime 1000", false},
        {"go movetime 99999999999999999999 nodes 3000", false},
        {"go nodes 99999999999999999999 depth 2", false},
        {"go depth 99999999999999999999 nodes 3000", false},
        {"go wtime 1000 btime 1000 winc 99999999999999999999 binc 99999999999999999999", false},
        {"go wtime 99999999999999999999 btime 99999999999999999999 movestogo 1 depth 2", false},
        {"go infinite", true},
        {"go ponder", true},
        {"go ponder wtime 1000 btime 1000", true},
        {"go infinite movetime 0", true},
    };
    Engine e;
    e.start_uci();
    const std::string position = "position startpos moves e2e4 e7e5";
    e.send(position);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.go);
        e.send(c.go);
        if (c.waits) {
            e.send("isready");
            for (const std::string& l : e.until("readyok"))
                EXPECT_EQ(l.rfind("bestmove", 0), std::string::npos) << l;
            e.send("stop");
        }
        const std::vector<std::string> best = best_moves(e, 1);
        ASSERT_EQ(best.size(), 1u);
        EXPECT_TRUE(answers(best[0], position)) << best[0];
    }
}

TEST(UciSession, ALineSplitAcrossPollsIsReadWhole) {
    // The first half of a line arrives during a search, the rest with a stop after it: the
    // poll keeps the half, and the line is run after the search, as sent.
    Engine e;
    e.start_uci();
    e.send("position startpos");
    e.send("go infinite");
    EXPECT_EQ(e.line().rfind("info depth 1 ", 0), 0u);
    e.send_raw("position startpos mo");
    usleep(100 * 1000);
    e.send_raw("ves e2e4\nisready\nstop\n");
    std::vector<std::string> lines = e.until("readyok");
    EXPECT_EQ(last_of(lines), "readyok");
    EXPECT_EQ(last_of(e.until("bestmove")).rfind("bestmove ", 0), 0u);
    e.send("go depth 2");
    const std::string reply = last_of(e.until("bestmove"));
    // Black's move.
    EXPECT_TRUE(Pattern("bestmove [a-h][7-8][a-h][5-6]").matches(reply)) << reply;
}

TEST(UciSession, MovetimeAndClockEndTheSearchInTime) {
    Engine e;
    e.start_uci();
    e.send("position startpos moves e2e4");
    auto start = Clock::now();
    e.send("go movetime 300");
    EXPECT_EQ(last_of(e.until("bestmove")).rfind("bestmove ", 0), 0u);
    const int64_t movetime_took = ms_since(start);
    start = Clock::now();
    e.send("go wtime 3000 btime 3000 winc 0 binc 0");
    EXPECT_EQ(last_of(e.until("bestmove")).rfind("bestmove ", 0), 0u);
    const int64_t clock_took = ms_since(start);
    printf("movetime 300 took %" PRId64 " ms; 3 s on the clock took %" PRId64 " ms\n",
           movetime_took, clock_took);
    EXPECT_LT(movetime_took, 300 + 500);
    EXPECT_LT(clock_took, 3000 / 8 + 500);
}

// A GUI at its most erratic: position, go, stop and isready in random order and at random pace,
// in both variants, from a fixed seed. Every go gets exactly one bestmove, in order, legal in the
// position it was given, and once a last stop is sent no search is left waiting.
TEST(UciSession, RandomSessionsAnswerEveryGoInOrder) {
    const char* gos[] = {"go depth 1",
                         "go depth 3",
                         "go nodes 3000",
                         "go movetime 15",
                         "go infinite",
                         "go infinite",
                         "go nodes 0",
                         "go movetime 0",
                         "go",
                         "go wtime 300 btime 300 winc 10 binc 10"};
    for (const bool knightmate : {false, true}) {
        SCOPED_TRACE(knightmate ? "knightmate" : "normal");
        std::mt19937 random(knightmate ? 20261224 : 1224);
        Engine e;
        e.start_uci();
        if (knightmate) e.send("setoption name UCI_Variant value knightmate");
        std::string position = "position startpos";
        std::vector<std::string> positions;  // that of each go, in order
        std::string sent;
        for (int step = 0; step < 120; step++) {
            const auto what = random() % 8;
            std::string line;
            if (what < 2) {
                // A game of up to 16 random plies.
                ASSERT_TRUE(set_up("position startpos", knightmate));
                line = "position startpos moves";
                for (size_t n = random() % 17; n > 0; n--) {
                    const std::vector<Move> moves = legal_moves(game_position);
                    if (moves.empty()) break;
                    const Move m = moves[random() % moves.size()];
                    char text[8];
                    uci_move_text(game_position, m, text);
                    line += std::string(" ") + text;
                    apply_move(game_position, m);
                }
                position = line;
            } else if (what < 5) {
                line = gos[random() % std::size(gos)];
                positions.push_back(position);
            } else if (what < 7) {
                line = "stop";
            } else {
                line = "isready";
            }
            e.send(line);
            sent += line + "\n";
            // A burst, or a pause of up to 20 ms.
            if (random() % 2 != 0) usleep(useconds_t(random() % 20000));
        }
        e.send("stop");
        const std::vector<std::string> best = best_moves(e, positions.size());
        ASSERT_EQ(best.size(), positions.size()) << sent;
        for (size_t i = 0; i < best.size(); i++) {
            EXPECT_TRUE(answers(best[i], positions[i], knightmate))
                << "go " << i << ": " << best[i] << " after " << positions[i] << "\n"
                << sent;
        }
        // Nothing more: no search runs, and no answer is left over.
        e.send("isready");
        EXPECT_EQ(e.until("readyok"), std::vector<std::string>{"readyok"});
        e.send("quit");
        EXPECT_EQ(e.wait_exit(), 0);
    }
}

TEST(UciSession, MateScoresCountMovesAndAreNegativeWhenMated) {
    const struct {
        const char* position;
        const char* score;
        const char* best;
    } cases[] = {
        {"fen 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "score mate 1", "bestmove a1a8"},
        {"fen 7k/p7/6K1/8/8/8/8/1R6 b - - 0 1", "score mate -1", nullptr},
        {"fen k7/8/2K5/8/8/8/8/7R w - - 0 1", "score mate 2", nullptr},
    };
    Engine e;
    e.start_uci();
    e.send("setoption name Search value classic");  // the lines pinned are the classic search's
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        e.send(std::string("position ") + c.position);
        e.send("go depth 5");
        const std::vector<std::string> lines = e.until("bestmove");
        ASSERT_GE(lines.size(), 2u);
        const std::string& info = lines[lines.size() - 2];
        EXPECT_NE(info.find(c.score), std::string::npos) << info;
        if (c.best != nullptr) {
            EXPECT_EQ(lines.back(), c.best);
        }
    }
}

TEST(UciSession, NoLegalMoveGivesBestmove0000) {
    Engine e;
    e.start_uci();
    e.send("position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");  // stalemate
    e.send("go depth 3");
    EXPECT_EQ(e.until("bestmove"),
              (std::vector<std::string>{"info depth 0 score cp 0", "bestmove 0000"}));
    e.send("position fen R6k/6pp/8/8/8/8/8/6K1 b - - 0 1");  // mated
    e.send("go depth 3");
    EXPECT_EQ(e.until("bestmove"),
              (std::vector<std::string>{"info depth 0 score mate 0", "bestmove 0000"}));
}

TEST(UciSession, BadInputIsAnsweredAndChangesNothing) {
    // clang-format off
    const struct {
        const char* line;
        const char* answer;
    } cases[] = {
        {"foo bar", "info string error: unknown command: foo"},
        {"xboard", "info string error: unknown command: xboard"},
        {"position startpos moves e2e4 e7e5 e1e2 e8e7 e2e5", "info string error: illegal move in position: e2e5"},
        {"position startpos moves e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1g1x", "info string error: illegal move in position: e1g1x"},
        {"position startpos moves e7e5", "info string error: illegal move in position: e7e5"},
        {"position startpos moves e2e4q", "info string error: illegal move in position: e2e4q"},
        {"position startpos moves e2e4 junk", "info string error: illegal move in position: junk"},
        {"position fen 8/8/8/8/8/8/8/8 w - - 0 1", "info string error: bad FEN: each side needs exactly one king"},
        {"position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN w KQkq - 0 1",
         "info string error: bad FEN: each of the eight ranks must describe eight squares"},
        {"position fen rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
         "info string error: bad FEN: unknown character in the placement"},
        {"position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1",
         "info string error: bad FEN: the side to move must be w or b"},
        {"position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkx - 0 1",
         "info string error: bad FEN: the castling field takes K, Q, k, q or -"},
        {"position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e4 0 1",
         "info string error: bad FEN: bad en-passant square"},
        {"position fen 4k3/8/8/8/8/8/8/4KR2 w - - 0 1 moves", nullptr},  // fine: checks the table
        {"position fen 4k3/4R3/8/8/8/8/8/4K3 w - - 0 1", "info string error: bad FEN: the side not to move is in check"},
        {"position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", "info string error: bad FEN: a FEN needs at least the placement and the side to move"},
        {"position fen 4k3/8/8/8/8/8/8/4KM2 w - - 0 1", "info string error: bad FEN: unknown character in the placement"},
        {"position", "info string error: position needs startpos or fen"},
        {"position middle", "info string error: position needs startpos or fen: middle"},
        {"position startpos e2e4", "info string error: position: expected moves: e2e4"},
        {"setoption name Hash value 0", "info string error: Hash takes a whole number from 1 to 1048576 MB, not \"0\""},
        {"setoption name Move Overhead value 5001", "info string error: Move Overhead takes a whole number from 0 to 5000 ms, not \"5001\""},
        {"setoption name Searches value modern", "info string error: unknown setting \"Searches\"; the settings are SAN PV, Search, Hash, Threads, MultiPV, Move Overhead, Ponder, UCI_LimitStrength, UCI_Elo, Level Seed, Friendly, Eval, EvalFile, EvalFileKnightmate"},
        {"setoption name UCI_Variant value crazyhouse", "info string error: unknown value of UCI_Variant: crazyhouse"},
        {"setoption name OwnBook value maybe", "info string error: unknown value of OwnBook: maybe"},
        {"setoption name SAN PV value yes", "info string error: SAN PV takes true or false, not \"yes\""},
        {"setoption UCI_Variant", "info string error: setoption needs name"},
        {"go perft 0", "info string error: go perft takes one depth from 1 to 5"},
        {"go perft 6", "info string error: go perft takes one depth from 1 to 5"},
        {"go perft", "info string error: go perft takes one depth from 1 to 5"},
        {"go perft 1 depth 2", "info string error: go perft takes one depth from 1 to 5"},
    };
    // clang-format on
    Engine e;
    e.start_uci();
    e.send("setoption name Search value classic");  // the lines pinned are the classic search's
    const std::string position = "position startpos moves d2d4 g8f6 c2c4";
    e.send(position);
    e.send("go depth 4");
    const std::vector<std::string> reference = without_timing(e.until("bestmove"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        if (c.answer == nullptr) continue;
        e.send(c.line);
        EXPECT_EQ(e.line(), c.answer);
        if (std::string(c.line).rfind("position", 0) == 0) {
            // The GUI's position is not on the board: no move answers a go until the next one.
            e.send("go depth 4");
            EXPECT_EQ(e.until("bestmove"),
                      (std::vector<std::string>{
                          "info string no position: the last position line was refused",
                          "bestmove 0000"}));
            e.send(position);
        }
        // The same search of the same position: nothing changed.
        e.send("go depth 4");
        EXPECT_EQ(without_timing(e.until("bestmove")), reference);
    }
}

// A go answers whatever its line holds: searchmoves keeps the search to the moves it names that
// are legal, mate N ends it at a mate in N or fewer, and a parameter that cannot be read is named
// and left out. Both searches, every line they print legal.
TEST(UciSession, GoReadsWhatItCanAndAlwaysAnswers) {
    // clang-format off
    const struct {
        const char* position;
        const char* go;
        const char* said;                   // an info string before the search, or nullptr
        std::vector<std::string> allowed;   // the bestmoves allowed; empty: any legal move
        const char* score;                  // in the last info line, or nullptr
    } cases[] = {
        {"position startpos", "go searchmoves e2e4 depth 3", nullptr, {"e2e4"}, nullptr},
        {"position startpos", "go depth 4 searchmoves a2a3 h2h3", nullptr, {"a2a3", "h2h3"}, nullptr},
        {"position startpos moves e2e4", "go searchmoves g8f6 b8c6 e7e5 movetime 100", nullptr, {"g8f6", "b8c6", "e7e5"}, nullptr},
        {"position startpos", "go searchmoves e2e5 g1f3 depth 2", "info string searchmoves: not a legal move here, ignored: e2e5", {"g1f3"}, nullptr},
        {"position startpos", "go searchmoves e7e5 depth 2", "info string searchmoves: not a legal move here, ignored: e7e5", {}, nullptr},
        {"position fen k7/8/2K5/8/8/8/8/7R w - - 0 1", "go mate 2", nullptr, {}, "score mate 2"},
        {"position fen 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "go mate 3", nullptr, {"a1a8"}, "score mate 1"},
        {"position startpos", "go frobnicate depth 2", "info string unknown go parameter, ignored: frobnicate", {}, nullptr},
        {"position startpos", "go depth", "info string go: a number is missing, ignored: depth", {}, nullptr},
        {"position startpos", "go wtime soon", "info string go: a number is missing, ignored: wtime", {}, nullptr},
    };
    // clang-format on
    for (const char* search : {"classic", "modern"}) {
        Engine e;
        e.start_uci();
        e.send(std::string("setoption name Search value ") + search);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(search) + ": " + c.go);
            e.send(c.position);
            e.send(c.go);
            const std::vector<std::string> lines = e.until("bestmove");
            ASSERT_FALSE(lines.empty());
            if (c.said != nullptr) {
                EXPECT_EQ(lines[0], c.said);
            } else {
                EXPECT_NE(lines[0].rfind("info string", 0), 0u) << lines[0];
            }
            EXPECT_TRUE(answers(lines.back(), c.position)) << lines.back();
            const std::string best = lines.back().substr(strlen("bestmove "));
            if (!c.allowed.empty()) {
                EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), best), c.allowed.end())
                    << best;
            }
            // Every printed line is legal move after move in its position.
            for (const std::string& l : lines) {
                const size_t pv = l.find(" pv ");
                if (l.rfind("info depth", 0) != 0 || pv == std::string::npos) continue;
                const std::string played = std::string(c.position) +
                                           (strstr(c.position, " moves") ? "" : " moves") +
                                           l.substr(pv + 3);
                EXPECT_TRUE(set_up(played, false)) << l;
            }
            for (const std::string& l : lines) {
                if (l.rfind("info depth", 0) != 0 || c.allowed.empty() ||
                    strstr(c.go, "searchmoves") == nullptr)
                    continue;
                const std::string first = l.substr(l.find(" pv ") + 4, 4);
                EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), first), c.allowed.end())
                    << l;
            }
            if (c.score != nullptr) {
                ASSERT_GE(lines.size(), 2u);
                EXPECT_NE(lines[lines.size() - 2].find(c.score), std::string::npos)
                    << lines[lines.size() - 2];
            }
        }
    }
}

// A GUI's game longer than the stacks hold is played on: the moves beyond start again from a
// later position, which keeps its counters and the recent positions for repetitions.
TEST(UciSession, ALongGameIsPlayedOn) {
    const std::vector<std::string> shuffle = {"g1f3", "g8f6", "f3g1", "f6g8"};
    for (const int plies : {1001, 1401, 1601}) {
        SCOPED_TRACE(plies);
        std::string line = "position startpos moves";
        for (int i = 0; i < plies; i++) line += " " + shuffle[size_t(i % 4)];
        Engine e;
        e.start_uci();
        e.send(line);
        e.send("go perft 1");
        // After an odd number of plies black's knight is to move from g8 with white's on f3.
        const int number = (plies + 1) / 2 + 1;
        EXPECT_EQ(e.line(),
                  "info string fen rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R b KQkq - " +
                      std::to_string(plies) + " " + std::to_string(number - 1));
        e.send("isready");
        e.until("readyok");
        for (const char* search : {"classic", "modern"}) {
            e.send(std::string("setoption name Search value ") + search);
            e.send("go depth 3");
            const std::string best = last_of(e.until("bestmove"));
            EXPECT_TRUE(Pattern("bestmove [a-h][5-8][a-h][5-8]").matches(best)) << best;
        }
    }
}

TEST(UciSession, PositionLinesLongerThanThePromptsLimit) {
    // 80 plies of knights going out and back: 400 characters of moves.
    std::string line = "position startpos moves";
    for (int i = 0; i < 20; i++) line += " g1f3 g8f6 f3g1 f6g8";
    line += " e2e4";
    Engine e;
    e.start_uci();
    e.send(line);
    e.send("go depth 2");
    const std::string best = last_of(e.until("bestmove"));
    // Black's move.
    EXPECT_TRUE(Pattern("bestmove [a-h][7-8][a-h][5-6]").matches(best)) << best;
}

TEST(UciSession, KnightmateIsChosenByUciVariantAndTheCommonerIsM) {
    Engine e;
    e.start_uci();
    e.send("setoption name UCI_Variant value knightmate");
    e.send("ucinewgame");
    // The royal piece jumps like a knight: e1 to d3 is legal in Knightmate only.
    e.send("position startpos moves e2e4 e7e5 e1d3");
    e.send("isready");
    EXPECT_EQ(e.line(), "readyok");
    // Both letters promote to the commoner, which GUIs write M in a FEN.
    for (const char* promotion : {"a7b8m", "a7b8n"}) {
        SCOPED_TRACE(promotion);
        e.send(std::string("position fen rm2k3/P7/8/8/8/8/8/4K3 w - - 0 1 moves ") + promotion);
        e.send("go depth 3");
        const std::vector<std::string> lines = e.until("bestmove");
        EXPECT_EQ(lines.front().rfind("info", 0), 0u) << lines.front();
    }
    e.send("position fen 4k3/P7/8/8/8/8/8/4K3 w - - 0 1 moves a7a8x");
    EXPECT_EQ(e.line(), "info string error: illegal move in position: a7a8x");
    e.send("setoption name UCI_Variant value normal");
    e.send("position startpos moves e2e4 e7e5 e1d3");
    EXPECT_EQ(e.line(), "info string error: illegal move in position: e1d3");
}

TEST(UciSession, GoPerftTellsTheStateAndTheLegalMovesInSanThenCountsTheLeaves) {
    // clang-format off
    const struct {
        const char* variant;
        const char* position;
        const char* go;
        std::vector<std::string> lines;  // up to the leaf count
    } cases[] = {
        {"normal", "position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "go perft 1",
         {"info string fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "info string status stalemate", "Nodes searched: 0"}},
        {"normal", "position fen R6k/6pp/8/8/8/8/8/6K1 b - - 0 1", "go perft 1",
         {"info string fen R6k/6pp/8/8/8/8/8/6K1 b - - 0 1", "info string status checkmate", "Nodes searched: 0"}},
        // The moves of the position count: check, and a clock and move number of their own.
        {"normal", "position fen 4k3/8/8/8/8/8/8/R3K3 w Q - 0 1 moves a1a8", "go perft 1",
         {"info string fen R3k3/8/8/8/8/8/8/4K3 b - - 1 1", "info string status check",
          "info string legal e8f7 Kf7", "info string legal e8e7 Ke7", "info string legal e8d7 Kd7",
          "Nodes searched: 3"}},
        {"knightmate", "position fen rm2k3/P7/8/8/8/8/8/4K3 w - - 0 1", "go perft 2",
         {"info string fen rm2k3/P7/8/8/8/8/8/4K3 w - - 0 1", "info string status playing",
          "info string legal a7b8q axb8=Q+", "info string legal a7b8r axb8=R+",
          "info string legal a7b8b axb8=B", "info string legal a7b8m axb8=M",
          "info string legal e1d3 Kd3", "info string legal e1f3 Kf3", "info string legal e1g2 Kg2",
          "info string legal e1c2 Kc2",
          "Nodes searched: 65"}},
    };
    // clang-format on
    Engine e;
    e.start_uci();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        e.send(std::string("setoption name UCI_Variant value ") + c.variant);
        e.send(c.position);
        e.send(c.go);
        EXPECT_EQ(e.until("Nodes searched"), c.lines);
    }
    // At the ply limit the game is over though moves remain.
    std::string line = "position startpos moves";
    for (int i = 0; i < GAME_PLY_LIMIT / 4; i++) line += " g1f3 g8f6 f3g1 f6g8";
    e.send("setoption name UCI_Variant value normal");
    e.send(line);
    e.send("go perft 1");
    const std::vector<std::string> lines = e.until("Nodes searched");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "info string status plylimit");
    // Nothing else changed: a search follows as usual.
    e.send("go depth 1");
    EXPECT_EQ(last_of(e.until("bestmove")).rfind("bestmove ", 0), 0u);
}

// The draws by rule that a front end refereeing a game ends it with: repetitions over the moves
// the position command gave (castling rights make a position differ), the half-move clock from
// the FEN and the moves, and material that cannot mate. A mate on the hundredth half-move is mate.
TEST(UciSession, GoPerftNamesTheDrawsByRule) {
    // clang-format off
    const struct {
        const char* variant;
        const char* position;
        const char* status;
    } cases[] = {
        {"normal", "startpos moves g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8", "draw repetition"},
        {"normal", "startpos moves g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1", "playing"},
        {"normal", "startpos moves g1f3 g8f6 f3g1 f6g8", "playing"},
        {"normal", "fen r3k3/8/8/8/8/8/8/R3K3 w Qq - 0 1 moves a1b1 a8b8 b1a1 b8a8 a1b1 a8b8 b1a1 b8a8",
         "playing"},
        {"normal", "fen r3k3/8/8/8/8/8/8/R3K3 w Qq - 0 1 moves a1b1 a8b8 b1a1 b8a8 a1b1 a8b8 b1a1 b8a8 "
         "a1b1 a8b8 b1a1 b8a8", "draw repetition"},
        // An en-passant capture that could be made makes the position another.
        {"normal", "fen 4k3/8/8/8/4p3/8/3P4/4K3 w - - 0 1 moves d2d4 e8d8 e1d1 d8e8 d1e1 e8d8 e1d1 "
         "d8e8 d1e1", "playing"},
        {"normal", "fen 4k3/8/8/8/4p3/8/3P4/4K3 w - - 0 1 moves d2d4 e8d8 e1d1 d8e8 d1e1 e8d8 e1d1 "
         "d8e8 d1e1 e8d8 e1d1 d8e8 d1e1", "draw repetition"},
        {"normal", "fen 4k3/8/8/8/8/8/4P3/R3K3 w - - 99 80 moves a1a2", "draw fifty"},
        {"normal", "fen 4k3/8/8/8/8/8/4P3/R3K3 w - - 98 80 moves a1a2", "playing"},
        {"normal", "fen 4k3/8/8/8/8/8/4P3/R3K3 w - - 99 80 moves e2e3", "playing"},
        {"normal", "fen 7k/8/6K1/8/8/8/8/R7 w - - 99 80 moves a1a8", "checkmate"},
        {"normal", "fen 8/8/4k3/8/8/3K4/8/8 w - - 0 1", "draw material"},
        {"normal", "fen 4k3/8/8/8/8/8/3q4/4K3 w - - 0 1 moves e1d2", "draw material"},
        {"normal", "fen 8/8/4k3/8/8/3K4/8/6N1 b - - 0 1", "draw material"},
        {"normal", "fen 8/8/4k3/8/8/3K4/8/2B2B2 w - - 0 1", "playing"},
        {"normal", "fen 8/8/4k3/8/8/3K4/3B4/2B5 w - - 0 1", "draw material"},
        {"normal", "fen 8/8/4kb2/8/8/3K4/8/2B5 w - - 0 1", "draw material"},
        {"normal", "fen 6b1/8/4k3/8/8/3K4/8/2B5 w - - 0 1", "playing"},
        {"normal", "fen 8/8/4kn2/8/8/3K4/8/6N1 w - - 0 1", "playing"},
        {"normal", "fen 8/8/4k3/8/8/3K4/4P3/8 w - - 0 1", "playing"},
        {"knightmate", "fen 8/8/4k3/8/8/3K4/8/8 w - - 0 1", "draw material"},
        {"knightmate", "fen 8/8/4k3/8/8/3K4/8/6M1 w - - 0 1", "playing"},
    };
    // clang-format on
    Engine e;
    e.start_uci();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        e.send(std::string("setoption name UCI_Variant value ") + c.variant);
        e.send(std::string("position ") + c.position);
        e.send("go perft 1");
        const std::vector<std::string> lines = e.until("Nodes searched");
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[1], std::string("info string status ") + c.status);
    }
}

// A GUI that sets nothing meets the modern search; Search=classic, by setoption or by the option
// command before uci, keeps the classic one, whose lines have no seldepth.
TEST(UciSession, TheModernSearchIsTheDefault) {
    const auto depth_two = [](Engine& e) {
        e.send("position startpos");
        e.send("go depth 2");
        return e.until("bestmove").front();
    };
    {
        Engine e;
        e.start_uci();
        EXPECT_NE(depth_two(e).find(" seldepth "), std::string::npos);
        e.send("setoption name Search value classic");
        EXPECT_TRUE(INFO_LINE.matches(depth_two(e)));
        e.send("quit");
    }
    Engine e;
    e.send("option Search=classic");
    e.start_uci();
    EXPECT_TRUE(INFO_LINE.matches(depth_two(e)));
}

TEST(UciSession, SanPvRepeatsEachPvInSanAndTheSearchStaysTheSame) {
    const struct {
        const char* variant;
        const char* position;
        const char* last;  // the last iteration's SAN line
    } cases[] = {
        {"normal", "position fen k7/8/1K6/8/8/8/8/7R w - - 0 1", "info string san Rh8#"},
        {"normal",
         "position fen r3k2r/pppq1ppp/2n2n2/3pp3/1bPP4/2N1PN2/PP1BQPPP/R3K2R b KQkq - 0 8",
         "info string san O-O O-O Ne4"},
        // The commoner is M, as in the moves and FEN.
        {"knightmate", "position fen 4k3/8/8/8/8/8/1q6/M3K3 w - - 0 1",
         "info string san Mxb2 Kf6 Kf3"},
    };
    const Pattern san_line(R"(info string san \S+( \S+)*)");
    const auto words = [](const std::string& text) {
        std::istringstream in(text);
        std::string w;
        int n = 0;
        while (in >> w) n++;
        return n;
    };
    Engine e;
    e.start_uci();
    e.send("setoption name Search value classic");  // the lines pinned are the classic search's
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        e.send(std::string("setoption name UCI_Variant value ") + c.variant);
        e.send(c.position);
        // Off, as by default: not a line more.
        e.send("go depth 4");
        const std::vector<std::string> reference = without_timing(e.until("bestmove"));
        for (const std::string& l : reference) EXPECT_EQ(l.find("info string"), std::string::npos);
        e.send("setoption name SAN PV value true");
        e.send("go depth 4");
        const std::vector<std::string> lines = e.until("bestmove");
        e.send("setoption name SAN PV value false");
        // Each pv line is followed by its moves in SAN; the rest is the search as it was, node
        // for node.
        std::vector<std::string> rest;
        for (size_t i = 0; i < lines.size(); i++) {
            rest.push_back(lines[i]);
            const size_t pv = lines[i].find(" pv ");
            if (pv == std::string::npos) continue;
            ASSERT_LT(i + 1, lines.size());
            EXPECT_TRUE(san_line.matches(lines[i + 1])) << lines[i + 1];
            EXPECT_EQ(words(lines[i + 1]) - 3, words(lines[i].substr(pv + 4))) << lines[i + 1];
            i++;
        }
        EXPECT_EQ(without_timing(rest), reference);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], c.last);
    }
}

TEST(UciSession, OwnBookPlaysFromBookTxt) {
    const ScratchDir scratch("uci-book");
    scratch.write("book.txt", "e4 e5 Nf3\ne4 c5\n");
    const std::string& dir = scratch.path();
    {
        Engine e(dir);
        e.start_uci();
        e.send("setoption name OwnBook value true");
        e.send("ucinewgame");
        e.send("position startpos");
        e.send("go wtime 10000 btime 10000");
        EXPECT_EQ(e.until("bestmove"),
                  (std::vector<std::string>{"info string book move e2e4", "bestmove e2e4"}));
        e.send("position startpos moves e2e4 e7e5");
        e.send("go wtime 10000 btime 10000");
        EXPECT_EQ(e.until("bestmove"),
                  (std::vector<std::string>{"info string book move g1f3", "bestmove g1f3"}));
        // Out of the book: a search, and the book is gone for the rest of the game.
        e.send("position startpos moves d2d4");
        e.send("go depth 2");
        EXPECT_EQ(e.line().rfind("info depth 1", 0), 0u);
        e.until("bestmove");
        e.send("position startpos");
        e.send("go depth 2");
        EXPECT_EQ(e.line().rfind("info depth 1", 0), 0u);
        e.until("bestmove");
        // Knightmate never takes a normal-chess book.
        e.send("setoption name UCI_Variant value knightmate");
        e.send("ucinewgame");
        e.send("position startpos");
        e.send("go depth 2");
        EXPECT_EQ(e.line().rfind("info depth 1", 0), 0u);
    }
    {
        Engine e("/");
        e.start_uci();
        e.send("setoption name OwnBook value true");
        EXPECT_EQ(e.line(), "info string no book: book.txt is missing or holds no move");
    }
}

// In process: the pieces the pipe tests cannot see exactly.

TEST(UciParts, MoveTextAndParsingInBothVariants) {
    const struct {
        const char* fen;
        bool knightmate;
        const char* text;  // as written
        const char* accepted[3];
    } cases[] = {
        {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", false, "a7a8q", {"a7a8q", "a7a8Q", nullptr}},
        {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", false, "a7a8n", {"a7a8n", nullptr, nullptr}},
        {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", true, "a7a8m", {"a7a8m", "a7a8n", nullptr}},
        {"4k3/8/8/8/8/8/p7/4K3 b - - 0 1", true, "a2a1m", {"a2a1m", "a2a1N", nullptr}},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, "e1g1", {"e1g1", nullptr, nullptr}},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", false, "e8c8", {"e8c8", nullptr, nullptr}},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", false, "e5d6", {"e5d6", nullptr, nullptr}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " " + c.text);
        ASSERT_TRUE(setup(c.fen, c.knightmate));
        for (const char* a : c.accepted) {
            if (a == nullptr) continue;
            const Move m = parse_uci_move(game_position, a);
            ASSERT_NE(m, 0) << a;
            char text[8];
            uci_move_text(game_position, m, text);
            EXPECT_STREQ(text, c.text);
        }
    }
    ASSERT_TRUE(setup("4k3/P7/8/8/8/8/8/4K3 w - - 0 1"));
    for (const char* bad : {"a7a8", "a7a8m", "a7a8k", "a7b8q", "e1e3", "", "e1", "e1e2e3"}) {
        EXPECT_EQ(parse_uci_move(game_position, bad), 0) << bad;
    }
}

TEST(UciParts, TheClockGivesAThirtiethAndMostOfTheIncrementNeverAnEighth) {
    const struct {
        int64_t left, increment;
        int moves_to_go;
        int64_t budget, hard;
    } cases[] = {
        {60030, 0, 0, 2000, 7500},     // a thirtieth; the hard limit an eighth of the clock
        {30030, 1000, 0, 1750, 3750},  // plus three quarters of the increment
        {2030, 2000, 0, 250, 250},     // the increment cannot lift the budget past an eighth
        {10030, 0, 5, 1250, 1250},     // five moves to go: a fifth, cut to an eighth
        {60030, 0, 40, 2000, 7500},    // more than thirty to go counts as thirty
        {10, 0, 0, 1, 1},              // an empty clock still gets a millisecond
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        SearchLimits limits;
        limits.clock = c.left;
        limits.increment = c.increment;
        limits.moves_to_go = c.moves_to_go;
        uci_time_budget(limits);
        EXPECT_EQ(limits.soft_ms, c.budget);
        EXPECT_EQ(limits.hard_ms, c.hard);
        EXPECT_LE(limits.hard_ms, std::max<int64_t>(c.left / 8, 1));
    }
}

TEST(UciParts, NodesBoundTheSearch) {
    reset_engine();
    FILE* no_input = tmpfile();
    input_attach(no_input);
    capture([] { dispatch_line("uci"); });
    const std::string out = capture([] { dispatch_line("go nodes 20000"); });
    EXPECT_LT(search_progress().nodes, 20000u + 1024 * 2) << out;
    EXPECT_NE(out.find("bestmove "), std::string::npos) << out;
    input_attach(stdin);
    fclose(no_input);
    reset_engine();
}

TEST(UciParts, PromptAndXboardSeeNothingNewUntilUci) {
    // The prompt's and xboard's lines before "uci" are as they were; after it the command table
    // is no longer used.
    const std::string out = run_engine("xboard\nuci\nnew\nisready\n");
    std::string handshake;
    for (const std::string& l : HANDSHAKE) handshake += l + "\n";
    EXPECT_EQ(out, BANNER + PROMPT + "feature done=0\n" + handshake +
                       "info string error: unknown command: new\n" + "readyok\n");
}
