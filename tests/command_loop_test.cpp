// Tarvok chess engine.
// The command loop end to end and the line reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "notation/move_input.h"
#include "notation/read_line.h"
#include "position/board.h"
#include "position/hash.h"
#include "support/test_support.h"

namespace {

// The specified rows, unchanged and in their order, then the rows added since.
const std::string SPECIFIED_HELP_TEXT =
    "commands are:\n"
    "help     - show this list of commands\n"
    "ls       - list moves\n"
    "list     - list moves\n"
    "new      - new game\n"
    "go       - computer starts playing\n"
    "test     - search (depth)\n"
    "quit     - leave chess program\n"
    "sd       - set maximum search depth (plies)\n"
    "both     - computer plays both sides\n"
    "force    - computer plays neither side\n"
    "white    - set computer to play white\n"
    "black    - set computer to play black\n"
    "undo     - undo move\n"
    "quit     - leave chess program\n"
    "xboard   - switch to xboard mode\n"
    "fen      - setup new position\n"
    "setboard - winboard setup new position\n"
    "st       - winboard set time\n"
    "time     - winboard your time remaining (csecs)\n"
    "otim     - winboard opponent's remaining time (csecs)\n"
    "level    - winboard x moves in y mins\n"
    "protover - winboard set implemented features\n"
    "post     - winboard show thinking output lines\n"
    "nopost   - winboard don't show thinking output lines\n"
    "ping     - winboard ping-pong command\n"
    "result   - winboard show final result\n"
    "variant  - winboard set chess variant\n"
    "hard     - winboard ponder on (not implemented)\n"
    "easy     - winboard ponder off\n"
    "?        - winboard move now (not implemented)\n"
    "random   - winboard add random eval (not implemented)\n"
    "accepted - winboard accepted command\n"
    "rejected - winboard rejected command\n"
    "computer - winboard recognise computer opponent\n"
    "memory   - winboard memory command (not fully functional yet)\n"
    ".        - \n"
    "         - enter moves in algebraic notation\n";
// These rows must stay in the order the program prints them, because the help test compares the
// output as one exact string.
const std::string ADDED_HELP_TEXT =
    "board    - show the board (board on/off: after every move)\n"
    "moves    - show the moves of the game\n"
    "pgn      - save the game as PGN (pgn FILE [force])\n"
    "uci      - switch to UCI mode\n"
    "analyze  - winboard analyse the position until exit\n"
    "exit     - winboard leave analysis mode\n"
    "option   - set a setting (option NAME=VALUE; option: list them)\n"
    "hint     - the move the computer suggests (at a terminal)\n";
// Both parts are defined above in this file, so they are already built when this sum is
// initialised. Moving it above them would join strings that do not exist yet.
const std::string HELP_TEXT = SPECIFIED_HELP_TEXT + ADDED_HELP_TEXT;

// Expected output for n prompts in a row. The loop shows one prompt at the start and one after
// each line it has handled, so two silent commands followed by the end of input give prompts(3).
// Zero or a negative n gives an empty string.
std::string prompts(int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += PROMPT;
    return s;
}

// Output and exit status of one run.
struct EngineRun {
    std::string out;
    int status;
};

// Feeds input to the engine through run_engine and collects what it printed and how it ended. By
// default there are no arguments and the directory is an empty string; BookArgument passes both.
EngineRun run_binary(const std::string& input, const std::vector<std::string>& args = {},
                     const std::string& dir = "") {
    // The status starts at -1 so that a run whose status is never filled in cannot pass a check
    // for 0.
    EngineRun r{"", -1};
    r.out = run_engine(input, args, dir, &r.status);
    return r;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The loop, end to end

TEST(CommandLoop, HelpListsEveryRow) {
    const EngineRun r = run_binary("help\n");
    EXPECT_EQ(r.out, BANNER + PROMPT + HELP_TEXT + PROMPT);
    EXPECT_EQ(r.status, 0);
}

// Spaces and tabs before a command word are skipped, so both lines print the full help text.
TEST(CommandLoop, LeadingBlanksBeforeACommandWord) {
    EXPECT_EQ(run_binary("   help\n\t help\n").out,
              BANNER + PROMPT + HELP_TEXT + PROMPT + HELP_TEXT + PROMPT);
}

// The message repeats the line as typed, leading blanks included, which is why the second one has
// three spaces after the colon: one from the message and two from the input.
TEST(CommandLoop, CommandWordsAreCaseSensitiveAndTheWholeLineIsEchoed) {
    EXPECT_EQ(run_binary("HELP\n  Help me\n").out,
              BANNER + PROMPT + "no such move or command: HELP\n" + PROMPT +
                  "no such move or command:   Help me\n" + PROMPT);
}

// At the prompt the word is reported like any unknown command, with or without text after it.
// After xboard it prints nothing, and the pong that follows shows that the loop is still reading
// and was not ended by it.
TEST(CommandLoop, ExitOutsideAnalysisIsAnUnknownWordAtThePromptAndQuietUnderAGui) {
    EXPECT_EQ(run_binary("exit\nexit now\n").out,
              BANNER + PROMPT + "no such move or command: exit\n" + PROMPT +
                  "no such move or command: exit now\n" + PROMPT);
    EXPECT_EQ(run_binary("xboard\nexit\nping 3\n").out,
              BANNER + PROMPT + "feature done=0\npong 3\n");
}

// Each case puts a further command after quit. Its output must be missing, and so must another
// prompt, since the loop ends before it would show one. Text after the word, as in "quit now",
// makes no difference.
TEST(CommandLoop, QuitEndsAtOnceWithStatusZero) {
    // clang-format off
    const struct { const char* input; std::string out; } cases[] = {
        {"quit\nhelp\n", BANNER + PROMPT},
        {"quit now\nhelp\n", BANNER + PROMPT},
        {"sd 3\nquit\nsd 5\n", BANNER + PROMPT + "maximum search depth is 3 plies\n" + PROMPT},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const EngineRun r = run_binary(c.input);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 0);
    }
}

// A last line without its newline is not run: "help" alone prints just the banner and the first
// prompt. In the third case "sd 3" is complete and takes effect, while the "help" after it is
// dropped.
TEST(CommandLoop, EndOfInputEndsWithStatusZeroAndDropsAnUnfinishedLine) {
    // clang-format off
    const struct { const char* input; std::string out; } cases[] = {
        {"", BANNER + PROMPT},
        {"help", BANNER + PROMPT},
        {"sd 3\nhelp", BANNER + PROMPT + "maximum search depth is 3 plies\n" + PROMPT},
        {"sd 3\n", BANNER + PROMPT + "maximum search depth is 3 plies\n" + PROMPT},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const EngineRun r = run_binary(c.input);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 0);
    }
}

