// Tarvok chess engine.
// The talking prompt: what a person at a terminal gets, forced on a pipe with Friendly=on, the
// same sessions without it, and the terminal detection through a pseudo-terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// The binary's standard output for input on a pipe, with the environment variables given.
std::string run_with(const std::string& input, const std::vector<std::string>& args,
                     const std::string& env = "LANG=C LC_ALL= LC_CTYPE=") {
    ScratchDir scratch("friendly");
    const std::string in = scratch.write("input", input);
    std::string command = "env " + env + " '" TARVOK_BINARY "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " < '" + in + "'";
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
}

std::string prompts(int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += PROMPT;
    return s;
}

const std::string DIAGRAM_AFTER_E4 =
    "  +-----------------+\n"
    "8 | r n b q k b n r |\n"
    "7 | p p p p p p p p |\n"
    "6 | . . . . . . . . |\n"
    "5 | . . . . . . . . |\n"
    "4 | . . . . P . . . |\n"
    "3 | . . . . . . . . |\n"
    "2 | P P P P . P P P |\n"
    "1 | R N B Q K B N R |\n"
    "  +-----------------+\n"
    "    a b c d e f g h\n";

const std::string GAME_OVER_MATE =
    "the game is over (checkmate): new starts another game, undo takes a move back\n";

// A session, what the talking prompt prints for it (after the banner), and what the plain prompt
// prints, which is what it printed before the talking prompt existed.
struct Session {
    const char* label;
    std::string input;
    std::string talking;
    std::string plain;
};

// clang-format off
const Session SESSIONS[] = {
    {"both sides echoed with their numbers, the board after a move",
     "e4\nboard off\ne5\n",
     PROMPT + "1. e4\n" + DIAGRAM_AFTER_E4 + PROMPT + "board display off\n" + PROMPT + "1... e5\n" + PROMPT,
     prompts(2) + "board display off\n" + prompts(2)},
    {"the computer's reply in SAN after its announcement",
     "board off\nsd 1\ne4\ngo\n",
     PROMPT + "board display off\n" + PROMPT + "maximum search depth is 1 plies\n" + PROMPT + "1. e4\n" +
         PROMPT + "1 -13 0 29 \n\nmove e7e5\n\n1... e5\n" + PROMPT,
     PROMPT + "board display off\n" + PROMPT + "maximum search depth is 1 plies\n" + prompts(2) +
         "1 -13 0 29 \n\nmove e7e5\n\n" + PROMPT},
    {"a bare square played by a piece, and text left unread",
     "board off\ne4\nd5\nexd5\nd5\nNf3 Nc6\nfen 4k3/8/8/8/8/8/3PP3/3QKB2 w - - 0 1\nKz9\n",
     PROMPT + "board display off\n" + PROMPT + "1. e4\n" + PROMPT + "1... d5\n" + PROMPT + "2. exd5\n" +
         PROMPT + "d5 was read as Qxd5: no pawn can go to d5\n2... Qxd5\n" + PROMPT +
         "played Nf3; ignored \"Nc6\"\n3. Nf3\n" + PROMPT + PROMPT + "played Kf2; ignored \"z9\"\n1. Kf2\n" +
         PROMPT,
     PROMPT + "board display off\n" + prompts(8)},
    {"check named, mate with its reason, and moves after the end",
     "board off\nf3\ne5\ng4\nQh4\ne4\nhint\n",
     PROMPT + "board display off\n" + PROMPT + "1. f3\n" + PROMPT + "1... e5\n" + PROMPT + "2. g4\n" +
         PROMPT + "2... Qh4#\ngame over: 0-1\ncheckmate: Black wins\n" + PROMPT +
         "no such move or command: e4\n" + GAME_OVER_MATE + PROMPT + GAME_OVER_MATE + PROMPT,
     PROMPT + "board display off\n" + prompts(4) + "game over: 0-1\n" + PROMPT +
         "no such move or command: e4\n" + PROMPT + "no such move or command: hint\n" + PROMPT},
    {"check, and stalemate with its reason",
     "board off\nfen 7k/8/8/8/8/8/8/R6K w - - 0 1\nRa8\nfen k7/8/2Q5/8/8/8/8/7K w - - 0 1\nQb6\n",
     PROMPT + "board display off\n" + PROMPT + PROMPT + "1. Ra8+\nBlack is in check\n" + PROMPT + PROMPT +
         "1. Qb6\ngame over: 1/2-1/2\ngame is a draw\nstalemate: Black has no legal move, and the game is drawn\n" +
         PROMPT,
     PROMPT + "board display off\n" + prompts(4) + "game over: 1/2-1/2\ngame is a draw\n" + PROMPT},
    {"a hint",
     "board off\nhint\n",
     PROMPT + "board display off\n" + PROMPT + "hint: e4\n" + PROMPT,
     PROMPT + "board display off\n" + PROMPT + "no such move or command: hint\n" + PROMPT},
    {"the Knightmate legend under the board",
     "variant knightmate\ne4\n",
     PROMPT + "[variant = knightmate]\n" + PROMPT + "1. e4\n" + DIAGRAM_AFTER_E4 +
         "knightmate: K is royal and jumps like a knight; N steps like a king and is not royal\n" + PROMPT,
     PROMPT + "[variant = knightmate]\n" + prompts(2)},
    {"board on shows the plain diagram at a plain prompt, as before",
     "board on\ne4\n",
     PROMPT + "board display on\n" + PROMPT + "1. e4\n" + DIAGRAM_AFTER_E4 + PROMPT,
     PROMPT + "board display on\n" + PROMPT + DIAGRAM_AFTER_E4 + PROMPT},
};
// clang-format on

