// Tarvok chess engine.
// Analysis mode: what it answers while it thinks, what restarts it and what ends it, in process
// and through the binary with its input held open.
#include "ui/xboard/analysis.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "position/board.h"
#include "search/search.h"
#include "search/think.h"
#include "support/engine_process.h"
#include "support/pattern.h"
#include "support/test_support.h"
#include "ui/engine.h"
#include "ui/input.h"

namespace {

const Pattern THINKING_LINE(R"(^(\d+) -?\d+ \d+ \d+ ([a-h][1-8][a-h][1-8](=[QRBNMK])? )*$)");
const Pattern STATUS_LINE(R"(^stat01: (\d+) (\d+) (\d+) (\d+) (\d+)$)");

// Runs the command loop in process on input that has all arrived (a pipe whose writer has
// closed), in xboard mode; returns its output lines.
std::vector<std::string> analysis_session(const std::string& input) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // The whole input fits the pipe's buffer.
    EXPECT_EQ(write(fds[1], input.data(), input.size()), ssize_t(input.size()));
    close(fds[1]);
    FILE* in = fdopen(fds[0], "r");
    setvbuf(in, nullptr, _IONBF, 0);
    const std::string out = capture([&] { command_loop(in); });
    fclose(in);
    input_attach(stdin);
    std::vector<std::string> lines;
    std::istringstream s(out);
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    return lines;
}

int depth_of(const std::string& line) {
    std::vector<std::string> m;
    return THINKING_LINE.matches(line, &m) ? std::stoi(m[1]) : -1;
}

// The lines that are not thinking lines, in order; every thinking line's depth is one more than
// the previous one's, or 1 where an analysis starts.
std::vector<std::string> answers_between_thinking(const std::vector<std::string>& lines) {
    std::vector<std::string> others;
    int last = 0;
    for (const std::string& line : lines) {
        const int d = depth_of(line);
        if (d < 0) {
            others.push_back(line);
            continue;
        }
        EXPECT_TRUE(d == 1 || d == last + 1) << line;
        if (d == 1) others.push_back("<analysis starts>");
        last = d;
    }
    return others;
}

TEST(Analysis, AnswersWhatArrivesInPassingAndRestartsOnAMove) {
    reset_engine();
    // All the input is there at the first check, after 1024 nodes: the start position's first
    // three iterations are shorter than that.
    const auto lines =
        analysis_session("xboard\nanalyze\n.\nping 5\ntime 500\ne2e4\n.\nexit\n.\nping 6\n");
    const std::vector<std::string> others = answers_between_thinking(lines);
    ASSERT_EQ(others.size(), 7u);
    EXPECT_EQ(others[0], PROMPT + "feature done=0");
    EXPECT_EQ(others[1], "<analysis starts>");
    std::vector<std::string> m;
    ASSERT_TRUE(STATUS_LINE.matches(others[2], &m)) << others[2];
    EXPECT_EQ(m[2], "1024");  // nodes at the first check
    EXPECT_EQ(m[3], "4");     // the iteration running
    EXPECT_EQ(m[5], "20");    // legal moves at the start
    EXPECT_LE(std::stoi(m[4]), 20);
    EXPECT_EQ(others[3], "pong 5");
    EXPECT_EQ(others[4], "<analysis starts>");
    ASSERT_TRUE(STATUS_LINE.matches(others[5], &m)) << others[5];
    EXPECT_EQ(m[5], "20");
    // After exit, "." is silent and nothing thinks.
    EXPECT_EQ(others[6], "pong 6");
    EXPECT_EQ(game_position.ply, 1);
    EXPECT_EQ(analysis.mode, 0);
    EXPECT_EQ(session.computer_plays[0] + session.computer_plays[1], 0);
    EXPECT_EQ(classic.search_poll_hook, nullptr);
    EXPECT_FALSE(game.limits.open_ended);
}

// The board cells and the ply after the lines, played in force mode in a fresh engine.
std::string position_after(const std::vector<std::string>& lines) {
    reset_engine();
    capture([&] {
        dispatch_line("xboard");
        dispatch_line("force");
        for (const std::string& line : lines) dispatch_line(line.c_str());
    });
    return std::string(game_position.board, game_position.board + BOARD_CELLS) +
           std::to_string(game_position.ply);
}

