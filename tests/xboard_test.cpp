// Tarvok chess engine.
// The xboard protocol commands: features, time, variant, result, ping and the silent commands.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "book/book.h"
#include "notation/move_input.h"
#include "position/board.h"
#include "position/hash.h"
#include "position/make_move.h"
#include "search/think.h"
#include "support/test_support.h"
#include "ui/engine.h"
#include "ui/prompt/move_entry.h"

namespace {

const std::string FEATURES =
    "feature draw=1\n"
    "feature ping=1\n"
    "feature myname=\"Tarvok 1.4.4 by Oren Talvik\"\n"
    "feature time=1\n"
    "feature colors=1\n"
    "feature variants=\"knightmate,normal\"\n"
    "feature random=0\n"
    "feature setboard=1\n"
    "feature pause=0\n"
    "feature reuse=0\n"
    "feature memory=0\n"
    "feature done=1\n";

// The binary's answer to each line of input, without the banner; every line is followed by a
// prompt outside xboard mode.
std::string answers(const std::string& input, const std::vector<std::string>& args = {},
                    const std::string& dir = "") {
    const std::string out = run_engine(input, args, dir);
    EXPECT_EQ(out.substr(0, BANNER.size()), BANNER);
    return out.substr(BANNER.size());
}

std::string prompts(int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += PROMPT;
    return s;
}

TEST(Xboard, SwitchesThePromptOff) {
    EXPECT_EQ(answers("xboard\nsd 3\nping 1\nquit\n"),
              PROMPT + "feature done=0\n" + "maximum search depth is 3 plies\n" + "pong 1\n");
}

TEST(Xboard, ProtoverTwoListsTheFeaturesAndOtherLinesNothing) {
    EXPECT_EQ(answers("protover 2\nquit\n"), PROMPT + FEATURES + PROMPT);
    EXPECT_EQ(answers("protover 1\nprotover 3\nprotover 2 \nprotover  2\nprotover\nquit\n"),
              prompts(6));
}

TEST(Xboard, StAndTimeSetTheBudgetAndLiftTheDepthLimit) {
    // The hard limit abandons an iteration: st allows its seconds less a twentieth (at least
    // 30 ms), time an eighth of the clock and at least the budget.
    // clang-format off
    struct Case {
        const char* line;
        int32_t max_time, max_depth, hard_time_limit;
    } cases[] = {
        {"st 5", 5000, 32, 4750},
        {"st 0", 0, 32, 1},
        {"st -3", 0, 32, 1},
        {"st 3000000", INT32_MAX, 32, INT32_MAX - INT32_MAX / 20},  // more than a millisecond count can hold
        {"time 6000", 1000, 32, 7500},            // a sixtieth from 45 seconds on
        {"time 4500", 750, 32, 5625},
        {"time 4499", 449, 32, 5623},             // a hundredth below
        {"time 1000", 100, 32, 1250},
        {"time 0", 0, 32, 0},
        {"time -100", 0, 32, 0},
        {"time 2147483647", 357913941, 32, INT32_MAX},
        // Without a number nothing changes.
        {"st", DEFAULT_MAX_TIME, DEFAULT_MAX_DEPTH, 0},
        {"st x", DEFAULT_MAX_TIME, DEFAULT_MAX_DEPTH, 0},
        {"time", DEFAULT_MAX_TIME, DEFAULT_MAX_DEPTH, 0},
        // Neither the opponent's clock nor, without st, the time control has any effect.
        {"otim 100", DEFAULT_MAX_TIME, DEFAULT_MAX_DEPTH, 0},
        {"level 40 5 0", DEFAULT_MAX_TIME, DEFAULT_MAX_DEPTH, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        reset_engine();
        EXPECT_EQ(run(c.line), "");
        EXPECT_EQ(game.limits.soft_ms, c.max_time);
        EXPECT_EQ(game.limits.depth, c.max_depth);
        EXPECT_EQ(game.limits.hard_ms, c.hard_time_limit);
    }
    game.limits.hard_ms = 0;

    reset_engine();
    run("sd 5");
    run("time 6000");
    EXPECT_EQ(game.limits.depth, 32);
    run("st 2");
    run("time");
    EXPECT_EQ(game.limits.soft_ms, 2000);
}

TEST(Xboard, PingAndResultAnswers) {
    EXPECT_EQ(answers("ping 7\nping -2\nping\nping x\nquit\n"),
              PROMPT + "pong 7\n" + PROMPT + "pong -2\n" + prompts(3));

    const std::pair<const char*, const char*> cases[] = {
        {"result 1-0", "1-0 {White Mates}\n"},
        {"result 0-1", "0-1 {Black Mates}\n"},
        {"result 1/2-1/2", "1/2-1/2 {Draw}\n"},
        {"result *", "* {Game unfinished}\n"},
        {"result 1-0 {White mates}", ""},
        {"result 0-1 {White resigns}", ""},
        {"result  1-0", ""},
        {"result", ""},
    };
    for (const auto& [line, printed] : cases) {
        EXPECT_EQ(answers(std::string(line) + "\nquit\n"), PROMPT + printed + PROMPT) << line;
    }

    // result changes nothing.
    reset_engine();
    session.computer_plays[1] = 1;
    run("result 1-0");
    EXPECT_EQ(session.computer_plays[1], 1);
    EXPECT_EQ(game_position.ply, 0);
}

TEST(Xboard, VariantSetsTheRulesAndTheBookPermission) {
    struct Case {
        const char* line;
        const char* printed;
        // book_allowed starts as !knightmate_before.
        int knightmate_before, knightmate, book_allowed;
    } cases[] = {
        {"variant knightmate", "[variant = knightmate]\n", 0, 1, 0},
        {"variant normal", "[variant = normal]\n", 1, 0, 1},
        {"variant normal", "[variant = normal]\n", 0, 0, 1},
        {"variant knightmate", "[variant = knightmate]\n", 1, 1, 0},
        // Anything else leaves the variant as it was.
        {"variant suicide", "unknown variant\n", 1, 1, 0},
        {"variant Normal", "unknown variant\n", 1, 1, 0},
        {"variant normal ", "unknown variant\n", 1, 1, 0},
        {"variant normal\r", "unknown variant\n", 1, 1, 0},
        {"variant  normal", "unknown variant\n", 1, 1, 0},
        {" variant normal", "unknown variant\n", 1, 1, 0},
        {"variant  knightmate", "unknown variant\n", 0, 0, 1},
        {"variant knightmate\r", "unknown variant\n", 0, 0, 1},
        {"variant", "unknown variant\n", 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        reset_engine();
        knightmate_mode = c.knightmate_before;
        game.book_allowed = !c.knightmate_before;
        EXPECT_EQ(run(c.line), c.printed);
        EXPECT_EQ(knightmate_mode, c.knightmate);
        EXPECT_EQ(game.book_allowed, c.book_allowed);
        EXPECT_EQ(game_position.ply, 0);
    }
}

TEST(Xboard, KnightmateDropsTheBookAndKeepsItAway) {
    const ScratchDir scratch("xboard");
    const std::string& dir = scratch.path();
    scratch.write("book.txt", "e4 e5\ne4 c5\n");

    // A GUI sends variant after new, when the book is already loaded.
    reset_engine();
    capture([&] { book_load(game_position, (dir + "/book.txt").c_str()); });
    ASSERT_EQ(opening_book.count, 3);
    run("variant knightmate");
    EXPECT_EQ(opening_book.count, 0);
    Move m = 1;
    EXPECT_EQ(capture([&] { m = book_probe(game_position); }), "");
    EXPECT_EQ(m, 0);

    const std::string knightmate =
        answers("sd 1\nnew\nvariant knightmate\ne4\nnew\ne4\nquit\n", {"-book"}, dir);
    EXPECT_EQ(knightmate.find("book:"), std::string::npos) << knightmate;
    EXPECT_EQ(knightmate.find("error"), std::string::npos);
    const std::string normal =
        answers("sd 1\nvariant knightmate\nvariant normal\nnew\ne4\nquit\n", {"-book"}, dir);
    EXPECT_NE(normal.find("book: (1)e5, (1)c5\n"), std::string::npos) << normal;
}

TEST(Xboard, FeatureAnswersOnlyForTheBareWord) {
    EXPECT_EQ(answers("accepted\nrejected\naccepted ping\nrejected draw\naccepted \nquit\n"),
              PROMPT + "feature accepted\n" + PROMPT + "feature rejected\n" + prompts(4));
}

TEST(Xboard, SilentCommandsDoNothingWhateverFollows) {
    std::string input;
    int lines = 0;
    for (const char* word :
         {"level", "hard", "easy", "random", "computer", "memory", ".", "?", "otim"}) {
        for (const char* rest : {"", " 40 5 0", " x y z", "  "}) {
            input += std::string(word) + rest + "\n";
            lines++;
        }
    }
    EXPECT_EQ(answers(input + "quit\n"), prompts(lines + 1));

    reset_engine();
    run("sd 2");
    run("e4");
    const PositionSnapshot before = take_snapshot(game_position);
    for (const char* line :
         {"hard", "easy 1", "random", "computer", "memory 64", ". x", "? now", "level 40 5 0"}) {
        EXPECT_EQ(run(line), "") << line;
    }
    EXPECT_EQ(take_snapshot(game_position), before);
    EXPECT_EQ(game_position.ply, 1);
    EXPECT_EQ(game.limits.depth, 2);
    EXPECT_EQ(game.limits.soft_ms, DEFAULT_MAX_TIME);
    EXPECT_EQ(session.post_enabled, 1);
    EXPECT_EQ(session.computer_plays[0] | session.computer_plays[1], 0);
    EXPECT_EQ(game.book_allowed, 1);
    EXPECT_EQ(knightmate_mode, 0);

    run("nopost");
    EXPECT_EQ(session.post_enabled, 0);
    run("post");
    EXPECT_EQ(session.post_enabled, 1);
}

TEST(Xboard, ProtocolWordsAreNeverPlayedAsMoves) {
    // Words that read as a move: the one pawn move to its file (b3, e3, h3) in the first position;
    // bk as a2xb3, hint as g2xh3, draw and remove as d8=R in the second.
    const char* const PAWN_FILES = "4k3/8/8/8/1p2p2p/8/1P2P2P/6K1 w - -";
    const char* const CAPTURES = "7k/3P4/8/8/8/1p5p/PP4PP/K7 w - - 0 1";
    struct Case {
        const char* fen;
        const char* line;
        bool reads_as_move;
        const char* printed;  // nullptr: "no such move or command: " and the line
    } cases[] = {
        {PAWN_FILES, "bk", true, nullptr},
        {PAWN_FILES, "hint", true, nullptr},
        {PAWN_FILES, "hover", true, nullptr},
        {PAWN_FILES, "edit", false, nullptr},
        {PAWN_FILES, "draw", false, nullptr},
        {PAWN_FILES, "bk 1", false, nullptr},
        {CAPTURES, "hint", true, nullptr},
        {CAPTURES, "bk", true, nullptr},
        {CAPTURES, "draw", true, nullptr},
        // The GUI's take-back answers for itself; with nothing to take back it refuses.
        {CAPTURES, "remove", true, "cannot undo move\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + ": " + c.line);
        ASSERT_TRUE(setup(c.fen));
        if (c.reads_as_move) {
            int consumed = 0;
            ASSERT_NE(read_move(game_position, c.line, consumed), 0);
        }
        EXPECT_TRUE(is_protocol_word(c.line));
        const PositionSnapshot before = take_snapshot(game_position);
        EXPECT_EQ(run(c.line), c.printed
                                   ? std::string(c.printed)
                                   : std::string("no such move or command: ") + c.line + "\n");
        EXPECT_EQ(take_snapshot(game_position), before);
    }
    EXPECT_FALSE(is_protocol_word("e4"));
    EXPECT_FALSE(is_protocol_word("hints"));
    // analyze and exit are commands, and still never moves: exit outside analysis is refused at
    // the prompt as before, and "ex" does not reach the move reader as a capture.
    EXPECT_TRUE(is_protocol_word("exit"));
    EXPECT_TRUE(is_protocol_word("analyze"));
    ASSERT_TRUE(setup(PAWN_FILES));
    EXPECT_EQ(run("exit"), "no such move or command: exit\n");
    EXPECT_EQ(game_position.ply, 0);
    ASSERT_TRUE(setup(PAWN_FILES));
    EXPECT_EQ(run("b3"), "");
    EXPECT_EQ(game_position.ply, 1);
}

TEST(Xboard, RefusedLinesGetTheProtocolsAnswers) {
    // After xboard the answer names the first word in the protocol's terms; at the prompt the
    // whole line is reported as always.
    const struct {
        const char* line;
        const char* gui;
    } cases[] = {
        {"e2e5", "Illegal move: e2e5\n"},
        {"e7e8q", "Illegal move: e7e8q\n"},  // no pawn there
        {"a1a1", "Illegal move: a1a1\n"},
        {"e1g1", "Illegal move: e1g1\n"},
        {"h7h8M", "Illegal move: h7h8M\n"},
        {"e2e5 now", "Illegal move: e2e5\n"},
        {"Nf6", "Error (unknown command): Nf6\n"},  // a move in another notation, not legal here
        {"e2", "Error (unknown command): e2\n"},
        {"hint", "Error (unknown command): hint\n"},
        {"bk", "Error (unknown command): bk\n"},
        {"usermove e2e4", "Error (unknown command): usermove\n"},
        {"foo bar", "Error (unknown command): foo\n"},
        {"  HELP", "Error (unknown command): HELP\n"},
        {"draw", ""},  // a declined draw offer gets no answer
        {"draw 1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        reset_engine();
        EXPECT_EQ(run(c.line), std::string("no such move or command: ") + c.line + "\n");
        run("xboard");
        EXPECT_EQ(run(c.line), c.gui);
        EXPECT_EQ(game_position.ply, 0);
    }
    // A legal move in either notation is still played.
    reset_engine();
    run("xboard");
    EXPECT_EQ(run("e2e4"), "");
    EXPECT_EQ(run("Nf6"), "");
    EXPECT_EQ(game_position.ply, 2);

    EXPECT_EQ(answers("xboard\ne2e5\nhint\ndraw\nping 2\nquit\n"),
              PROMPT + "feature done=0\n" + "Illegal move: e2e5\n" +
                  "Error (unknown command): hint\n" + "pong 2\n");
}

TEST(Xboard, RemoveTakesBackTwoPliesAndKeepsTheSides) {
    // The computer plays black and has answered e4: remove takes back both moves, and it is the
    // user's turn again.
    reset_engine();
    run("sd 1");
    run("new");
    const PositionSnapshot start = take_snapshot(game_position);
    ASSERT_NE(run("e4").find("\nmove "), std::string::npos);
    ASSERT_EQ(game_position.ply, 2);
    EXPECT_EQ(run("remove"), "");
    EXPECT_EQ(take_snapshot(game_position), start);
    EXPECT_EQ(game_position.hash_history[0], position_hash(game_position));
    EXPECT_EQ(session.computer_plays[0], 0);
    EXPECT_EQ(session.computer_plays[1], 1);
    // The next move gets a reply again, which remove takes back with it; then nothing is left.
    ASSERT_NE(run("d4").find("\nmove "), std::string::npos);
    EXPECT_EQ(game_position.hash_history[2], position_hash(game_position));
    EXPECT_EQ(run("remove"), "");
    EXPECT_EQ(take_snapshot(game_position), start);
    EXPECT_EQ(run("remove"), "cannot undo move\n");
    EXPECT_EQ(take_snapshot(game_position), start);
    EXPECT_EQ(session.computer_plays[1], 1);

    // Moves typed for both sides: the last two go, a single one stays.
    run("force");
    run("e4");
    const PositionSnapshot after_e4 = take_snapshot(game_position);
    EXPECT_EQ(run("remove"), "cannot undo move\n");
    EXPECT_EQ(take_snapshot(game_position), after_e4);
    run("e5");
    run("Nf3");
    EXPECT_EQ(run("remove"), "");
    EXPECT_EQ(take_snapshot(game_position), after_e4);
    EXPECT_EQ(game_position.hash_history[1], position_hash(game_position));
    EXPECT_EQ(run("remove"), "cannot undo move\n");

    // From a set-up with black to move, and not past white and black, which forget the moves.
    EXPECT_EQ(run("fen 4k3/8/8/8/8/8/4P3/4K3 b - -"), "");
    const PositionSnapshot set_up = take_snapshot(game_position);
    run("Kd7");
    run("Kd1");
    EXPECT_EQ(run("remove"), "");
    EXPECT_EQ(take_snapshot(game_position), set_up);
    run("Kd7");
    run("Kd1");
    run("black");
    run("force");
    const PositionSnapshot forgotten = take_snapshot(game_position);
    EXPECT_EQ(run("remove"), "cannot undo move\n");
    EXPECT_EQ(take_snapshot(game_position), forgotten);
}

TEST(Xboard, AShortGuiSessionGetsALegalMove) {
    const std::string out = answers(
        "xboard\nprotover 2\nnew\nvariant knightmate\nsd 2\npost\nhard\nforce\n"
        "e2e4\ne7e5\ngo\nresult 1-0 {White mates}\nquit\n");
    const std::string head = PROMPT + "feature done=0\n" + FEATURES + "[variant = knightmate]\n" +
                             "maximum search depth is 2 plies\n" + "1 ";
    ASSERT_EQ(out.substr(0, head.size()), head);
    const size_t at = out.find("\nmove ");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string move = out.substr(at + 6, out.find('\n', at + 6) - at - 6);
    EXPECT_EQ(out.substr(at), "\nmove " + move + "\n\n");

    ASSERT_TRUE(setup(START_FEN, true));
    apply_move(game_position, find_move("e2e4"));
    apply_move(game_position, find_move("e7e5"));
    EXPECT_NE(find_move(move), 0) << move;
}

}  // namespace