TEST(Friendly, TalksWhenOnAndThePlainPromptIsUnchanged) {
    for (const Session& s : SESSIONS) {
        SCOPED_TRACE(s.label);
        EXPECT_EQ(run_with(s.input, {"Friendly=on"}), BANNER + s.talking);
        EXPECT_EQ(run_with(s.input, {}), BANNER + s.plain);
        EXPECT_EQ(run_with(s.input, {"Friendly=off"}), BANNER + s.plain);
    }
}

TEST(Friendly, NeverUnderXboard) {
    const std::string input = "xboard\nhint\nf3\ne5\ng4\nQh4\ne4\n";
    const std::string out = run_with(input, {"Friendly=on"});
    EXPECT_EQ(out, run_with(input, {}));
    EXPECT_NE(out.find("Error (unknown command): hint\n"), std::string::npos) << out;
}

TEST(Friendly, UnicodePiecesWithAUtf8Locale) {
    const std::string out = run_with("e4\n", {"Friendly=on"}, "LANG=C.UTF-8 LC_ALL= LC_CTYPE=");
    EXPECT_NE(out.find("1. e4\n8  ♜ ♞ ♝ ♛ ♚ ♝ ♞ ♜\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n4  · · · · ♙ · · ·\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n   a b c d e f g h\n"), std::string::npos) << out;
}

// The binary on a pseudo-terminal: standard input and output are both terminals.
class Terminal {
public:
    Terminal(const std::vector<std::string>& args, const std::vector<std::string>& env) {
        pid_ = forkpty(&fd_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> argv{const_cast<char*>(TARVOK_BINARY)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(TARVOK_BINARY, argv.data());
            _exit(127);
        }
    }
    ~Terminal() {
        if (fd_ >= 0) close(fd_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }

    // Types the lines, then quit, and returns everything shown until the program ended.
    std::string session(const std::string& lines) {
        const std::string keys = lines + "quit\r";
        EXPECT_EQ(write(fd_, keys.data(), keys.size()), ssize_t(keys.size()));
        std::string shown;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[4096];
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            shown.append(buffer, size_t(n));
        }
        return shown;
    }

private:
    int fd_ = -1;
    pid_t pid_ = -1;
};

TEST(Friendly, OnByItselfAtATerminalUnlessTurnedOff) {
    const std::vector<std::string> home = {"HOME=/nonexistent", "LC_ALL=", "LC_CTYPE="};
    // clang-format off
    const struct {
        std::vector<std::string> args, env;
        bool talks, colours;
    } cases[] = {
        {{}, {"TERM=xterm", "LANG=C.UTF-8"}, true, true},
        {{}, {"TERM=dumb", "LANG=C.UTF-8"}, true, false},
        {{}, {"TERM=xterm", "NO_COLOR=1", "LANG=C"}, true, false},
        {{"Friendly=off"}, {"TERM=xterm", "LANG=C.UTF-8"}, false, false},
        {{"Search=modern"}, {"TERM=xterm", "LANG=C.UTF-8"}, true, true},
    };
    // clang-format on
    for (const auto& c : cases) {
        std::vector<std::string> env = home;
        env.insert(env.end(), c.env.begin(), c.env.end());
        SCOPED_TRACE(env.back() + " " + env[env.size() - 2]);
        Terminal t(c.args, env);
        const std::string shown = t.session("e4\r");
        EXPECT_NE(shown.find("tarvo> "), std::string::npos) << shown;
        EXPECT_EQ(shown.find("1. e4") != std::string::npos, c.talks) << shown;
        EXPECT_EQ(shown.find("\x1b[48;5;") != std::string::npos, c.colours) << shown;
        // After the banner, one line on how to choose the modern search, unless it is chosen.
        const bool modern = !c.args.empty() && c.args[0] == "Search=modern";
        EXPECT_EQ(
            shown.find("Type 'help' for a list of commands\r\n\r\nFor the stronger modern search "
                       "type: option Search=modern\r\n\r\ntarvo> ") != std::string::npos,
            c.talks && !modern)
            << shown;
    }
}

}  // namespace
