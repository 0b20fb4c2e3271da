// Tarvok chess engine.
// The command-line tools: what they count, and how they refuse arguments they cannot use.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "notation/move_input.h"
#include "position/board.h"
#include "position/make_move.h"
#include "support/test_support.h"

namespace {

// Runs the command-line tools and the book script as child processes through the shell and checks
// their exit status and text. run_tool builds a command from tool_path and quoted, then runs it
// once for each stream, so a tool has to behave the same both times. The book tests give the
// script a PGN file and read the book back with lines_of; the last one also replays the book's
// lines in-process on game_position, through the engine's own move reader.
struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

std::string tool_path(const char* name) {
    std::string engine = TARVOK_BINARY;
    // Keeps the directory with its slash, so the tools are looked for beside the engine. Without a
    // slash, npos + 1 wraps to 0 and the bare name is left.
    return engine.substr(0, engine.rfind('/') + 1) + name;
}

std::string quoted(const std::string& text) {
    std::string q = "'";
    // A single quote cannot stand inside single quotes, so it closes the string, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'. Empty text becomes '', which still reaches
    // the tool as an argument; the empty depth and FEN cases need that.
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// run_tool: the tool's exit status and both of its streams (one run for each stream).
ToolRun run_tool(const char* name, const std::vector<std::string>& args) {
    std::string command = quoted(tool_path(name));
    for (const std::string& a : args) {
        command += ' ';
        command += quoted(a);
    }
    ToolRun run{};
    int err_status = 0;
    run.out = command_output(command + " 2>/dev/null", run.status);
    // The order of the redirections matters: standard error is pointed at the pipe first, and only
    // then is standard output thrown away. The other way round both would be lost.
    run.err = command_output(command + " 2>&1 >/dev/null", err_status);
    EXPECT_EQ(err_status, run.status) << command;
    return run;
}

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

TEST(Tools, PerftCountsAndDivides) {
    // Depth 0 counts the root position itself, hence 1 node.
    const ToolRun zero = run_tool("tarvok-perft", {START_FEN, "0"});
    EXPECT_EQ(zero.status, 0);
    EXPECT_TRUE(starts_with(zero.out, "nodes 1\n")) << zero.out;

    const ToolRun normal = run_tool("tarvok-perft", {START_FEN, "3"});
    EXPECT_EQ(normal.status, 0);
    EXPECT_TRUE(starts_with(normal.out, "nodes 8902\n")) << normal.out;
    const ToolRun knightmate = run_tool("tarvok-perft", {START_FEN, "3", "knightmate"});
    EXPECT_EQ(knightmate.status, 0);
    EXPECT_TRUE(starts_with(knightmate.out, "nodes 6765\n")) << knightmate.out;

    const ToolRun divide = run_tool("tarvok-perft", {START_FEN, "2", "normal", "divide"});
    EXPECT_EQ(divide.status, 0);
    // Each of White's 20 first moves leaves Black 20 replies, so e2e4 shows 20 and the total is
    // 400. The newline searched for before "nodes" requires the total to come after the divided
    // counts.
    EXPECT_NE(divide.out.find("e2e4 20\n"), std::string::npos) << divide.out;
    EXPECT_NE(divide.out.find("\nnodes 400\n"), std::string::npos) << divide.out;
    EXPECT_EQ(divide.err, "");
}

// Every refusal names its reason on standard error, then the usage, counts nothing and exits 2.
TEST(Tools, RefuseArgumentsTheyCannotUse) {
    struct Case {
        const char* tool;
        std::vector<std::string> args;
        const char* reason;  // the first line of standard error, after the program's name
    };
    // The depth must be plain digits within the tool's range: " 3", "+3" and "3x" are forms strtol
    // would accept at least in part, and the twenty nines do not fit in 64 bits. A null reason
    // marks missing arguments, where the usage is expected with no reason before it.
    const Case cases[] = {
        {"tarvok-perft", {START_FEN, "x"}, "bad depth: x"},
        {"tarvok-perft", {START_FEN, "-1"}, "bad depth: -1"},
        {"tarvok-perft", {START_FEN, "3x"}, "bad depth: 3x"},
        {"tarvok-perft", {START_FEN, " 3"}, "bad depth:  3"},
        {"tarvok-perft", {START_FEN, "+3"}, "bad depth: +3"},
        {"tarvok-perft", {START_FEN, "21"}, "bad depth: 21"},
        {"tarvok-perft", {START_FEN, "99999999999999999999"}, "bad depth: 99999999999999999999"},
        {"tarvok-perft", {START_FEN, ""}, "bad depth: "},
        {"tarvok-perft", {START_FEN, "3", "chess960"}, "unknown option: chess960"},
        {"tarvok-perft",
         {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNX w", "3"},
         "bad FEN: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNX w"},
        {"tarvok-perft", {"", "1"}, "bad FEN: "},
        {"tarvok-perft", {START_FEN}, nullptr},
        {"tarvok-perft", {}, nullptr},
        {"tarvok-bench", {"x"}, "bad depth: x"},
        {"tarvok-bench", {"0"}, "bad depth: 0"},
        {"tarvok-bench", {"-1"}, "bad depth: -1"},
        {"tarvok-bench", {"33"}, "bad depth: 33"},
        {"tarvok-bench", {"2x"}, "bad depth: 2x"},
        {"tarvok-bench", {"2", "3"}, "one depth at most"},
    };
    for (const Case& c : cases) {
        // The brackets make empty arguments and leading spaces visible in a failure's trace.
        std::string shown = c.tool;
        for (const std::string& a : c.args) shown += " [" + a + "]";
        SCOPED_TRACE(shown);
        const ToolRun run = run_tool(c.tool, c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out.find("nodes"), std::string::npos) << run.out;
        const std::string usage = "usage: " + tool_path(c.tool) + " ";
        if (c.reason != nullptr) {
            // Compared as one prefix, so the usage must follow the reason's line directly, with
            // nothing between them.
            EXPECT_TRUE(starts_with(run.err, tool_path(c.tool) + ": " + c.reason + "\n" + usage))
                << run.err;
        } else {
            EXPECT_TRUE(starts_with(run.err, usage)) << run.err;
        }
    }
}

TEST(Tools, HelpGoesToStandardOutput) {
    for (const char* tool : {"tarvok-perft", "tarvok-bench"}) {
        for (const char* ask : {"--help", "-h"}) {
            SCOPED_TRACE(std::string(tool) + " " + ask);
            const ToolRun run = run_tool(tool, {ask});
            EXPECT_EQ(run.status, 0);
            EXPECT_TRUE(starts_with(run.out, "usage: " + tool_path(tool) + " ")) << run.out;
            EXPECT_EQ(run.err, "");
        }
    }
}

namespace {

// Already quoted for the shell, so commands take it as it is and must not quote it again.
const std::string MAKE_BOOK = quoted(std::string(TARVOK_TEST_DATA) + "/../../tools/make-book.sh");

// A final newline adds no empty element, and a file that cannot be opened gives an empty list, so
// a book that was not written shows up as a mismatch.
std::vector<std::string> lines_of(const std::string& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

TEST(MakeBook, MovesOnlyEachCodeWeightedAlike) {
    ScratchDir scratch("make-book");
    // A line longer than the book's 127 characters is cut after its last whole move.
    std::string long_line, kept;
    // Twenty rounds make 80 moves. In kept, n three-letter moves with single spaces take 4n - 1
    // characters, so it stops growing at 32 moves, exactly 127 characters; a 33rd would need 131.
    for (int i = 1; i <= 20; i++) {
        long_line +=
            std::to_string(2 * i - 1) + ". Nf3 Nf6 " + std::to_string(2 * i) + ". Ng1 Ng8 ";
        for (const char* w : {"Nf3", "Nf6", "Ng1", "Ng8"}) {
            const std::string next = kept.empty() ? w : kept + " " + w;
            if (next.size() <= 127) kept = next;
        }
    }
    // The games cover what the script has to strip or split: comments over several lines, a
    // numeric glyph, a variation in brackets, CRLF line ends, a move number joined to its move,
    // and results.
    const std::string pgn = scratch.write("eco.pgn",
                                          "{ A comment\nover two lines }\n\n"
                                          "[ECO \"A00\"]\n[Opening \"Polish\"]\n\n1. b4 *\n\n"
                                          "[ECO \"A00\"]\n\n1. b4 Nh6 2. Bb2 $1 (2. e4 e5) *\n\n"
                                          "[ECO \"C20\"]\r\n[Opening \"King's pawn\"]\r\n\r\n1. e4 "
                                          "e5 2. Nf3 {main line}\r\nNc6 3.Bb5 a6 1-0\r\n\r\n"
                                          "[ECO \"D00\"]\n\n" +
                                              long_line + "*\n");
    const std::string book = scratch.file("book.txt");
    int status = -1;
    const std::string out =
        command_output("WEIGHT=4 " + MAKE_BOOK + " " + quoted(pgn) + " " + quoted(book), status);
    EXPECT_EQ(status, 0) << out;
    const std::string c20 = "e4 e5 Nf3 Nc6 Bb5 a6";
    // With WEIGHT=4 each code gets four lines: the two A00 games share them, two each, while the
    // single C20 and D00 games are repeated four times.
    EXPECT_EQ(lines_of(book), (std::vector<std::string>{"b4", "b4", "b4 Nh6 Bb2", "b4 Nh6 Bb2", c20,
                                                        c20, c20, c20, kept, kept, kept, kept}));

    // No ECO file: named, with the package that has it, and status 2.
    command_output(
        MAKE_BOOK + " " + quoted(scratch.file("none.pgn")) + " " + quoted(book) + " 2>&1", status);
    EXPECT_EQ(status, 2);
}

TEST(MakeBook, DebiansEcoLinesAreReadToTheirEnd) {
    const std::string eco = "/usr/share/pgn-extract/eco.pgn";
    // The test depends on a file from an installed package, so its absence skips the test instead
    // of failing it.
    if (!std::ifstream(eco)) GTEST_SKIP() << "pgn-extract is not installed";
    ScratchDir scratch("make-book");
    const std::string book = scratch.file("book.txt");
    int status = -1;
    command_output(MAKE_BOOK + " " + quoted(eco) + " " + quoted(book), status);
    ASSERT_EQ(status, 0);
    const std::vector<std::string> lines = lines_of(book);
    std::map<std::string, int> first_moves;
    // The key is the text before the first space; for a line of one move find returns npos and
    // substr gives the whole line.
    for (const std::string& line : lines) first_moves[line.substr(0, line.find(' '))]++;
    // Every move of every line is one legal move where it stands, so the book holds all of it.
    reset_engine();
    // The set drops the copies the weighting made, so each distinct line is replayed once; the
    // counts above still include the copies.
    for (const std::string& line : std::set<std::string>(lines.begin(), lines.end())) {
        ASSERT_LE(line.size(), 127u);
        int position = 0, consumed = 0;
        while (position < int(line.size())) {
            // consumed reports how many characters were read, which moves position on to the next
            // move. The move is then applied, because the following text is only meaningful in the
            // position it leads to.
            const Move m = read_move(game_position, line.c_str() + position, consumed);
            ASSERT_NE(m, 0) << line << " at " << position;
            position += consumed;
            apply_move(game_position, m);
        }
        while (game_position.ply > 0) retract_move(game_position);
    }
    // The weighting by code: 1.e4 and 1.d4 lead, the irregular first moves are rare.
    const double total = double(lines.size());
    // Shares of the weighted lines, not of the distinct ones. A first move that does not occur
    // counts as 0, and an empty book gives 0 / 0, a NaN that fails these comparisons.
    EXPECT_GT(first_moves["e4"] / total, 0.35);
    EXPECT_GT(first_moves["d4"] / total, 0.35);
    EXPECT_LT((first_moves["b4"] + first_moves["g4"] + first_moves["a3"]) / total, 0.01);
}