// Three blank lines make four prompts: the first one and one after each line. The quit adds none.
TEST(CommandLoop, BlankLinesOnlyPromptAgain) {
    EXPECT_EQ(run_binary("\n   \n\t \nquit\n").out, BANNER + prompts(4));
}

TEST(CommandLoop, LongLinesAreCutTo127CharactersAndTheRestIsDropped) {
    // If the tail were read as a line of its own, its first word "help" would run.
    const std::string head = "xyzzy" + std::string(122, '.');
    // The head is 5 + 122 = 127 characters, so "help " begins exactly at the first character that
    // is cut off. The whole line is 127 + 5 + 68 = 200 characters.
    const std::string line = head + "help " + std::string(68, '.');
    // These two checks guard the test's own arithmetic. With a head of another length the cut
    // would fall elsewhere and the comparison below would prove something different.
    ASSERT_EQ(head.size(), 127u);
    ASSERT_EQ(line.size(), 200u);
    // The sd line after the long one shows that reading resumes at the next real line, with
    // nothing left over from the tail.
    EXPECT_EQ(run_binary(line + "\nsd 2\n").out,
              BANNER + PROMPT + "no such move or command: " + head + "\n" + PROMPT +
                  "maximum search depth is 2 plies\n" + PROMPT);
}

// The one prompt here was printed before xboard was read. After that the blank line prints nothing
// at all, and sd without a number reports the depth set before.
TEST(CommandLoop, XboardSuppressesThePrompt) {
    EXPECT_EQ(run_binary("xboard\nsd 3\n\nsd\n").out, BANNER + PROMPT + "feature done=0\n" +
                                                          "maximum search depth is 3 plies\n" +
                                                          "maximum search depth is 3 plies\n");
}

