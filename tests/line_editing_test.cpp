// Tarvok chess engine.
// Line editing and history when a person types at a terminal, through a pseudo-terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/pattern.h"
#include "support/test_support.h"

namespace {

// One run of the binary on a pseudo-terminal, with HOME in a scratch directory.
class Terminal {
public:
    explicit Terminal(const std::string& home) {
        pid_ = forkpty(&fd_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            setenv("HOME", home.c_str(), 1);
            setenv("TERM", "xterm", 1);
            execl(TARVOK_BINARY, TARVOK_BINARY, static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Terminal() {
        if (fd_ >= 0) close(fd_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    bool started() const { return pid_ > 0; }

    void type(const std::string& keys) {
        ASSERT_EQ(write(fd_, keys.data(), keys.size()), ssize_t(keys.size()));
    }

    // Reads until text has appeared count times in all output so far, or ten seconds pass.
    bool wait_for(const std::string& text, int count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (occurrences(text) < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[4096];
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) return occurrences(text) >= count;  // the program has ended
            output_.append(buffer, size_t(n));
        }
        return true;
    }

    // Ends the session with Ctrl-D and returns the exit status. The line editor may show its
    // prompt before it takes the terminal out of line mode, so Ctrl-D waits for the editor.
    int finish() {
        wait_for_line_editor(fd_);
        type("\x04");
        wait_for("\x01never", 1);
        close(fd_);
        fd_ = -1;
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    int occurrences(const std::string& text) const {
        int n = 0;
        for (size_t at = output_.find(text); at != std::string::npos;
             at = output_.find(text, at + 1))
            n++;
        return n;
    }
    const std::string& output() const { return output_; }

private:
    int fd_ = -1;
    pid_t pid_ = -1;
    std::string output_;
};

class LineEditing : public testing::Test {
protected:
    void SetUp() override {
        if (!TARVOK_HAVE_LIBEDIT) GTEST_SKIP() << "built without libedit";
    }
    ScratchDir scratch_{"home"};
    const std::string& home_ = scratch_.path();
};

const std::string UP = "\x1b[A";

TEST_F(LineEditing, UpRecallsTheLastLineAndHistoryOutlivesTheRun) {
    {
        Terminal t(home_);
        ASSERT_TRUE(t.started());
        ASSERT_TRUE(t.wait_for(PROMPT, 1)) << t.output();
        t.type("ls\r");
        ASSERT_TRUE(t.wait_for(PROMPT, 2)) << t.output();
        t.type(UP + "\r");
        ASSERT_TRUE(t.wait_for(PROMPT, 3)) << t.output();
        EXPECT_EQ(t.occurrences("moves are:"), 2) << t.output();
        EXPECT_EQ(t.occurrences("\n20 moves"), 2) << t.output();
        EXPECT_EQ(t.finish(), 0);
    }
    std::ifstream saved(home_ + "/.tarvok_history");
    std::stringstream text;
    text << saved.rdbuf();
    EXPECT_NE(text.str().find("ls"), std::string::npos) << text.str();

    // A new run recalls the line of the last one; editing it (Home, then a word before it) works
    // on the recalled text: "sd 3" becomes the line typed.
    Terminal t(home_);
    ASSERT_TRUE(t.wait_for(PROMPT, 1)) << t.output();
    t.type(UP + "\r");
    ASSERT_TRUE(t.wait_for(PROMPT, 2)) << t.output();
    EXPECT_EQ(t.occurrences("\n20 moves"), 1) << t.output();
    t.type("3\x1b[Hsd \r");
    ASSERT_TRUE(t.wait_for(PROMPT, 3)) << t.output();
    EXPECT_EQ(t.occurrences("maximum search depth is 3 plies"), 1) << t.output();
    EXPECT_EQ(t.finish(), 0);
}

// A history file that is no regular file is reported once and left alone, and the session runs
// as usual: a device would feed the loader without end, a FIFO would block it.
TEST_F(LineEditing, AHistoryThatIsNoRegularFileIsReportedAndLeftAlone) {
    const std::string path = home_ + "/.tarvok_history";
    const struct {
        const char* kind;
        bool (*make)(const std::string& path);
    } cases[] = {
        {"link to /dev/full",
         [](const std::string& p) { return symlink("/dev/full", p.c_str()) == 0; }},
        {"FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; }},
        {"directory", [](const std::string& p) { return mkdir(p.c_str(), 0700) == 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        std::filesystem::remove(path);
        ASSERT_TRUE(c.make(path));
        struct stat before {};
        ASSERT_EQ(lstat(path.c_str(), &before), 0);
        Terminal t(home_);
        ASSERT_TRUE(t.wait_for(PROMPT, 1)) << t.output();
        t.type("ls\r");
        ASSERT_TRUE(t.wait_for(PROMPT, 2)) << t.output();
        EXPECT_EQ(t.occurrences("error: " + path +
                                " is not a regular file; the line history is not kept\r\n"),
                  1)
            << t.output();
        EXPECT_EQ(t.occurrences("\n20 moves"), 1) << t.output();
        EXPECT_EQ(t.finish(), 0);
        struct stat after {};
        ASSERT_EQ(lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
    }
}

// UCI at a terminal: a line far longer than the prompt's, typed while a search runs, is queued
// and taken whole after the search, as from a pipe.
TEST_F(LineEditing, AUciLineLongerThanThePromptsTypedDuringASearchIsTakenWhole) {
    std::string position = "position startpos moves";
    for (int i = 0; i < 150; i++) position += " g1f3 g8f6 f3g1 f6g8";
    position += " e2e4";  // some 3000 characters, and black to move
    Terminal t(home_);
    ASSERT_TRUE(t.wait_for(PROMPT, 1)) << t.output();
    t.type("uci\r");
    ASSERT_TRUE(t.wait_for("uciok", 1)) << t.output();
    t.type("go infinite\r");
    ASSERT_TRUE(t.wait_for("info depth 1 ", 1)) << t.output();
    t.type(position + "\n");
    t.type("stop\n");
    ASSERT_TRUE(t.wait_for("bestmove", 1)) << t.output();
    t.type("go depth 2\n");
    ASSERT_TRUE(t.wait_for("bestmove", 2)) << t.output();
    // Black's move, so the whole line was played.
    const std::string& out = t.output();
    const std::string best = out.substr(out.rfind("bestmove "), 13);
    EXPECT_TRUE(Pattern("bestmove [a-h][7-8][a-h][5-6]").matches(best)) << best;
    EXPECT_EQ(t.occurrences("info string error"), 0) << out;
    t.type("quit\n");
    EXPECT_EQ(t.finish(), 0) << out;
}

}  // namespace
