// Tarvok chess engine.
// Interrupts: a GUI may send SIGINT at any time (xboard does so before many commands). The binary
// neither ends nor cuts its search short, and its output is what it would be without them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <optional>
#include <string>

#include "support/engine_process.h"
#include "support/test_support.h"

namespace {

constexpr const char* KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -";

TEST(Interrupt, SigintNeitherEndsTheProgramNorCutsASearchShort) {
    // A computer move from a busy middlegame, searched to a fixed depth so that the lines are the
    // same in every run apart from their times, then a ping.
    const std::string search = std::string("fen ") + KIWIPETE + "\nsd 6\ngo\n";
    const std::string after = "ping 1\nquit\n";

    EngineProcess engine;
    ASSERT_TRUE(engine.start());
    ASSERT_TRUE(engine.send_raw(search));

    // From the first thinking line to the move, an interrupt every few milliseconds.
    const std::string first_line = "maximum search depth is 6 plies\n" + PROMPT + "1 ";
    int during_search = 0;
    bool open = true;
    for (int waited = 0; open && engine.unread().find("\nmove ") == std::string::npos;
         waited += 5) {
        ASSERT_LT(waited, 600000) << "no move after ten minutes: " << engine.unread();
        open = engine.read_some(5);
        if (engine.unread().find(first_line) != std::string::npos &&
            engine.unread().find("\nmove ") == std::string::npos) {
            ASSERT_EQ(kill(engine.pid(), SIGINT), 0);
            during_search++;
        }
    }
    ASSERT_TRUE(open) << engine.unread();
    EXPECT_GT(during_search, 0);

    // And some while it waits for the next line.
    for (int i = 0; i < 3; i++) {
        engine.read_some(20);
        ASSERT_EQ(kill(engine.pid(), SIGINT), 0);
    }
    ASSERT_TRUE(engine.send_raw(after));
    engine.close_input();
    for (int waited = 0; engine.read_some(100); waited += 100) {
        ASSERT_LT(waited, 600000) << "no end after ten minutes: " << engine.unread();
    }
    const std::optional<int> ended = engine.wait_status(600000);
    ASSERT_TRUE(ended.has_value()) << "still running ten minutes after its output ended";
    const int status = *ended;
    EXPECT_TRUE(WIFEXITED(status))
        << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);

    const std::string quiet = run_engine(search + after);
    EXPECT_EQ(without_times(engine.unread()), without_times(quiet));
    EXPECT_TRUE(ends_with(quiet, "pong 1\n" + PROMPT)) << quiet;
}

}  // namespace