// ---------------------------------------------------------------------------------------------
// fen and setboard from the prompt

TEST(CommandLoop, FenAndSetboardSetUpThePosition) {
    // clang-format off
    const struct { const char* input; const char* listing; } cases[] = {
        {"fen k7/8/8/8/8/8/6q1/7K w - -\nls\n", "moves are:\nh1g2\n1 move\n"},
        {"setboard 7k/6Q1/8/8/8/8/8/K7 b - -\nls\n", "moves are:\nh8g7\n1 move\n"},
        {"fen\tk7/8/8/8/8/8/6q1/7K w - -\nls\n", "moves are:\nh1g2\n1 move\n"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // In each position the king's one legal move is to take the queen beside it, so the
        // listing is a single line and does not depend on move order. The second prompt follows
        // the silent set-up command.
        EXPECT_EQ(run_binary(c.input).out, BANNER + PROMPT + PROMPT + c.listing + PROMPT);
    }
}

// The e4 played earlier must not be undoable after fen. Ra8 is then accepted without a message,
// which it could not be from the normal starting position, so the new position is really in place.
TEST(CommandLoop, FenStartsAFreshGame) {
    EXPECT_EQ(run_binary("e4\nfen 4k3/8/8/8/8/8/8/R3K3 w - -\nundo\nRa8\n").out,
              BANNER + prompts(3) + "cannot undo move\n" + prompts(2));
}

TEST(CommandLoop, BadFenIsReportedAndLeavesTheGameAsItWas) {
    // The failed set-up changes nothing: e4 is still on the board and can be taken back once.
    // At the prompt a line after the message says what was wrong.
    EXPECT_EQ(run_binary("e4\nfen 8/8/8/8/8/8/8/7\nmoves\nundo\nundo\nfen\n").out,
              BANNER + prompts(2) + "fen error\n\n" +
                  "  at character 16: the text ends after 7 of rank 1's eight squares\n" + PROMPT +
                  "1. e4\n" + prompts(2) + "cannot undo move\n" + PROMPT + "fen error\n\n" +
                  "  at character 1: there is no FEN text\n" + PROMPT);
    // Under xboard the protocol's answer follows, which the GUI shows its user.
    EXPECT_EQ(run_binary("xboard\nfen 8/8/8/8/8/8/8/7\nsetboard rnbqkbnr/pppppppp/9\n").out,
              BANNER + PROMPT + "feature done=0\n" +
                  "fen error\n\ntellusererror Illegal position\n" +
                  "fen error\n\ntellusererror Illegal position\n");
}

TEST(CommandLoop, BlankBeforeFenLeavesTheWordInTheText) {
    // The text starts " fen ...": the reader fails at the "f", and the position stays.
    const EngineRun r = run_binary(" fen k7/8/8/8/8/8/6q1/7K w - -\nls\n");
    const std::string head = BANNER + PROMPT + "fen error\n\n" +
                             "  at character 1: 'f' is not a piece, a digit 1-8 or '/'\n" + PROMPT +
                             "moves are:\n";
    // Just the start of the output is compared, so the order in which the twenty moves are listed
    // is left open. The count below then shows that the starting position is still there.
    EXPECT_EQ(r.out.substr(0, head.size()), head);
    EXPECT_NE(r.out.find("\n20 moves\n"), std::string::npos) << r.out;
}

// ---------------------------------------------------------------------------------------------
// The -book argument: the last argument decides whether new loads book.txt.

class BookArgument : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so book.txt is in the directory before the engine
    // starts. Its single line answers e4 with e5.
    void SetUp() override { scratch_.write("book.txt", "e4 e5\n"); }
    // Must stay declared before dir_, which is a reference taken from it: members are initialised
    // in the order of their declaration.
    ScratchDir scratch_{"book"};
    const std::string& dir_ = scratch_.path();
};

