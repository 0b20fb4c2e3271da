// Tarvok chess engine.
// The talking prompt: what a person at a terminal gets, forced on a pipe with Friendly=on, the
// same sessions without it, and the terminal detection through a pseudo-terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// The binary's standard output for input on a pipe, with the environment variables given.
std::string run_with(const std::string& input, const std::vector<std::string>& args,
                     const std::string& env = "LANG=C LC_ALL= LC_CTYPE=") {
    // The input goes through a file and not a pipe, so the program meets end of input after the
    // last line and sessions here need no quit. The directory object is local and lives until the
    // output has been read.
    ScratchDir scratch("friendly");
    const std::string in = scratch.write("input", input);
    // The shell must split env into separate assignments, so it is left unquoted. An empty LC_ALL
    // or LC_CTYPE counts as unset, which leaves LANG to decide and keeps the locale of the machine
    // running the tests out of the result.
    std::string command = "env " + env + " '" TARVOK_BINARY "'";
    // Single quotes hand each argument to the program as it stands, so an argument must not hold a
    // single quote itself; those used here are plain ones such as Friendly=on.
    for (const std::string& a : args) command += " '" + a + "'";
    command += " < '" + in + "'";
    std::string out;
    // popen captures standard output alone; anything on standard error goes wherever the test's
    // own does.
    FILE* p = popen(command.c_str(), "r");
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
}

// At the plain prompt an accepted move prints nothing, so its only trace is the next prompt. In
// the first session the plain text opens with prompts(2): one prompt that reads e4 and one that
// reads board off. The prompts(2) at its end are the one that reads e5 and the one that meets end
// of input.
std::string prompts(int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += PROMPT;
    return s;
}

// SESSIONS further down is built from these strings at start-up. Objects of one file are
// initialised in the order of their definitions, so this constant and those after it must stay
// above the table.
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

// White below, as the plain prompt draws it whoever plays which side; the talking prompt draws the
// next diagram for the same position.
const std::string DIAGRAM_AFTER_D4 =
    "  +-----------------+\n"
    "8 | r n b q k b n r |\n"
    "7 | p p p p p p p p |\n"
    "6 | . . . . . . . . |\n"
    "5 | . . . . . . . . |\n"
    "4 | . . . P . . . . |\n"
    "3 | . . . . . . . . |\n"
    "2 | P P P . P P P P |\n"
    "1 | R N B Q K B N R |\n"
    "  +-----------------+\n"
    "    a b c d e f g h\n";

// The same position turned by half a circle: ranks and files both run backwards. The files read h
// to a, so the pawn on d4 is the fifth sign of its row, and the king stands to the left of the
// queen on both back ranks.
const std::string DIAGRAM_AFTER_D4_BLACK_BELOW =
    "  +-----------------+\n"
    "1 | R N B K Q B N R |\n"
    "2 | P P P P . P P P |\n"
    "3 | . . . . . . . . |\n"
    "4 | . . . . P . . . |\n"
    "5 | . . . . . . . . |\n"
    "6 | . . . . . . . . |\n"
    "7 | p p p p p p p p |\n"
    "8 | r n b k q b n r |\n"
    "  +-----------------+\n"
    "    h g f e d c b a\n";

// Follows the diagram after the board command and is the same at both prompts, since turning the
// board changes the drawing only. Black has yet to reply, so the move number is still 1, and no
// black pawn stands where it could take on d3, so the en passant field is a dash.
const std::string STATE_AFTER_D4 =
    "side to move: black\ncastling: KQkq\nen passant: -\nmove number: 1\nvariant: normal\n"
    "fen rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq - 0 1\n";

// Fits only set-ups with White to move at move 1. A session that sets up Black to move, or another
// move number, spells its line out.
const std::string SET_UP = "position set up: White to move, move 1\n";

// Expected after a refused king or knight move in this variant. From the opening squares Nf3 is no
// king's step and Ke3 is no knight's jump, so a person who thinks in ordinary chess gets both
// wrong. The legend under the board is a different, shorter text.
const std::string KNIGHTMATE_PIECES =
    "in Knightmate K is the royal piece and jumps like a knight; N is the commoner, which steps "
    "like a king and is not royal\n";

// Comes after the refusal when a move is tried in a finished game, and stands alone as the answer
// to hint there.
const std::string GAME_OVER_MATE =
    "the game is over (checkmate): new starts another game, undo takes a move back\n";