TEST(Analysis, PositionChangesRestartTheAnalysisOfTheNewPosition) {
    struct Case {
        const char* lines;                 // after xboard and analyze
        std::vector<std::string> same_as;  // lines that reach the same position in force mode
        bool knightmate;
    };
    const Case cases[] = {
        {"e2e4\ne7e5\nundo\n", {"e2e4"}, false},
        {"setboard 7k/8/8/8/8/8/8/K6R w - - 0 1\nh1h2\n",
         {"setboard 7k/8/8/8/8/8/8/K6R w - - 0 1", "h1h2"},
         false},
        {"d2d4\nnew\n", {}, false},
        // A refused move leaves the position, and its analysis starts again.
        {"e2e5\n", {}, false},
        // A hint is answered and a setting taken; the analysis goes on, under the setting.
        {"hint\n", {}, false},
        {"option MultiPV=2\n", {}, false},
        // variant leaves analysis mode, and analyze starts it again.
        {"variant knightmate\nanalyze\ne2e4\n", {"variant knightmate", "e2e4"}, true},
    };
    for (const Case& c : cases) {
        reset_engine();
        const auto lines = analysis_session(std::string("xboard\nanalyze\n") + c.lines);
        const std::string reached =
            std::string(game_position.board, game_position.board + BOARD_CELLS) +
            std::to_string(game_position.ply);
        EXPECT_EQ(analysis.mode, 1) << c.lines;
        EXPECT_EQ(knightmate_mode, c.knightmate ? 1 : 0);
        const std::vector<std::string> others = answers_between_thinking(lines);
        int starts = 0, changes = 0;
        for (const char* p = c.lines; *p; p++) changes += *p == '\n';
        for (const std::string& o : others) starts += o == "<analysis starts>";
        EXPECT_EQ(starts, changes + (c.knightmate ? 0 : 1)) << c.lines;
        EXPECT_EQ(reached, position_after(c.same_as)) << c.lines;
    }
}

TEST(Analysis, OtherCommandsLeaveAnalysisAndAreHandledAsUsual) {
    reset_engine();
    auto lines = analysis_session("xboard\nsd 1\nanalyze\nforce\ne2e4\n");
    EXPECT_EQ(analysis.mode, 0);
    EXPECT_EQ(game_position.ply, 1);  // played in force mode: nobody answers it
    EXPECT_EQ(session.computer_plays[0] + session.computer_plays[1], 0);

    reset_engine();
    lines = analysis_session("xboard\nsd 1\nanalyze\ngo\n");
    EXPECT_EQ(analysis.mode, 0);
    EXPECT_EQ(game_position.ply, 1);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("move ", 0) == 0; }),
              1);

    reset_engine();
    lines = analysis_session("xboard\nanalyze\nquit\nping 1\n");
    EXPECT_EQ(session.quit_requested, 1);
    for (const std::string& line : lines) EXPECT_NE(line, "pong 1");
}