TEST_F(BookArgument, LastArgumentDecides) {
    // clang-format off
    const struct { std::vector<std::string> args; bool book; } cases[] = {
        {{}, false},
        {{"-book"}, true},
        {{"-book", "x"}, false},
        {{"x", "-book"}, true},
        {{"-book", "-book"}, true},
        {{"-Book"}, false},
        {{"--book"}, false},
        // Settings are skipped: the last argument that is not one decides.
        {{"-book", "Search=modern"}, true},
        {{"Hash=64", "-book", "MultiPV=2"}, true},
        {{"-book", "Hash=64", "x"}, false},
        {{"Search=classic"}, false},
        {{"-book=1"}, false},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The arguments joined with blanks name the failing row in the test report. The first row
        // has none, so its label is empty.
        std::string label;
        for (const std::string& a : c.args) label += a + " ";
        SCOPED_TRACE(label);
        // The order matters: new is the command that loads the book, and e4 is the move the book
        // has an answer to. The run takes place in dir_, where book.txt lies.
        const EngineRun r = run_binary("sd 1\nnew\ne4\nquit\n", c.args, dir_);
        EXPECT_EQ(r.status, 0);
        // Comparing the result of the search with c.book checks both directions: the book reply
        // must appear when expected and must be absent otherwise.
        EXPECT_EQ(r.out.find("book: (1)e5\n\nmove e7e5\n") != std::string::npos, c.book) << r.out;
    }
}

// ---------------------------------------------------------------------------------------------
// read_line on streams that fail

namespace {

// A stream that fails or delivers text in a scripted order, then ends.
struct ScriptedStream {
    // Each entry answers one read call, either with its text or, for "!", with an error. An empty
    // entry would deliver zero bytes, which counts as end of file.
    std::vector<std::string> events;  // "!" = one failing read
    // Index of the next entry to use, which is also the number used so far. Tests check it to see
    // how far the reader went.
    size_t next = 0;
};

// Read callback for fopencookie: returns the number of bytes delivered, 0 at the end and -1 for an
// error. Text beyond size is not kept for a later call, so entries must be shorter than the
// stream's buffer.
ssize_t scripted_read(void* cookie, char* buffer, size_t size) {
    auto* s = static_cast<ScriptedStream*>(cookie);
    if (s->next == s->events.size()) return 0;
    const std::string& e = s->events[s->next++];
    if (e == "!") {
        // The callback has to set errno itself, since no system call fails here. The tests expect
        // exactly this code, as a message or as a number.
        errno = EIO;
        return -1;
    }
    const size_t n = std::min(size, e.size());
    std::copy_n(e.data(), n, buffer);
    return ssize_t(n);
}

// The stream keeps a pointer to s, so s must outlive it; the tests declare s first and close the
// stream before it goes. The callbacks left null give a stream that can just be read. The result
// may be null, which callers check.
FILE* open_scripted(ScriptedStream& s) {
    cookie_io_functions_t io{};
    io.read = scripted_read;
    return fopencookie(&s, "r", io);
}

std::vector<std::string> fails(size_t n) { return std::vector<std::string>(n, "!"); }

// The text comes from strerror, so the expectation follows the platform's wording for EIO.
std::string error_lines(int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += "error: " + std::string(strerror(EIO)) + "\n";
    return s;
}

}  // namespace

