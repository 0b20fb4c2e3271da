// Tarvok chess engine.
// The computer's moves, resignation and the end of the game, and the game-control commands.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "book/book.h"
#include "movegen/attack_map.h"
#include "notation/move_input.h"
#include "position/fen.h"
#include "position/hash.h"
#include "position/make_move.h"
#include "search/think.h"
#include "support/test_support.h"
#include "ui/engine.h"

namespace {

// The moves the computer announced, in order.
std::vector<std::string> announced_moves(const std::string& out) {
    std::vector<std::string> moves;
    // The leading newline ties the match to the start of a line, so "cannot undo move" is not
    // taken for an announcement.
    const std::string tag = "\nmove ";
    // The search resumes one character on, not after the move, so the newline that ends one move
    // line can still open the next.
    for (size_t at = out.find(tag); at != std::string::npos; at = out.find(tag, at + 1)) {
        const size_t from = at + tag.size();
        // If no newline follows, find gives npos and substr cuts the oversized length down to the
        // rest of the text.
        moves.push_back(out.substr(from, out.find('\n', from) - from));
    }
    return moves;
}

// A position in which the side to move has no legal move, and the whole output expected from go.
struct GameEnd {
    const char* fen;
    const char* printed;
};

TEST(GameEnd, NoMoveEndsTheGameAndFreesBothSides) {
    const GameEnd cases[] = {
        {"k7/8/1Q6/8/8/8/8/7K b - -", "game over: 1/2-1/2\ngame is a draw\n"},  // stalemate
        {"7k/8/8/8/8/8/5PPP/r5K1 w - -", "game over: 0-1\n"},                   // white mated
        {"R5k1/5ppp/8/8/8/8/8/6K1 b - -", "game over: 1-0\n"},                  // black mated
    };
    for (const GameEnd& c : cases) {
        SCOPED_TRACE(c.fen);
        reset_engine();
        EXPECT_EQ(run(std::string("fen ") + c.fen), "");
        // Taken after the fen command, so the comparison below covers go alone: ending the game
        // must leave the position as it was.
        const PositionSnapshot before = take_snapshot(game_position);
        EXPECT_EQ(run("go"), c.printed);
        // Index 0 of computer_plays is white and index 1 black. go hands a side to the computer,
        // so a zero in both shows that the end of the game took it back.
        EXPECT_EQ(session.computer_plays[0], 0);
        EXPECT_EQ(session.computer_plays[1], 0);
        EXPECT_EQ(take_snapshot(game_position), before);
    }
}

TEST(GameEnd, ThePlyLimitEndsTheGameAsADraw) {
    // At ply 1000 a move is found but not played.
    ASSERT_TRUE(setup(START_FEN));
    game_position.ply = 1000;
    // The hash history is indexed by ply, so the stacks are reset after ply is changed by hand.
    // The other order would leave the entry at the old index.
    reset_stacks(game_position);
    game.limits.depth = 1;
    // play_computer_moves is called without a command here, so the side that go or both would hand
    // out is set by hand.
    session.computer_plays[0] = 1;
    const PositionSnapshot before = take_snapshot(game_position);
    std::string out = capture(play_computer_moves);
    EXPECT_TRUE(ends_with(out, "game over: 1/2-1/2\ngame is a draw\n")) << out;
    EXPECT_EQ(count(out, "\nmove "), 0);
    EXPECT_EQ(game_position.ply, 1000);
    EXPECT_EQ(game_position.undo_top, 0);
    EXPECT_EQ(take_snapshot(game_position), before);
    EXPECT_EQ(session.computer_plays[0], 0);

    // At ply 999 one more move is played.
    ASSERT_TRUE(setup("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -"));
    // The parity of ply follows the side to move: even for white, odd for black. So 999 goes with
    // a position where black moves, as 1000 went with the start position above.
    game_position.ply = 999;
    reset_stacks(game_position);
    game.limits.depth = 1;
    // The computer has both sides, so after the move to ply 1000 it is on turn again at once and
    // meets the limit.
    out = run("both");
    EXPECT_EQ(count(out, "\nmove "), 1);
    EXPECT_TRUE(ends_with(out, "game over: 1/2-1/2\ngame is a draw\n")) << out;
    EXPECT_EQ(game_position.ply, 1000);
    // The OR of the two flags is zero only if both are.
    EXPECT_EQ(session.computer_plays[0] | session.computer_plays[1], 0);
}

TEST(GameEnd, OnlyAMateInOneIsAnnounced) {
    struct Case {
        const char* fen;
        const char* depth;
        // The moves of both sides up to the mate, since the game is played with both.
        std::vector<std::string> moves;
    } cases[] = {
        {"6k1/5ppp/8/8/8/8/8/R5K1 w - -", "sd 2", {"a1a8"}},
        // Kb6 mates in two (29999, not announced), the reply is forced, then Rh8 mates.
        {"k7/8/2K5/8/8/8/8/7R w - -", "sd 4", {"c6b6", "a8b8", "h1h8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        reset_engine();
        run(c.depth);
        run(std::string("fen ") + c.fen);
        const std::string out = run("both");
        EXPECT_EQ(announced_moves(out), c.moves);
        const std::string tail =
            "\nmove " + c.moves.back() + "\ncomputer mates\n\ngame over: 1-0\n";
        EXPECT_TRUE(ends_with(out, tail)) << out;
        // Together with the tail this pins the announcement to the last move: a second one after
        // an earlier move would raise the count.
        EXPECT_EQ(count(out, "computer mates"), 1);
    }
}

// The count rises with each lost move and resigns on reaching 3. The next lost move starts over at
// 0 instead of going to 4, so seven computer moves give 1, 2, 3, 0, 1, 2, 3.
TEST(Resignation, ThirdLostMoveResignsAndIsPlayedAnyway) {
    // Black has a bare king against two queens and a rook; white shuffles its king far away.
    reset_engine();
    run("sd 1");
    run("fen 4k3/8/8/8/8/8/8/1QQR3K b - -");
    const char* white_moves[] = {"Kg1", "Kh1", "Kg1", "Kh1", "Kg1", "Kh1"};
    const int expected_count[] = {1, 2, 3, 0, 1, 2, 3};
    for (int i = 0; i < 7; i++) {
        SCOPED_TRACE(i);
        const int before = game_position.ply;
        // Round 0 has the computer move first through go. Each later round enters white move i -
        // 1, and black's answer comes in the same output.
        const std::string out = run(i == 0 ? "go" : white_moves[i - 1]);
        // The score is seen from the computer's side, so a lost position is far below zero
        // although white is the one winning.
        EXPECT_LT(session.last_search_score, RESIGN_THRESHOLD);
        EXPECT_EQ(session.resign_count, expected_count[i]);
        EXPECT_EQ(game_position.ply,
                  before + (i == 0 ? 1 : 2));  // the computer's move is always played
        // Checked after resigning too, where the output shows no move: the move must still have
        // gone through the normal bookkeeping.
        EXPECT_EQ(game_position.hash_history[game_position.ply], position_hash(game_position));
        if (expected_count[i] == 3) {
            EXPECT_TRUE(ends_with(out, "\nresign\n")) << out;
            EXPECT_EQ(count(out, "\nmove "), 0);
        } else {
            EXPECT_TRUE(ends_with(out, "\n\n")) << out;
            EXPECT_EQ(count(out, "\nmove "), 1);
            EXPECT_EQ(count(out, "resign"), 0);
        }
    }
}

// A book move comes without a search, so the score left by the last search decides. With a
// threshold of -1200, a score of -1201 takes a count of 2 to 3 and resigns, while a count already
// at 3 returns to 0 and the move is shown.
TEST(Resignation, BookMovesAreJudgedByTheLastSearchScore) {
    const ScratchDir scratch("game");
    const std::string path = scratch.write("book.txt", "Nf3\n");

    struct Case {
        int score, count_before;
        const char* printed;
        int count_after;
    } cases[] = {
        {-1201, 0, "book: (1)Nf3\n\nmove g1f3\n\n", 1},
        {-1201, 2, "book: (1)Nf3\n\nresign\n", 3},
        {-1201, 3, "book: (1)Nf3\n\nmove g1f3\n\n", 0},
        {-1200, 2, "book: (1)Nf3\n\nmove g1f3\n\n", 0},  // the threshold itself does not count
        {30000, 0, "book: (1)Nf3\n\nmove g1f3\ncomputer mates\n\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        reset_engine();
        // capture keeps whatever the loader prints out of the output compared below.
        capture([&] { book_load(game_position, path.c_str()); });
        // Score and count are set after the reset and the loading, so that neither step can
        // overwrite them.
        session.last_search_score = c.score;
        session.resign_count = c.count_before;
        session.computer_plays[0] = 1;
        EXPECT_EQ(capture(play_computer_moves), c.printed);
        EXPECT_EQ(session.resign_count, c.count_after);
        EXPECT_EQ(session.last_search_score, c.score);
        // One ply in every case, including the one that prints resign in place of the move.
        EXPECT_EQ(game_position.ply, 1);
        // The book is loaded again for each case, so a count of 1 shows that entries do not pile
        // up and that playing one does not use it up.
        EXPECT_EQ(opening_book.count, 1);
    }
}

TEST(Commands, NewSetsUpAGameForTheComputerAsBlack) {
    reset_engine();
    const PositionSnapshot start = take_snapshot(game_position);
    run("sd 3");
    run("nopost");
    run("e4");
    // Values that new must leave alone, read back at the end together with the depth and the post
    // setting.
    knightmate_mode = 1;
    session.resign_count = 2;
    session.last_search_score = -77;

    // The keys are drawn afresh from the generator's state, which is then seeded from the clock.
    random_state = 12345;
    // Drawing the keys here from a known state gives the set that new is expected to draw.
    init_tables(game_position);
    // The two-dimensional table is copied as one flat run; dividing the two sizes gives the number
    // of entries over both dimensions.
    std::vector<uint32_t> keys(&zobrist_key[0][0],
                               &zobrist_key[0][0] + sizeof zobrist_key / sizeof zobrist_key[0][0]);
    // Drawing the keys moved the generator on, so the state is put back. Otherwise new would
    // continue from there and draw different keys.
    random_state = 12345;

    // The clock is read before and after, because the second may change during new. With readings
    // of 1000 and 1001, either value is accepted as the seed.
    const int64_t t0 = time(nullptr);
    EXPECT_EQ(run("new"), "");
    const int64_t t1 = time(nullptr);
    EXPECT_GE(random_state, t0 % 2147483647);
    EXPECT_LE(random_state, t1 % 2147483647);
    EXPECT_EQ(
        std::vector<uint32_t>(&zobrist_key[0][0],
                              &zobrist_key[0][0] + sizeof zobrist_key / sizeof zobrist_key[0][0]),
        keys);

    EXPECT_EQ(session.computer_plays[0], 0);
    EXPECT_EQ(session.computer_plays[1], 1);
    EXPECT_EQ(game_position.ply, 0);
    EXPECT_EQ(game_position.undo_top, 0);
    EXPECT_EQ(game_position.hash_history[0], position_hash(game_position));
    EXPECT_EQ(take_snapshot(game_position), start);
    EXPECT_EQ(game.limits.depth, 3);
    EXPECT_EQ(session.post_enabled, 0);
    EXPECT_EQ(knightmate_mode, 1);
    EXPECT_EQ(session.resign_count, 2);
    EXPECT_EQ(session.last_search_score, -77);
    // The e4 played before new must be out of reach of undo.
    EXPECT_EQ(run("undo"), "cannot undo move\n");
}

TEST(Commands, GoBothAndForceHandOutTheSides) {
    reset_engine();
    run("sd 1");
    run("new");  // the computer plays black

    // go: the computer takes the side to move instead, moves once and waits for the user.
    std::string out = run("go");
    EXPECT_EQ(announced_moves(out).size(), 1u);
    EXPECT_EQ(game_position.ply, 1);
    EXPECT_EQ(session.computer_plays[0], 1);
    EXPECT_EQ(session.computer_plays[1], 0);
    // The computer's move is not fixed by the test, so the reply is simply the first legal move of
    // the position reached.
    out = run(legal_moves_coord().front());
    EXPECT_EQ(announced_moves(out).size(), 1u);
    EXPECT_EQ(game_position.ply, 3);

    // go for black hands white back to the user.
    EXPECT_EQ(run("force"), "");
    EXPECT_EQ(session.computer_plays[0] | session.computer_plays[1], 0);
    out = run("go");
    EXPECT_EQ(announced_moves(out).size(), 1u);
    EXPECT_EQ(game_position.ply, 4);
    EXPECT_EQ(session.computer_plays[0], 0);
    EXPECT_EQ(session.computer_plays[1], 1);

    // force: the user moves for both sides.
    run("force");
    run(legal_moves_coord().front());
    // The list of legal moves is made again after the previous move, so this one is for the other
    // side. Empty output means that the computer did not answer.
    EXPECT_EQ(run(legal_moves_coord().front()), "");
    EXPECT_EQ(game_position.ply, 6);
}

TEST(Commands, UndoTakesBackOnePlyAndStopsTheComputer) {
    reset_engine();
    run("sd 1");
    run("new");
    EXPECT_EQ(run("undo"), "cannot undo move\n");

    run("e4");
    ASSERT_EQ(game_position.ply, 2);  // the computer replied
    EXPECT_EQ(run("undo"), "");
    EXPECT_EQ(game_position.ply, 1);
    // Squares are numbered file * 8 + rank, both from zero: e4 is 4 * 8 + 3 = 35 and e2, checked
    // below, is 33.
    EXPECT_EQ(game_position.board[4 * 8 + 3], WHITE_PAWN);  // e4 stays
    // Black is to move again after the undo. If the computer kept black, it would be on turn at
    // once.
    EXPECT_EQ(session.computer_plays[0] | session.computer_plays[1], 0);
    EXPECT_EQ(game_position.hash_history[game_position.ply], position_hash(game_position));
    EXPECT_EQ(run("undo"), "");
    EXPECT_EQ(game_position.ply, 0);
    EXPECT_EQ(game_position.board[4 * 8 + 1], WHITE_PAWN);
    EXPECT_EQ(run("undo"), "cannot undo move\n");
    EXPECT_EQ(game_position.ply, 0);
}

TEST(Commands, WhiteAndBlackKeepThePiecesAndForgetTheMoves) {
    struct Case {
        const char* command;
        int ply;
        int computer_white, computer_black;
    } cases[] = {
        {"white", 0, 0, 1},
        {"black", 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        reset_engine();
        run("sd 1");
        // The computer has no side after the reset, so these three moves are entered for both
        // colours and leave black to move.
        for (const char* m : {"e4", "e5", "Nf3"}) run(m);
        const PositionSnapshot before = take_snapshot(game_position);
        EXPECT_EQ(run(c.command), "");  // the user is on move
        // Only the board is compared: the white command also changes the side to move, so whole
        // snapshots would differ.
        EXPECT_TRUE(same_board(take_snapshot(game_position), before));
        EXPECT_EQ(game_position.ply, c.ply);
        EXPECT_EQ(game_position.undo_top, 0);
        EXPECT_EQ(game_position.hash_history[game_position.ply], position_hash(game_position));
        EXPECT_EQ(session.computer_plays[0], c.computer_white);
        EXPECT_EQ(session.computer_plays[1], c.computer_black);
        EXPECT_EQ(run("undo"), "cannot undo move\n");
        // The user's move gets the computer's reply, which undo can take back.
        const std::string out = run(legal_moves_coord().front());
        EXPECT_EQ(announced_moves(out).size(), 1u);
        EXPECT_EQ(game_position.ply, c.ply + 2);
        EXPECT_EQ(run("undo"), "");
        EXPECT_EQ(run("undo"), "");
        // After the black command the game starts at ply 1, yet undo stops there: the limit is the
        // number of stored moves, not ply 0.
        EXPECT_EQ(run("undo"), "cannot undo move\n");
    }
}

TEST(Commands, SetUpPositionsKeepTheSidesOfTheComputer) {
    const char* black_to_move = "4k3/8/8/8/8/8/4P3/4K3 b - -";
    const char* white_to_move = "4k3/8/8/8/8/8/4P3/4K3 w - -";
    for (const char* command : {"fen ", "setboard "}) {
        SCOPED_TRACE(command);
        reset_engine();
        run("sd 1");
        run("new");  // the computer plays black
        EXPECT_EQ(run(command + std::string(white_to_move)), "");
        EXPECT_EQ(game_position.ply, 0);
        // The computer still has black from new, so this position puts it on turn and it moves
        // without a go, from ply 1 to ply 2.
        const std::string out = run(command + std::string(black_to_move));
        EXPECT_EQ(announced_moves(out).size(), 1u);
        EXPECT_EQ(game_position.ply, 2);
        EXPECT_EQ(session.computer_plays[0], 0);
        EXPECT_EQ(session.computer_plays[1], 1);
    }
    // Blanks before the word: the word itself reaches the FEN reader.
    reset_engine();
    EXPECT_EQ(run(std::string(" fen ") + white_to_move),
              "fen error\n\n  at character 1: 'f' is not a piece, a digit 1-8 or '/'\n");
}

TEST(Commands, GoPlaysOneMoveAndReturnsToThePrompt) {
    const std::string out = run_engine("sd 1\ngo\nquit\n");
    // The final "1 " is the beginning of the first line that the depth 1 search prints.
    const std::string head = BANNER + PROMPT + "maximum search depth is 1 plies\n" + PROMPT + "1 ";
    EXPECT_EQ(out.substr(0, head.size()), head);
    EXPECT_EQ(announced_moves(out).size(), 1u);
    EXPECT_TRUE(ends_with(out, "\n\n" + PROMPT)) << out;
    // One prompt stands for each line read: new prints nothing before the next, undo its message,
    // and quit is read at the last.
    EXPECT_EQ(run_engine("new\nundo\nquit\n"),
              BANNER + PROMPT + PROMPT + "cannot undo move\n" + PROMPT);
}

// Replays the moves of a whole game the binary played against itself and checks its result.
void check_self_played_game(const std::string& script, bool knightmate, const char* result) {
    SCOPED_TRACE(script);
    const std::string out = run_engine(script + "both\nquit\n");
    const std::string tail = std::string("\n\ngame over: ") + result + PROMPT;
    EXPECT_TRUE(ends_with(out, tail)) << out.substr(out.size() > 300 ? out.size() - 300 : 0);
    // An assertion in this helper leaves only the helper; the calling test goes on.
    ASSERT_EQ(count(out, "resign"), 0);  // a resigning move is not shown, so it cannot be replayed

    // The variant must be the one chosen in the script, or the replay would judge the moves by
    // other rules.
    ASSERT_TRUE(setup(START_FEN, knightmate));
    const std::vector<std::string> moves = announced_moves(out);
    ASSERT_FALSE(moves.empty());
    for (const std::string& text : moves) {
        // find_move gives 0 for text that matches no legal move, so the replay stops at the first
        // illegal one and names its ply.
        const Move m = find_move(text);
        ASSERT_NE(m, 0) << "illegal " << text << " at ply " << game_position.ply;
        apply_move(game_position, m);
    }
    EXPECT_TRUE(legal_moves_coord().empty());
    // The maps are built for the final position before in_check is asked about it.
    build_attack_maps(game_position);
    if (strcmp(result, "1/2-1/2\ngame is a draw\n") == 0) {
        EXPECT_FALSE(in_check(game_position));
    } else {
        EXPECT_TRUE(in_check(game_position));
        // The mated side is the one to move. Even ply means white, so 0-1 after 40 plies gives 0
        // on both sides; 1-0 needs an odd ply.
        EXPECT_EQ(result[0] == '0' ? 0 : 1, game_position.ply & 1);
    }
}

TEST(Both, TheComputerPlaysTheWholeGame) {
    check_self_played_game("sd 2\nnopost\n", false, "0-1\n");
    check_self_played_game("variant knightmate\nsd 2\n", true, "0-1\n");
}

TEST(Both, AGameWithoutAnEndStopsAtPly1000) {
    reset_engine();
    run("sd 1");
    run("nopost");
    const std::string out = run("both");
    EXPECT_TRUE(ends_with(out, "game over: 1/2-1/2\ngame is a draw\n")) << out;
    EXPECT_EQ(game_position.ply, 1000);
    // A resigning move prints resign in place of its move line but is played all the same, so the
    // two counts together make up the 1000 plies.
    EXPECT_EQ(count(out, "\nmove ") + count(out, "\nresign\n"), 1000);
    EXPECT_EQ(session.computer_plays[0] | session.computer_plays[1], 0);
    EXPECT_EQ(run("undo"), "");
    EXPECT_EQ(game_position.ply, 999);
}

}  // namespace