TEST(Analysis, AFinishedAnalysisWaitsAndReportsItsLastIteration) {
    struct Case {
        const char* fen;
        const char* status;  // without the time
    };
    const Case cases[] = {
        // The start position's first three iterations take fewer than 1024 nodes.
        {START_FEN, " 659 3 0 20"},
        // A forced move is searched on like any other.
        {"7k/5K2/8/8/8/8/8/8 b - - 0 1", ""},
        // Checkmated: nothing to search.
        {"k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", " 0 0 0 0"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(setup(c.fen));
        analysis.depth = 3;
        const auto lines = analysis_session(std::string("xboard\nanalyze\n.\n"));
        ASSERT_FALSE(lines.empty());
        std::vector<std::string> m;
        ASSERT_TRUE(STATUS_LINE.matches(lines.back(), &m)) << lines.back();
        int deepest = 0;
        for (const std::string& line : lines) deepest = std::max(deepest, depth_of(line));
        if (*c.status != '\0') {
            EXPECT_EQ(lines.back().substr(lines.back().find(' ', 8)), c.status) << c.fen;
        } else {
            EXPECT_EQ(deepest, 3) << c.fen;
            EXPECT_EQ(m[3], "3");
            EXPECT_EQ(m[5], "1");
        }
    }
}

// The binary with a pipe held open on its input: lines are written one at a time, and each
// output line is stamped with the time it arrived.
class LiveEngine : public EngineProcess {
public:
    LiveEngine() { start(); }

    void send(const std::string& line) {
        EngineProcess::send(line);
        sent_ = Clock::now();
    }

    // Waits (at most limit_ms) for a line matching pattern; returns the ms from the last send
    // to its arrival, or -1. Lines before it are kept in skipped.
    int64_t wait_for(const Pattern& pattern, int limit_ms,
                     std::vector<std::string>* skipped = nullptr) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
        for (;;) {
            std::string line;
            if (!next_line(line, deadline)) return -1;
            if (pattern.matches(line))
                return std::chrono::duration_cast<std::chrono::milliseconds>(last_arrival() - sent_)
                    .count();
            if (skipped != nullptr) skipped->push_back(line);
        }
    }

    // Every line that arrives within ms.
    std::vector<std::string> lines_within(int ms) {
        std::vector<std::string> lines;
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        for (std::string line; next_line(line, deadline);) lines.push_back(line);
        return lines;
    }

    int finish() {
        close_input();
        return wait_exit(600000);
    }

private:
    // A whole line that came before deadline; false when none did or the output ended.
    bool next_line(std::string& text, Clock::time_point deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        text = line(int(std::max<int64_t>(left, 0)));
        return text != "<timeout>" && text != "<eof>";
    }

    Clock::time_point sent_;
};

// What the engine is asked arrives while it thinks: each answer within a second. An answer that
// waited for the analysis would never come, and a loaded machine (CI runs beside matches) can
// take more than a tenth of a second to schedule the engine.
TEST(Analysis, ThroughAnOpenPipeEveryLineIsAnsweredAtOnce) {
    constexpr int PROMPT_MS = 1000;
    const Pattern pong9("^pong 9$"), pong10("^pong 10$"), status(STATUS_LINE), any(".*");
    const Pattern first_iteration(R"(^1 -?\d+ \d+ \d+ .*)");
    for (const char* variant : {"normal", "knightmate"}) {
        SCOPED_TRACE(variant);
        LiveEngine engine;
        engine.send("xboard");
        engine.send(std::string("variant ") + variant);
        engine.send("protover 2");
        engine.send("post");
        engine.send("analyze");
        // Thinking lines arrive, a line per finished iteration.
        std::vector<std::string> thinking;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        engine.send("ping 1");
        ASSERT_GE(engine.wait_for(Pattern("^pong 1$"), 2000, &thinking), 0);
        int deepest = 0;
        for (const std::string& line : thinking) deepest = std::max(deepest, depth_of(line));
        EXPECT_GE(deepest, 3);

        // A move: the new position's first iteration is printed at once.
        engine.send("e2e4");
        EXPECT_LT(engine.wait_for(first_iteration, 2000), PROMPT_MS);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        engine.send(".");
        std::vector<std::string> before;
        EXPECT_LT(engine.wait_for(status, 2000, &before), PROMPT_MS);
        for (const std::string& line : before) EXPECT_GE(depth_of(line), 1) << line;

        // exit: ping is then answered by the idle loop, and nothing thinks any more.
        engine.send("exit");
        engine.send("ping 9");
        EXPECT_LT(engine.wait_for(pong9, 2000), PROMPT_MS);
        engine.send(".");
        engine.send("ping 10");
        before.clear();
        EXPECT_LT(engine.wait_for(pong10, 2000, &before), PROMPT_MS);
        EXPECT_EQ(before, std::vector<std::string>{});
        EXPECT_EQ(engine.lines_within(300), std::vector<std::string>{});
        engine.send("quit");
        EXPECT_EQ(engine.finish(), 0);
    }
}

// When its input ends, an analysis stops and the program ends as at the end of any input.
TEST(Analysis, EndOfInputEndsTheAnalysisAndTheProgram) {
    LiveEngine engine;
    engine.send("xboard");
    engine.send("analyze");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(engine.finish(), 0);
    // An analysis that missed the end would run on without end; the ceiling leaves room for a
    // sanitizer build's exit on a loaded machine (1.2 s seen).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5000));
}

}  // namespace