TEST(ReadLine, LinesCountsAndEnd) {
    // strlen leaves the terminating zero out of the stream, so the input ends right after "abc".
    char text[] = "go\n\nabc";
    FILE* f = fmemopen(text, strlen(text), "r");
    ASSERT_NE(f, nullptr);
    char buffer[LINE_SIZE];
    // The result is the length without the newline, so 0 means an empty line and -1 the end of
    // input. A caller must not treat 0 as the end.
    EXPECT_EQ(read_line(buffer, f), 2);
    EXPECT_STREQ(buffer, "go");
    EXPECT_EQ(read_line(buffer, f), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(read_line(buffer, f), -1);  // "abc" has no newline
    fclose(f);
}

TEST(ReadLine, KeepsTheFirst127CharactersOfALongLine) {
    // The line has 427 characters before its newline. The first 127 are kept, the 300 b's are
    // dropped, and the next call must start at "next".
    std::string text = std::string(127, 'a') + std::string(300, 'b') + "\nnext\n";
    FILE* f = fmemopen(text.data(), text.size(), "r");
    ASSERT_NE(f, nullptr);
    char buffer[LINE_SIZE];
    // Filling the buffer with a visible character means that a missing terminating zero would show
    // up as extra text in the comparison below.
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(read_line(buffer, f), 127);
    EXPECT_EQ(std::string(buffer), std::string(127, 'a'));
    EXPECT_EQ(read_line(buffer, f), 4);
    EXPECT_STREQ(buffer, "next");
    fclose(f);
}

TEST(ReadLine, ReadErrorsAreReportedAndReadingGoesOn) {
    reset_engine();  // the front end's report of read errors
    // There are 3 + 15 = 18 errors in total, more than the 16 that end the input, but "go" arrives
    // between them and the count starts again. The longest run is 15, so the line still completes.
    std::vector<std::string> events = fails(3);
    events.push_back("go");
    // Not consecutive with the first three.
    for (const std::string& e : fails(15)) events.push_back(e);
    events.push_back("\n");
    ScriptedStream s{events};
    FILE* f = open_scripted(s);
    ASSERT_NE(f, nullptr);
    char buffer[LINE_SIZE];
    int result = 0;
    // Every one of the 18 failures prints its own line, and the text read between them survives.
    EXPECT_EQ(capture([&] { result = read_line(buffer, f); }), error_lines(18));
    EXPECT_EQ(result, 2);
    EXPECT_STREQ(buffer, "go");
    fclose(f);
}

// The book's reader: no message, and the first error ends the reading and is handed back.
TEST(ReadLine, AFileReaderStopsAtTheFirstError) {
    ScriptedStream s{{"e4\n", "!", "never read\n"}};
    FILE* f = open_scripted(s);
    ASSERT_NE(f, nullptr);
    char buffer[LINE_SIZE];
    // Starting error at -1 shows that a successful read stores 0 rather than leaving the variable
    // alone.
    int error = -1, first = 0, second = 0;
    EXPECT_EQ(capture([&] {
                  first = read_file_line(buffer, f, error);
                  EXPECT_EQ(error, 0);
                  second = read_file_line(buffer, f, error);
              }),
              "");
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, -1);
    EXPECT_EQ(error, EIO);
    // Two entries used: the line and the failure. The third was never asked for, so the reader did
    // not try again after the error.
    EXPECT_EQ(s.next, 2u);
    fclose(f);
}

// The counterpart of the test with 18 errors: here 16 come with no text between them. The
// sixteenth is still reported, then the call returns -1 and "partial" is not handed over as a
// line.
TEST(ReadLine, SixteenErrorsInARowEndTheInput) {
    reset_engine();
    std::vector<std::string> events = {"partial"};
    for (const std::string& e : fails(16)) events.push_back(e);
    events.push_back("never read\n");
    ScriptedStream s{events};
    FILE* f = open_scripted(s);
    ASSERT_NE(f, nullptr);
    char buffer[LINE_SIZE];
    int result = 0;
    EXPECT_EQ(capture([&] { result = read_line(buffer, f); }), error_lines(16));
    EXPECT_EQ(result, -1);
    // One text entry plus 16 failures make 17, so the line after them stays unread.
    EXPECT_EQ(s.next, 17u);
    fclose(f);
}