// A session, what the talking prompt prints for it (after the banner), and what the plain prompt
// prints, which is what it printed before the talking prompt existed.
struct Session {
    // Shown with a failure through SCOPED_TRACE, to tell which session it came from.
    const char* label;
    // One command a line, each ended by a newline. The terminal test turns those newlines into
    // carriage returns and types the same text.
    std::string input;
    // Starts with the first prompt and ends with the one that meets end of input; the test puts
    // the banner in front. Lines found here and not in plain are the ones the terminal test
    // expects to vanish with Friendly=off.
    std::string talking;
    // Expected both with no argument on a pipe and with Friendly=off, so a difference between
    // those two also fails the test.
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
         PROMPT + "depth 1, +0.13 for you, 0.0 s: e5\n\nmove e7e5\n\n1... e5\n" + PROMPT,
     PROMPT + "board display off\n" + PROMPT + "maximum search depth is 1 plies\n" + prompts(2) +
         "1 -13 0 29 \n\nmove e7e5\n\n" + PROMPT},
    {"a pawn move is not played as a piece's, and text left unread",
     "board off\ne4\nd5\nexd5\nd5\nQxd5\nNf3 Nc6\nfen 4k3/8/8/8/1b6/8/1N1P4/4K3 w - - 0 1\nd3\n"
     "fen 4k3/8/8/3p4/4Q3/8/8/4K3 w - - 0 1\ned5\nfen 4k3/8/8/8/8/8/3PP3/3QKB2 w - - 0 1\nKz9\n",
     PROMPT + "board display off\n" + PROMPT + "1. e4\n" + PROMPT + "1... d5\n" + PROMPT + "2. exd5\n" +
         PROMPT + "d5: no pawn can go to d5; type Qxd5 to play the queen\n" + PROMPT + "2... Qxd5\n" +
         PROMPT + "played Nf3; ignored \"Nc6\"\n3. Nf3\n" + PROMPT + SET_UP +
         PROMPT + "d3: a pawn move there would leave the king in check; type Nd3 to play the knight\n" +
         PROMPT + SET_UP + PROMPT + "ed5: no pawn can play ed5; type Qxd5 to play the queen\n" +
         PROMPT + SET_UP + PROMPT + "played Kf2; ignored \"z9\"\n1. Kf2\n" + PROMPT,
     PROMPT + "board display off\n" + prompts(5) + "no such move or command: Qxd5\n" + prompts(7) + PROMPT},
    {"why a move is refused: check, a king left or put in check, a promotion, ambiguity, no piece",
     "board off\ne4\ne5\nf4\nQh4\nNc3\nfen 4k3/8/8/8/1b6/8/3N4/4K3 w - - 0 1\nNe4\n"
     "fen 4k3/8/8/8/8/8/3r4/4K3 w - - 0 1\nKf2\nfen 8/4P3/8/8/8/8/8/k3K3 w - - 0 1\ne8\ne7e8\n"
     "fen 4k3/8/8/8/8/8/3N1N2/4K3 w - - 0 1\nNe4\nQd4\nNe6\nd5\nhello\n",
     PROMPT + "board display off\n" + PROMPT + "1. e4\n" + PROMPT + "1... e5\n" + PROMPT + "2. f4\n" +
         PROMPT + "2... Qh4+\nWhite is in check\n" + PROMPT + "no such move or command: Nc3\n"
         "White is in check from the queen on h4, and Nc3 does not end it\n" + PROMPT + SET_UP +
         PROMPT + "no such move or command: Ne4\nNe4 would leave the king in check from the bishop on b4\n" +
         PROMPT + SET_UP + PROMPT + "no such move or command: Kf2\nKf2 would put the king in check from the rook on d2\n" +
         PROMPT + SET_UP + PROMPT + "no such move or command: e8\n"
         "e8 needs the piece the pawn becomes: e8=Q, e8=R, e8=B or e8=N\n" + PROMPT +
         "no such move or command: e7e8\ne7e8 needs the piece the pawn becomes: e8=Q, e8=R, e8=B or e8=N\n" +
         PROMPT + SET_UP + PROMPT + "no such move or command: Ne4\nNe4 is ambiguous: it may be Nde4 or Nfe4\n" +
         PROMPT + "no such move or command: Qd4\nWhite has no queen\n" + PROMPT +
         "no such move or command: Ne6\nno knight of White's can go to e6\n" + PROMPT +
         "no such move or command: d5\nno pawn can go to d5\n" + PROMPT + "no such move or command: hello\n" + PROMPT,
     PROMPT + "board display off\n" + prompts(5) + "no such move or command: Nc3\n" + PROMPT + PROMPT +
         "no such move or command: Ne4\n" + PROMPT + PROMPT + "no such move or command: Kf2\n" + PROMPT + PROMPT +
         "no such move or command: e8\n" + PROMPT + "no such move or command: e7e8\n" + PROMPT + PROMPT +
         "no such move or command: Ne4\n" + PROMPT + "no such move or command: Qd4\n" + PROMPT +
         "no such move or command: Ne6\n" + PROMPT + "no such move or command: d5\n" + PROMPT +
         "no such move or command: hello\n" + PROMPT},
    {"why castling is refused",
     "board off\nfen 4k3/8/8/8/8/8/8/R4K1R w - - 0 1\nO-O\nfen 4k3/8/8/8/8/8/8/R3K1R1 w Q - 0 1\nO-O\n"
     "fen r3k2r/8/8/8/8/8/8/R3K2R w Kk - 0 1\nO-O-O\nfen 4k3/8/8/8/8/8/6n1/R3K2R w KQ - 0 1\nO-O\n"
     "fen 4k3/8/8/8/8/8/8/R3K1NR w KQ - 0 1\nO-O\nfen 4k3/8/8/8/2b5/8/8/R3K2R w KQ - 0 1\nO-O\n"
     "fen 4k3/8/8/8/8/7n/8/R3K2R w KQ - 0 1\nO-O\n",
     PROMPT + "board display off\n" + PROMPT + SET_UP + PROMPT + "no such move or command: O-O\n"
         "White may no longer castle kingside: the king has left e1\n" + PROMPT + SET_UP + PROMPT +
         "no such move or command: O-O\nWhite may no longer castle kingside: the rook has left h1\n" +
         PROMPT + SET_UP + PROMPT + "no such move or command: O-O-O\n"
         "White may no longer castle queenside: the king or that rook has moved\n" + PROMPT + SET_UP +
         PROMPT + "no such move or command: O-O\n"
         "White is in check from the knight on g2, and castling is no way out of check\n" + PROMPT + SET_UP +
         PROMPT + "no such move or command: O-O\nWhite cannot castle kingside: the knight on g1 is in the way\n" +
         PROMPT + SET_UP + PROMPT + "no such move or command: O-O\n"
         "White cannot castle kingside: the king would pass f1, which the bishop on c4 attacks\n" +
         PROMPT + SET_UP + PROMPT + "no such move or command: O-O\n"
         "White cannot castle kingside: the king would land on g1, which the knight on h3 attacks\n" + PROMPT,
     PROMPT + "board display off\n" + PROMPT + PROMPT + "no such move or command: O-O\n" + PROMPT + PROMPT +
         "no such move or command: O-O\n" + PROMPT + PROMPT + "no such move or command: O-O-O\n" + PROMPT +
         PROMPT + "no such move or command: O-O\n" + PROMPT + PROMPT + "no such move or command: O-O\n" +
         PROMPT + PROMPT + "no such move or command: O-O\n" + PROMPT + PROMPT + "no such move or command: O-O\n" +
         PROMPT},
    {"take-backs said, and how the computer plays again",
     "board off\nsd 1\ne4\ngo\nundo\ngo\nNf3\nremove\nundo\nundo\n",
     PROMPT + "board display off\n" + PROMPT + "maximum search depth is 1 plies\n" + PROMPT + "1. e4\n" +
         PROMPT + "depth 1, +0.13 for you, 0.0 s: e5\n\nmove e7e5\n\n1... e5\n" + PROMPT +
         "took back 1... e5\nthe computer has stopped playing: go has it play Black from here\n" + PROMPT +
         "depth 1, +0.13 for you, 0.0 s: e5\n\nmove e7e5\n\n1... e5\n" + PROMPT + "2. Nf3\n" +
         "depth 1, +0.11 for you, 0.0 s: d5\n\nmove d7d5\n\n2... d5\n" + PROMPT + "took back 2. Nf3 d5\n" +
         PROMPT + "took back 1... e5\nthe computer has stopped playing: go has it play Black from here\n" +
         PROMPT + "took back 1. e4\n" + PROMPT,
     PROMPT + "board display off\n" + PROMPT + "maximum search depth is 1 plies\n" + PROMPT + PROMPT +
         "1 -13 0 29 \n\nmove e7e5\n\n" + PROMPT + PROMPT + "1 -13 0 29 \n\nmove e7e5\n\n" + PROMPT +
         "1 -11 0 59 \n\nmove d7d5\n\n" + prompts(4)},
    {"the board after a take-back",
     "e4\nboard off\ne5\nboard on\nundo\n",
     PROMPT + "1. e4\n" + DIAGRAM_AFTER_E4 + PROMPT + "board display off\n" + PROMPT + "1... e5\n" + PROMPT +
         "board display on\n" + PROMPT + "took back 1... e5\n" + DIAGRAM_AFTER_E4 + PROMPT,
     PROMPT + PROMPT + "board display off\n" + PROMPT + PROMPT + "board display on\n" + PROMPT + PROMPT},
    {"thinking readably, and post and nopost bring back the thinking lines they govern",
     "board off\nsd 2\ntest\npost\ntest\nnopost\ntest\n",
     PROMPT + "board display off\n" + PROMPT + "maximum search depth is 2 plies\n" + PROMPT +
         "depth 1, +0.51 for White, 0.0 s: d4\ndepth 2, +0.23 for White, 0.0 s: d4 d5\n" + PROMPT + PROMPT +
         "1 51 0 24 \n2 23 0 44 d2d4 \n" + PROMPT + PROMPT + "1 51 0 24 2 23 0 44 " + PROMPT,
     PROMPT + "board display off\n" + PROMPT + "maximum search depth is 2 plies\n" + PROMPT +
         "1 51 0 24 \n2 23 0 86 d2d4 d7d5 \n" + PROMPT + PROMPT + "1 51 0 24 \n2 23 0 44 d2d4 \n" + PROMPT +
         PROMPT + "1 51 0 24 2 23 0 44 " + PROMPT},
    {"a mate in the thinking line, for the person or against",
     "board off\nsd 2\nfen 7k/8/6K1/8/8/8/8/R7 w - - 0 1\ntest\nfen k7/8/1K6/8/8/8/8/7R b - - 0 1\nKb8\ngo\n",
     PROMPT + "board display off\n" + PROMPT + "maximum search depth is 2 plies\n" + PROMPT + SET_UP + PROMPT +
         "depth 1, +5.96 for White, 0.0 s: Ra5\ndepth 2, mate in 1 for White, 0.0 s: Ra8#\n" + PROMPT +
         "position set up: Black to move, move 1\n" + PROMPT + "1... Kb8\n" + PROMPT +
         "depth 1, -5.84 for you, 0.0 s: Kb5\ndepth 2, mate in 1 against you, 0.0 s: Rh8#\n\n"
         "move h1h8\ncomputer mates\n\n2. Rh8#\ngame over: 1-0\ncheckmate: White wins\n" + PROMPT,
     PROMPT + "board display off\n" + PROMPT + "maximum search depth is 2 plies\n" + PROMPT + PROMPT +
         "1 596 0 22 \n2 30000 0 83 a1a8 \n" + prompts(3) + "1 584 0 21 \n2 30000 0 63 h1h8 \n\n"
         "move h1h8\ncomputer mates\n\ngame over: 1-0\n" + PROMPT},
    {"the board turned round for a person playing Black, also by the board command",
     "sd 1\ngo\nboard\n",
     PROMPT + "maximum search depth is 1 plies\n" + PROMPT + "depth 1, -0.51 for you, 0.0 s: d4\n\nmove d2d4\n\n1. d4\n" +
         DIAGRAM_AFTER_D4_BLACK_BELOW + PROMPT + DIAGRAM_AFTER_D4_BLACK_BELOW + STATE_AFTER_D4 + PROMPT,
     PROMPT + "maximum search depth is 1 plies\n" + PROMPT + "1 51 0 24 \n\nmove d2d4\n\n" + PROMPT +
         DIAGRAM_AFTER_D4 + STATE_AFTER_D4 + PROMPT},
    {"new and fen confirmed",
     "fen 4k3/8/8/8/8/8/8/4K3 b - - 3 40\nvariant knightmate\nnew\n",
     PROMPT + "position set up: Black to move, move 40\n" + PROMPT + "[variant = knightmate]\n" + PROMPT +
         "new game of Knightmate: you play White, the computer plays Black\n" + PROMPT,
     PROMPT + PROMPT + "[variant = knightmate]\n" + prompts(2)},
    {"the Knightmate pieces explained",
     "variant knightmate\nboard off\nNf3\nKe3\n",
     PROMPT + "[variant = knightmate]\n" + PROMPT + "board display off\n" + PROMPT +
         "no such move or command: Nf3\n" + KNIGHTMATE_PIECES + PROMPT + "no such move or command: Ke3\n" +
         KNIGHTMATE_PIECES + PROMPT,
     PROMPT + "[variant = knightmate]\n" + PROMPT + "board display off\n" + PROMPT +
         "no such move or command: Nf3\n" + PROMPT + "no such move or command: Ke3\n" + PROMPT},
    {"check named, mate with its reason, and moves after the end",
     "board off\nf3\ne5\ng4\nQh4\ne4\nhint\n",
     PROMPT + "board display off\n" + PROMPT + "1. f3\n" + PROMPT + "1... e5\n" + PROMPT + "2. g4\n" +
         PROMPT + "2... Qh4#\ngame over: 0-1\ncheckmate: Black wins\n" + PROMPT +
         "no such move or command: e4\n" + GAME_OVER_MATE + PROMPT + GAME_OVER_MATE + PROMPT,
     PROMPT + "board display off\n" + prompts(4) + "game over: 0-1\n" + PROMPT +
         "no such move or command: e4\n" + PROMPT + "no such move or command: hint\n" + PROMPT},
    {"check, and stalemate with its reason",
     "board off\nfen 7k/8/8/8/8/8/8/R6K w - - 0 1\nRa8\nfen k7/8/2Q5/8/8/8/8/7K w - - 0 1\nQb6\n",
     PROMPT + "board display off\n" + PROMPT + SET_UP + PROMPT + "1. Ra8+\nBlack is in check\n" + PROMPT +
         SET_UP + PROMPT + "1. Qb6\ngame over: 1/2-1/2\ngame is a draw\nstalemate: Black has no legal move, and the game is drawn\n" +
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

// The thinking lines' times, as zero: a search of a few milliseconds can take a tenth of a second
// on a loaded machine. Everything else is compared byte for byte.
namespace {
// The expected and the actual text both go through this, so a measured time cannot make them
// differ. Both forms of thinking line are handled, the bare numbers and the readable sentence.
std::string without_times(const std::string& text) {
    // Static, so the expressions are compiled on the first call only. The numbers must stand at
    // the start of the text, after a newline or right after a prompt, which ends in "> ". A
    // diagram row such as "8 | r n" has no second number and does not match.
    static const std::regex plain(R"((^|\n|> )(\d+ -?\d+ )\d+( \d+ ))");
    // The time is found by the comma before it and the " s: " after it. A score such as ", +0.13
    // for you" has a sign after the comma, so it is not mistaken for a time.
    static const std::regex talking(R"(, \d+\.\d s: )");
    return std::regex_replace(std::regex_replace(text, plain,
                                                 "$1$2"
                                                 "0$3"),
                              talking, ", 0.0 s: ");
}
}  // namespace

// Each session runs three times: with the talking prompt forced on, with no argument, and with it
// turned off. The last two must give the same text, because the program does not talk by itself
// when its input and output are no terminal.
TEST(Friendly, TalksWhenOnAndThePlainPromptIsUnchanged) {
    for (const Session& s : SESSIONS) {
        SCOPED_TRACE(s.label);
        // EXPECT and not ASSERT, so that one failing session does not keep the rest of the table
        // from running.
        EXPECT_EQ(without_times(run_with(s.input, {"Friendly=on"})),
                  without_times(BANNER + s.talking));
        EXPECT_EQ(without_times(run_with(s.input, {})), without_times(BANNER + s.plain));
        EXPECT_EQ(without_times(run_with(s.input, {"Friendly=off"})),
                  without_times(BANNER + s.plain));
    }
}

TEST(Friendly, HelpNamesWhatTheTalkingPromptAdds) {
    const std::string plain = run_with("help\n", {"Friendly=off"});
    EXPECT_EQ(run_with("help\n", {}), plain);
    // An ASSERT, because the cut below relies on the text ending in a prompt. The hint line is the
    // last line of the help even with Friendly=off, which is why it says where the command works.
    ASSERT_TRUE(
        ends_with(plain, "hint     - the move the computer suggests (at a terminal)\n" + PROMPT))
        << plain;
    // Printed after the common help text and before the prompt that follows it.
    const std::string notes =
        "at the talking prompt also:\n"
        "remove   - take back your last move and the reply; the computer plays on\n"
        "undo     - takes back one move and stops the computer (go resumes)\n"
        "Ctrl-C   - the computer moves now (quit leaves the program)\n";
    // Takes off only the closing prompt, so that the notes can be put between the help and that
    // prompt. The banner and the first prompt stay in front.
    const std::string body = plain.substr(0, plain.size() - PROMPT.size());
    EXPECT_EQ(run_with("help\n", {"Friendly=on"}), body + notes + PROMPT);
}

// The moves run into mate and one more is tried after the end, so the input passes the places
// where the talking prompt would echo a move, give the reason for the mate or explain that the
// game is over. None of that may reach a graphical interface that parses the output.
TEST(Friendly, NeverUnderXboard) {
    const std::string input = "xboard\nhint\nf3\ne5\ng4\nQh4\ne4\n";
    const std::string out = run_with(input, {"Friendly=on"});
    EXPECT_EQ(out, run_with(input, {}));
    // Equal output alone would also come from two runs that both answered hint. This pins the
    // refusal, in the form the xboard protocol gives to an unknown command.
    EXPECT_NE(out.find("Error (unknown command): hint\n"), std::string::npos) << out;
}

TEST(Friendly, UnicodePiecesWithAUtf8Locale) {
    // Only the locale differs from the other piped runs, so it alone must bring the change from
    // letters to chess symbols.
    const std::string out = run_with("e4\n", {"Friendly=on"}, "LANG=C.UTF-8 LC_ALL= LC_CTYPE=");
    // The first row comes straight after the echoed move, without the border of the letter
    // diagram. The comparison is by bytes, so this source file has to stay UTF-8.
    EXPECT_NE(out.find("1. e4\n8  ♜ ♞ ♝ ♛ ♚ ♝ ♞ ♜\n"), std::string::npos) << out;
    // White's pieces are the outlined symbols and Black's the filled ones; empty squares are
    // middle dots and not full stops.
    EXPECT_NE(out.find("\n4  · · · · ♙ · · ·\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n   a b c d e f g h\n"), std::string::npos) << out;
    // Turned round while the person plays Black.
    const std::string black =
        run_with("sd 1\ngo\n", {"Friendly=on"}, "LANG=C.UTF-8 LC_ALL= LC_CTYPE=");
    // The person plays Black once go has given White to the computer. Rank 1 is then the top row,
    // and its king comes before its queen because the files run from h to a.
    EXPECT_NE(black.find("1. d4\n1  ♖ ♘ ♗ ♔ ♕ ♗ ♘ ♖\n"), std::string::npos) << black;
    EXPECT_NE(black.find("\n8  ♜ ♞ ♝ ♚ ♛ ♝ ♞ ♜\n   h g f e d c b a\n"), std::string::npos) << black;
}

// The binary on a pseudo-terminal: standard input and output are both terminals.
class Terminal {
public:
    // Starts the program at once, but types nothing. The first call that types also waits for the
    // prompt.
    Terminal(const std::vector<std::string>& args, const std::vector<std::string>& env) {
        // The parent gets the controlling end of the new terminal in fd_ and the child's process
        // number. In the child the call returns 0, and its standard streams are already the other
        // end.
        pid_ = forkpty(&fd_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            // putenv keeps the pointer it is given and makes no copy. The strings belong to the
            // caller and outlast the execv, and the change happens in the child, so the test's own
            // environment stays as it was.
            for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> argv{const_cast<char*>(TARVOK_BINARY)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            // execv finds the end of the argument list by this null pointer.
            argv.push_back(nullptr);
            execv(TARVOK_BINARY, argv.data());
            // Reached only when execv fails. _exit skips the clean-up of a normal exit, so the
            // child neither flushes output buffered by the test a second time nor runs on into the
            // other tests. 127 is the shell's status for a command not found.
            _exit(127);
        }
    }
    // The terminal is closed before the wait. Closing it hangs up on a program still at its
    // prompt, as the thinking-line test leaves it; waiting first could block for good, with nobody
    // left to type quit.
    ~Terminal() {
        if (fd_ >= 0) close(fd_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }

    // Types keys, and reads what is shown until it holds text (or 20 seconds have passed); returns
    // everything shown so far.
    std::string type_until(const std::string& keys, const std::string& text) {
        // The wait looks at everything shown since the start and not only at what these keys
        // bring. A text that is already in the transcript ends it at once, so callers should pick
        // one that can appear only after the keys.
        type(keys);
        read_until(text);
        return shown_;
    }

    // Types the lines, then quit, and returns everything shown until the program ended.
    std::string session(const std::string& lines) {
        // Enter sends a carriage return at a terminal, so lines typed here end in \r and not \n.
        type(lines + "quit\r");
        // A text that no session prints, so the reading goes on until the program has ended and
        // its terminal gives no more, or until the time runs out.
        read_until("\x01never");
        return shown_;
    }

    // Sends the signal straight to the program. Typing "\x03" instead passes a byte through the
    // terminal, which is how a person's Ctrl-C arrives.
    void interrupt() { EXPECT_EQ(kill(pid_, SIGINT), 0); }

private:
    // The first keys wait for the prompt and the line editor's own mode, or the terminal would
    // echo them ahead of the prompt.
    void type(const std::string& keys) {
        // Done once for each terminal. Later keys are typed straight away, and a caller that
        // depends on earlier output has to wait for it with type_until.
        if (!ready_) {
            ready_ = true;
            read_until(PROMPT);
            wait_for_line_editor(fd_);
        }
        // A failed write returns -1 and a short one returns fewer bytes, so both show up as a
        // mismatch here.
        EXPECT_EQ(write(fd_, keys.data(), keys.size()), ssize_t(keys.size()));
    }

    // Reads what is shown until it holds text, the program ends, or 20 seconds pass.
    void read_until(const std::string& text) {
        // The steady clock does not jump when the system time is set, so the limit holds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The whole transcript is searched again after each read, so a text that arrives split
        // over two reads is still found.
        while (shown_.find(text) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            // Waits at most a tenth of a second at a time, so the deadline is looked at again even
            // when the program prints nothing. A timeout and an interrupted wait both just go
            // round again.
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[4096];
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            // On Linux, reading this end fails once the program has closed the other, so an error
            // here is the usual sign that it has ended and not a failure of the test.
            if (n <= 0) break;
            shown_.append(buffer, size_t(n));
        }
    }

    bool ready_ = false;
    // Everything read so far. It is not cleared between calls, so results include earlier output.
    std::string shown_;
    // Stays -1 until the terminal is open, and the destructor tests for that before closing it.
    int fd_ = -1;
    pid_t pid_ = -1;
};

TEST(Friendly, OnByItselfAtATerminalUnlessTurnedOff) {
    // A home directory that does not exist keeps the files of whoever runs the tests out of the
    // result. The emptied locale variables leave LANG, which each case sets, in charge.
    const std::vector<std::string> home = {"HOME=/nonexistent", "LC_ALL=", "LC_CTYPE="};
    // clang-format off
    const struct {
        std::vector<std::string> args, env;
        // Whether moves are echoed with their numbers, and whether the board is drawn with
        // background colours. The two are apart because a dumb terminal or NO_COLOR takes away the
        // colours and leaves the talk.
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
        // Appended last, so the trace below can name a case by the final two entries. Each case
        // therefore needs at least two variables.
        env.insert(env.end(), c.env.begin(), c.env.end());
        SCOPED_TRACE(env.back() + " " + env[env.size() - 2]);
        Terminal t(c.args, env);
        const std::string shown = t.session("e4\r");
        EXPECT_NE(shown.find("tarvo> "), std::string::npos) << shown;
        // The typed e4 is visible in either mode, so the number in front of it is what tells the
        // talking prompt's echo apart.
        EXPECT_EQ(shown.find("1. e4") != std::string::npos, c.talks) << shown;
        // The start of the escape sequence that sets a background colour from the 256-colour
        // palette.
        EXPECT_EQ(shown.find("\x1b[48;5;") != std::string::npos, c.colours) << shown;
        // After the banner, one line on how to choose the modern search, unless it is chosen.
        const bool modern = !c.args.empty() && c.args[0] == "Search=modern";
        // The comparison works both ways: the line must be there when the prompt talks and the
        // modern search is not chosen, and must be missing otherwise. The terminal turns each
        // newline into \r\n, hence the endings.
        EXPECT_EQ(
            shown.find("Type 'help' for a list of commands\r\n\r\nFor the stronger modern search "
                       "type: option Search=modern\r\n\r\ntarvo> ") != std::string::npos,
            c.talks && !modern)
            << shown;
    }
}

// The lines of a transcript, prompts taken out.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); i++) {
        // A prompt is dropped without ending the line, so text printed right after it starts
        // clean: a prompt, "1. e4\n" and another prompt give the single line "1. e4".
        if (text.compare(i, PROMPT.size(), PROMPT) == 0) {
            // One less than the prompt's length, since the loop's own step adds the last one.
            i += PROMPT.size() - 1;
        } else if (text[i] == '\n') {
            // Blank lines, such as those around the computer's move, are left out, as they would
            // tell nothing when looked up one by one.
            if (!line.empty()) lines.push_back(line);
            line.clear();
        } else {
            line += text[i];
        }
    }
    // Keeps a last line that has no newline, such as the numbers printed under nopost.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Whether a terminal showed line whole: a line of its own, or the readable thinking line written in
// place.
bool shows(const std::string& shown, const std::string& line) {
    // A readable thinking line is written over the one before it, so it begins after a carriage
    // return and may have no line end of its own. Other lines must match from their start to their
    // end, which keeps a short one from being found inside a longer one.
    if (line.rfind("depth ", 0) == 0) return shown.find("\r" + line) != std::string::npos;
    // A line without its end (nopost's numbers) runs into the next prompt.
    return shown.find("\n" + line + "\r\n") != std::string::npos ||
           shown.find("\n" + line + PROMPT) != std::string::npos;
}

// The sessions typed at a terminal: every line the talking prompt adds is shown there exactly,
// and none of them with Friendly=off.
TEST(Friendly, TheSessionsAtATerminal) {
    // A dumb terminal and the C locale give the letter diagram without colours, which is what the
    // expected texts hold.
    const std::vector<std::string> env = {"HOME=/nonexistent", "LC_ALL=", "LC_CTYPE=", "LANG=C",
                                          "TERM=dumb"};
    for (const Session& s : SESSIONS) {
        SCOPED_TRACE(s.label);
        std::string keys = s.input;
        for (char& c : keys) c = c == '\n' ? '\r' : c;
        const std::vector<std::string> plain = lines_of(s.plain);
        std::vector<std::string> added;
        // No argument here, so this also relies on the prompt talking by itself at a terminal.
        Terminal talking({}, env);
        const std::string shown = talking.session(keys);
        for (const std::string& line : lines_of(s.talking)) {
            EXPECT_TRUE(shows(shown, line)) << line << "\nnot in\n" << shown;
            // Only lines missing from the plain text count as added. "board display off" is in
            // both, and the quiet run below rightly shows it.
            if (std::find(plain.begin(), plain.end(), line) == plain.end()) added.push_back(line);
        }
        Terminal quiet({"Friendly=off"}, env);
        const std::string quiet_shown = quiet.session(keys);
        for (const std::string& line : added)
            EXPECT_FALSE(shows(quiet_shown, line)) << line << "\nin\n" << quiet_shown;
        for (const std::string& line : plain)
            EXPECT_TRUE(shows(quiet_shown, line)) << line << "\nnot in\n" << quiet_shown;
    }
}

// The readable thinking line at a terminal: rewritten in place, then ended before the move.
TEST(Friendly, ThinkingUpdatesOneLineAtATerminal) {
    Terminal t({}, {"HOME=/nonexistent", "LC_ALL=", "LC_CTYPE=", "LANG=C", "TERM=dumb"});
    // Waits for the end of the depth 2 line, by which time the depth 1 line has been written and
    // overwritten. Both are still in the transcript, since it records bytes and not the look of
    // the screen.
    const std::string shown = t.type_until("board off\rsd 2\rtest\r", "d4 d5\r\n");
    // Each line starts with \r and only the last one ends in a newline, which is what keeps the
    // thinking on a single row.
    EXPECT_NE(shown.find("\rdepth 1, +0.51 for White, 0.0 s: d4\rdepth 2, +0.23 for White, 0.0 s: "
                         "d4 d5\r\n"),
              std::string::npos)
        << shown;
    // The bare numbers must not be printed as well as the readable line.
    EXPECT_EQ(shown.find("1 51 0 24"), std::string::npos) << shown;

    // Turned off, the thinking lines as on a pipe.
    Terminal plain({"Friendly=off"}, {"HOME=/nonexistent", "LC_ALL=", "LC_CTYPE=", "LANG=C"});
    const std::string lines = plain.type_until("board off\rsd 2\rtest\r", "d7d5 \r\n");
    EXPECT_NE(lines.find("\r\n1 51 0 24 \r\n2 23 0 86 d2d4 d7d5 \r\n"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("depth 1,"), std::string::npos) << lines;
}

// Ctrl-C: at the waiting prompt a word on how to leave; during the computer's move, the move now.
// With Friendly=off it does neither, as on a pipe.
TEST(Friendly, CtrlCMovesNowAndSaysHowToLeave) {
    // Ends with the prompt, so a match also shows that the program is waiting for input again.
    const std::string note =
        "\r\nCtrl-C does not leave the program: type quit, or press Ctrl-D\r\ntarvo> ";
    const std::vector<std::string> env = {"HOME=/nonexistent", "LC_ALL=", "LC_CTYPE=", "LANG=C",
                                          "TERM=dumb"};
    {
        Terminal t({}, env);
        t.type_until("board off\r", "board display off\r\ntarvo> ");
        // type_until returns after its time limit even if the text has not come, so what it
        // returns has to be searched once more.
        EXPECT_NE(t.type_until("\x03", note).find(note), std::string::npos);
        // A search of over a day a move, cut short by Ctrl-C.
        t.type_until("st 100000\re4\rgo\r", "\rdepth 4");
        // Typed only once depth 4 has been shown, so the search is surely running and has a move
        // to play. "1... " comes with the echo of Black's move, after the note and the move line
        // checked below.
        const std::string shown = t.type_until("\x03", "1... ");
        EXPECT_NE(
            shown.find("\r\nstopped by Ctrl-C: the computer plays the best move it has found\r\n"
                       "\r\nmove "),
            std::string::npos)
            << shown;
        // The text does not occur, so this reads on until quit has ended the program, in the way
        // session does.
        EXPECT_NE(t.type_until("quit\r", "no such text").find("1... "), std::string::npos);
    }
    {
        Terminal t({"Friendly=off"}, env);
        t.type_until("board off\r", "board display off\r\ntarvo> ");
        // The signal itself: Ctrl-C on the terminal would also drop the keys typed after it.
        t.interrupt();
        // An answer to this command shows that the signal neither ended the program nor left the
        // prompt deaf.
        t.type_until("board on\r", "board display on\r\ntarvo> ");
        // With no lines of its own this only types quit and collects the rest, so the check covers
        // the transcript from start to end.
        const std::string shown = t.session("");
        EXPECT_EQ(shown.find("Ctrl-C"), std::string::npos) << shown;
    }
}

}  // namespace
