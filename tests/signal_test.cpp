// Tarvok chess engine.
// Interrupts: a GUI may send SIGINT at any time (xboard does so before many commands). The binary
// neither ends nor cuts its search short, and its output is what it would be without them.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "support/test_support.h"

namespace {

constexpr const char* KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -";

// The binary with both ends of its standard streams held by the test.
struct Engine {
    pid_t pid = -1;
    int to = -1;    // its standard input
    int from = -1;  // its standard output
    std::string out;

    bool start() {
        int in_pipe[2], out_pipe[2];
        if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) return false;
        pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            dup2(in_pipe[0], 0);
            dup2(out_pipe[1], 1);
            close(in_pipe[0]);
            close(in_pipe[1]);
            close(out_pipe[0]);
            close(out_pipe[1]);
            execl(TARVOK_BINARY, TARVOK_BINARY, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in_pipe[0]);
        close(out_pipe[1]);
        to = in_pipe[1];
        from = out_pipe[0];
        return true;
    }

    bool send(const std::string& text) const {
        return write(to, text.data(), text.size()) == ssize_t(text.size());
    }

    // Reads what has arrived within timeout_ms; false once the output has ended.
    bool read_some(int timeout_ms) {
        pollfd p{from, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return true;
        char buffer[4096];
        const ssize_t n = read(from, buffer, sizeof buffer);
        if (n <= 0) return false;
        out.append(buffer, size_t(n));
        return true;
    }
};

TEST(Interrupt, SigintNeitherEndsTheProgramNorCutsASearchShort) {
    // A computer move from a busy middlegame, searched to a fixed depth so that the lines are the
    // same in every run apart from their times, then a ping.
    const std::string search = std::string("fen ") + KIWIPETE + "\nsd 6\ngo\n";
    const std::string after = "ping 1\nquit\n";

    Engine engine;
    ASSERT_TRUE(engine.start());
    ASSERT_TRUE(engine.send(search));

    // From the first thinking line to the move, an interrupt every few milliseconds.
    const std::string first_line = "maximum search depth is 6 plies\n" + PROMPT + "1 ";
    int during_search = 0;
    bool open = true;
    for (int waited = 0; open && engine.out.find("\nmove ") == std::string::npos; waited += 5) {
        ASSERT_LT(waited, 600000) << "no move after ten minutes: " << engine.out;
        open = engine.read_some(5);
        if (engine.out.find(first_line) != std::string::npos &&
            engine.out.find("\nmove ") == std::string::npos) {
            ASSERT_EQ(kill(engine.pid, SIGINT), 0);
            during_search++;
        }
    }
    ASSERT_TRUE(open) << engine.out;
    EXPECT_GT(during_search, 0);

    // And some while it waits for the next line.
    for (int i = 0; i < 3; i++) {
        engine.read_some(20);
        ASSERT_EQ(kill(engine.pid, SIGINT), 0);
    }
    ASSERT_TRUE(engine.send(after));
    close(engine.to);
    for (int waited = 0; engine.read_some(100); waited += 100) {
        ASSERT_LT(waited, 600000) << "no end after ten minutes: " << engine.out;
    }
    close(engine.from);
    int status = 0;
    ASSERT_EQ(waitpid(engine.pid, &status, 0), engine.pid);
    EXPECT_TRUE(WIFEXITED(status))
        << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);

    const std::string quiet = run_engine(search + after);
    EXPECT_EQ(without_times(engine.out), without_times(quiet));
    EXPECT_TRUE(ends_with(quiet, "pong 1\n" + PROMPT)) << quiet;
}

}  // namespace
