// Tarvok chess engine.
// The game record (moves, pgn), the board diagram, and the end of a game announced at the prompt.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/record.h"
#include "notation/move_input.h"
#include "position/fen.h"
#include "position/hash.h"
#include "position/invariants.h"
#include "position/make_move.h"
#include "support/test_support.h"
#include "ui/engine.h"

namespace {

// Runs the lines in order and returns what the last one printed.
std::string run_all(const std::vector<std::string>& lines) {
    std::string out;
    // Each pass overwrites out, so what the earlier lines printed is dropped and an empty list
    // gives an empty string.
    for (const std::string& l : lines) out = run(l);
    return out;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // A file that cannot be opened yields an empty string here, not an error, so callers notice a
    // missing file only through what they look for in the text.
    s << in.rdbuf();
    return s.str();
}

// Gives each test a freshly reset engine and a directory of its own. dir_ is bound to a path held
// by scratch_, so it has to stay declared after it: members are initialised in the order of their
// declaration.
class Scratch : public testing::Test {
protected:
    void SetUp() override { reset_engine(); }
    ScratchDir scratch_{"record"};
    const std::string& dir_ = scratch_.path();
};

// ---------------------------------------------------------------------------------------------
// moves

TEST(Moves, TheRecordSinceTheLastNewOrSetUp) {
    // Each case starts from a reset engine, types its lines and compares only what moves prints
    // afterwards. In the undo case the two undos take back Nf3 and then e5, so c5 becomes black's
    // answer to e4 and the record reads "1. e4 c5".
    const struct {
        std::vector<std::string> lines;
        const char* printed;
    } cases[] = {
        {{}, "no moves\n"},
        {{"e4", "e5", "Nf3", "Nc6", "Bb5"}, "1. e4 e5 2. Nf3 Nc6 3. Bb5\n"},
        // Undone moves leave the record; a move played instead takes their place.
        {{"e4", "e5", "Nf3", "undo", "undo", "c5"}, "1. e4 c5\n"},
        // Check and mate marks, and the result once the game is over.
        {{"f3", "e5", "g4", "Qh4"}, "1. f3 e5 2. g4 Qh4# 0-1\n"},
        {{"e4", "f5", "Qh5"}, "1. e4 f5 2. Qh5+\n"},
        // A set-up: its FEN first, numbered from its move number, "..." for black.
        {{"fen 4k3/8/8/8/8/8/4P3/4K3 b - - 3 40", "Kd7", "e4", "Kd6"},
         "fen 4k3/8/8/8/8/8/4P3/4K3 b - - 3 40\n40... Kd7 41. e4 Kd6\n"},
        {{"setboard 4k3/8/8/8/8/8/4P3/4K3 w - -", "e4"},
         "fen 4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\n1. e4\n"},
        {{"e4", "fen 4k3/8/8/8/8/8/4P3/4K3 w"}, "fen 4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\nno moves\n"},
        // A failed set-up keeps the record.
        {{"e4", "fen 4k3/9/8/8/8/8/4P3/4K3 w", "e5"}, "1. e4 e5\n"},
        {{"fen 4k3/1P6/8/8/8/8/8/R3K2R w KQ - 0 60", "b8=N", "Kf7", "O-O-O", "Ke6", "Nc6"},
         "fen 4k3/1P6/8/8/8/8/8/R3K2R w KQ - 0 60\n60. b8=N Kf7 61. O-O-O Ke6 62. Nc6\n"},
        // white and black start a new record, and say so.
        {{"e4", "e5", "force", "black"},
         "{new record: the black command put black on move}\n"
         "fen rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 2\nno moves\n"},
        {{"e4", "white", "force", "d4"},
         "{new record: the white command put white on move}\n"
         "fen rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 1\n1. d4\n"},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const std::string& l : c.lines) trace += l + "; ";
        SCOPED_TRACE(trace);
        reset_engine();
        for (const std::string& l : c.lines) run(l);
        // Listing the moves is a query: the snapshots on both sides of it must be equal, whatever
        // the listing does to spell the moves.
        const PositionSnapshot before = take_snapshot(game_position);
        EXPECT_EQ(run("moves"), c.printed);
        EXPECT_TRUE(take_snapshot(game_position) == before);
        EXPECT_TRUE(record_intact());
    }
}

// The royal piece moves as a knight and the commoner as a king. Once c4 has cleared c2, the
// commoner on b1 steps to c2 as "Nc2", and the royal piece jumps from e1 to f3 as "Kf3".
TEST(Moves, KnightmateSpellsTheRoyalPieceKAndTheCommonerN) {
    reset_engine();
    run_all({"variant knightmate", "c4", "c5", "Nc2", "Nc7", "Kf3", "Kf6"});
    EXPECT_EQ(run("moves"), "1. c4 c5 2. Nc2 Nc7 3. Kf3 Kf6\n");
}

TEST(Moves, AGameTheRecordDidNotSeeStartsANewRecord) {
    reset_engine();
    run("e4");
    apply_move(game_position, find_move("e7e5"));  // played past move_entry and the computer
    // hash_history at the current ply holds the hash of the position on the board. A move applied
    // directly with apply_move needs its entry written by hand, as replay_pgn does too.
    game_position.hash_history[game_position.ply] = position_hash(game_position);
    EXPECT_EQ(run("moves"),
              "{new record: the game was changed outside the record}\n"
              "fen rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2\nno moves\n");
    run("Nf3");
    // The first undo takes back Nf3, the only move of the new record; the next one takes back
    // e7e5, which was played before that record began.
    EXPECT_EQ(run("undo"), "");
    EXPECT_EQ(run("undo"), "");  // the game's own undo still reaches below the record
    // The position is now older than the record's start, so another record begins where the game
    // stands: after 1. e4 with black to move. The move e4 itself is not recovered, hence "no
    // moves" under the FEN.
    EXPECT_EQ(run("moves"),
              "{new record: the game was changed outside the record}\n"
              "fen rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1\nno moves\n");
    EXPECT_TRUE(record_intact());
}

// ---------------------------------------------------------------------------------------------
// A failed set-up

TEST(FailedSetUp, LeavesTheGameAsItWasAtThePromptAndUnderXboard) {
    // Characters are counted from 1 within the FEN text, not from the start of the command. In
    // "4k3/9/..." the 9 is the fifth character. In the FEN ending in RNBQKBN, the first seven
    // ranks with their slashes take 35 characters and the last rank seven more, so the blank
    // stands at 43.
    const struct {
        bool xboard;
        const char* line;
        const char* explained;  // the line after the message: where, or the protocol's answer
    } cases[] = {
        {false, "fen hello", "  at character 1: 'h' is not a piece, a digit 1-8 or '/'\n"},
        {false, "fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN w KQkq -",
         "  at character 43: a blank ends rank 1 after 7 of its eight squares\n"},
        {false, "setboard 4k3/9/8/8/8/8/4P3/4K3 w",
         "  at character 5: '9' is not a piece, a digit 1-8 or '/'\n"},
        {false, "fen", "  at character 1: there is no FEN text\n"},
        {true, "setboard rnbqkbnr/pppppppp/8/8", "tellusererror Illegal position\n"},
        {true, "setboard 8p/8/8/8/8/8/8/8 w", "tellusererror Illegal position\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        reset_engine();
        if (c.xboard) run("xboard");
        // A game with castling rights and an en-passant chance; the computer has black.
        run_all({"e4", "d5", "e5", "f5"});
        // Index 1 is black. The flag is set only after the four moves are in, so that the engine
        // is not asked to answer them, and white is on move when the bad set-up is tried.
        session.computer_plays[1] = 1;
        const PositionSnapshot before = take_snapshot(game_position);
        // The whole array is kept, not just the entries up to the current ply, so that a refused
        // set-up that wrote anywhere in the history would show up.
        const std::vector<uint32_t> hashes(game_position.hash_history,
                                           game_position.hash_history + HASH_HISTORY_SIZE);
        const std::string listed = run("ls"), recorded = run("moves");

        // Both modes print the same "fen error" and blank line first; only the line after it
        // differs, a place and reason at the prompt and the protocol's answer under xboard.
        EXPECT_EQ(run(c.line), std::string("fen error\n\n") + c.explained);
        EXPECT_TRUE(take_snapshot(game_position) == before);
        EXPECT_EQ(std::vector<uint32_t>(game_position.hash_history,
                                        game_position.hash_history + HASH_HISTORY_SIZE),
                  hashes);
        EXPECT_EQ(session.computer_plays[0], 0);
        EXPECT_EQ(session.computer_plays[1], 1);
        EXPECT_EQ(run("ls"), listed);
        EXPECT_EQ(run("moves"), recorded);
        // undo takes back f5 of this game, and the en-passant chance with it.
        EXPECT_EQ(run("undo"), "");
        EXPECT_EQ(run("moves"), "1. e4 d5 2. e5\n");
        EXPECT_EQ(game_position.board[CELL_EN_PASSANT], 0);
        // The entry for the earlier ply must still be there after the undo. This would not hold if
        // the refused set-up had started the game path afresh.
        EXPECT_EQ(position_hash(game_position), game_position.hash_history[game_position.ply]);
    }
}

// ---------------------------------------------------------------------------------------------
// board

TEST(Board, DiagramStateAndAFenThatReadsBack) {
    reset_engine();
    EXPECT_EQ(run("board"),
              "  +-----------------+\n"
              "8 | r n b q k b n r |\n"
              "7 | p p p p p p p p |\n"
              "6 | . . . . . . . . |\n"
              "5 | . . . . . . . . |\n"
              "4 | . . . . . . . . |\n"
              "3 | . . . . . . . . |\n"
              "2 | P P P P P P P P |\n"
              "1 | R N B Q K B N R |\n"
              "  +-----------------+\n"
              "    a b c d e f g h\n"
              "side to move: white\n"
              "castling: KQkq\n"
              "en passant: -\n"
              "move number: 1\n"
              "variant: normal\n"
              "fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n");

    // The FENs pin down the counters as well as the board. Five knight moves with no capture or
    // pawn move give "5 3": five half-moves, and black on move in move 3. Kf1 from "w Kq - 7 30"
    // drops white's K, leaves q, raises 7 to 8 and keeps move 30, which only black's reply
    // completes.
    const struct {
        bool knightmate;
        std::vector<std::string> lines;
        const char* fen;
    } cases[] = {
        {false,
         {"e4", "d5", "e5", "f5"},
         "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3"},
        {false,
         {"d4", "Nf6", "d5", "e5"},
         "rnbqkb1r/pppp1ppp/5n2/3Pp3/8/8/PPP1PPPP/RNBQKBNR w KQkq e6 0 3"},
        {false,
         {"Nf3", "Nf6", "Ng1", "Ng8", "Nc3"},
         "rnbqkbnr/pppppppp/8/8/8/2N5/PPPPPPPP/R1BQKBNR b KQkq - 5 3"},
        {false,
         {"fen r3k2r/8/8/8/8/8/8/R3K2R w Kq - 7 30", "Kf1"},
         "r3k2r/8/8/8/8/8/8/R4K1R b q - 8 30"},
        {false, {"fen 8/8/8/8/3p4/8/4P3/4K2k w - - 0 9", "e4"}, "8/8/8/8/3pP3/8/8/4K2k b - e3 0 9"},
        {true, {"e4", "e5", "Kf3"}, "rnbqkbnr/pppp1ppp/8/4p3/4P3/5K2/PPPP1PPP/RNBQ1BNR b kq - 1 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        reset_engine();
        // The variant is set after the reset and before any line is typed, so that the moves are
        // read by its rules.
        knightmate_mode = c.knightmate;
        for (const std::string& l : c.lines) run(l);
        const std::string out = run("board");
        // The FEN is the last line that board prints, so the text from the last "fen " to the end
        // is that line with its newline.
        const std::string fen_line = out.substr(out.rfind("fen "));
        EXPECT_EQ(fen_line, std::string("fen ") + c.fen + "\n");
        EXPECT_NE(out.find(std::string("variant: ") + (c.knightmate ? "knightmate" : "normal")),
                  std::string::npos);
        // Read back, the FEN gives the same position.
        const PositionSnapshot before = take_snapshot(game_position);
        // The printed line is itself a valid command, so it is typed back without its newline. An
        // accepted set-up prints nothing, and any message here ends the test.
        ASSERT_EQ(run(fen_line.substr(0, fen_line.size() - 1)), "");
        const PositionSnapshot after = take_snapshot(game_position);
        // The range goes two cells beyond the 64 that the PGN replay test compares.
        EXPECT_EQ(std::vector<uint8_t>(after.board, after.board + 66),
                  std::vector<uint8_t>(before.board, before.board + 66));
        // Only the parity of ply is compared. It tells which side is on move, while the count
        // itself may differ between a game played move by move and one set up from a FEN.
        EXPECT_EQ(after.ply & 1, before.ply & 1);
        // The second diagram has to match in length up to its FEN line, so cutting at the same
        // offset must give the same line, counters included.
        EXPECT_EQ(run("board").substr(out.size() - fen_line.size()), fen_line);
    }
}

TEST(Board, OnShowsTheDiagramAfterEveryMoveAtThePromptOnly) {
    reset_engine();
    EXPECT_EQ(run("board on"), "board display on\n");
    const std::string typed = run("e4");
    // A diagram has this border at its top and its bottom, so two borders mean exactly one diagram
    // for the typed move.
    EXPECT_EQ(count(typed, "+-----------------+"), 2);
    // rfind with position 0 tests for a prefix: the diagram has to come first, with nothing
    // printed ahead of it.
    EXPECT_EQ(typed.rfind("  +---", 0), 0u) << typed;
    // A search of depth 1 without thinking output keeps the reply short and quick.
    run("sd 1");
    run("nopost");
    const std::string reply = run("go");
    ASSERT_NE(reply.find("\nmove "), std::string::npos);
    EXPECT_GT(reply.find("    a b c d e f g h\n"), reply.find("\nmove "));
    EXPECT_EQ(run("board off"), "board display off\n");
    // go has given the computer the black pieces. Without force it would answer Nf3, and its reply
    // would break the check for empty output that follows.
    EXPECT_EQ(run("force"), "");
    EXPECT_EQ(run("Nf3"), "");
    EXPECT_EQ(run("board sideways"), "error: usage: board [on|off]\n");

    // The display is still switched on when xboard starts, yet the move must print nothing,
    // because a diagram would be stray text to a GUI reading the protocol.
    reset_engine();
    run("board on");
    run("xboard");
    EXPECT_EQ(run("e2e4"), "");
}

// ---------------------------------------------------------------------------------------------
// The end of the game at the prompt

TEST(GameEndAtThePrompt, ATypedMoveOrTheComputersMateEndsTheGame) {
    // An expected text that begins with a newline is compared from the "move" line on; the others
    // must match the whole output of the last line typed. In the second case Qb6 leaves the king
    // on a8 unattacked but without a square to go to, so the game ends as a draw.
    const struct {
        std::vector<std::string> lines;
        bool xboard;
        const char* last_printed;
        int computer_white = 0;  // the flag left for white (the game's end clears both)
    } cases[] = {
        {{"f3", "e5", "g4", "Qh4#"}, false, "game over: 0-1\n"},
        {{"fen k7/8/2Q5/8/8/8/8/7K w - -", "Qb6"}, false, "game over: 1/2-1/2\ngame is a draw\n"},
        // The thinking line comes first; what follows the mating move is compared.
        {{"fen 6k1/5ppp/8/8/8/8/8/R5K1 w - -", "sd 2", "nopost", "go"},
         false,
         "\nmove a1a8\ncomputer mates\n\ngame over: 1-0\n"},
        // Under xboard the GUI judges the game.
        {{"xboard", "f3", "e5", "g4", "Qh4#"}, true, ""},
        {{"xboard", "fen 6k1/5ppp/8/8/8/8/8/R5K1 w - -", "sd 2", "nopost", "go"},
         true,
         "\nmove a1a8\ncomputer mates\n\n",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.back());
        reset_engine();
        const std::string out = run_all(c.lines);
        // The leading newline selects the looser comparison, since the thinking line before the
        // move is not fixed text.
        if (c.last_printed != nullptr && c.last_printed[0] == '\n') {
            ASSERT_NE(out.find("\nmove"), std::string::npos) << out;
            EXPECT_EQ(out.substr(out.find("\nmove")), c.last_printed);
        } else if (c.last_printed != nullptr) {
            EXPECT_EQ(out, c.last_printed);
        }
        EXPECT_EQ(count(out, "game over"), c.xboard ? 0 : 1) << out;
        // In the last case go gives white to the computer, and under xboard the flag is still 1
        // after the mate. The same game at the prompt ends with 0.
        EXPECT_EQ(session.computer_plays[0], c.computer_white);
        EXPECT_EQ(session.computer_plays[1], 0);
    }
}

// The typed Ra8 mates at the moment when the computer, playing black, is due to move. Both the
// typed move and the computer's turn could announce the end, so the result line must appear
// exactly once, and black's flag must be cleared.
TEST(GameEndAtThePrompt, TheComputerToMoveAnnouncesItOnce) {
    reset_engine();
    run("sd 1");
    run("new");  // the computer plays black
    run("fen 6k1/5ppp/8/8/8/8/8/R5K1 w - -");
    const std::string out = run("Ra8");
    EXPECT_EQ(count(out, "game over: 1-0\n"), 1) << out;
    EXPECT_EQ(session.computer_plays[1], 0);
}

// ---------------------------------------------------------------------------------------------
// pgn

// The moves of a PGN file's movetext played from its FEN tag (or the start position) with the
// engine's own reader; false when one is not a legal move.
bool replay_pgn(const std::string& text, bool knightmate) {
    // The game played so far is lost here, so callers copy whatever they want to compare before
    // they call. On success game_position is left at the end of the replayed game.
    reset_engine();
    knightmate_mode = knightmate;
    const size_t fen_at = text.find("[FEN \"");
    if (fen_at != std::string::npos) {
        // The six characters of [FEN " are skipped, and the value runs up to the next quote.
        // Without the tag the start position from the reset stands.
        const size_t from = fen_at + 6;
        const std::string fen = text.substr(from, text.find('"', from) - from);
        // A complaint from board_from_fen is recognised by its printed text, so any output at all
        // counts as a refused FEN.
        if (!capture([&] { board_from_fen(game_position, fen.c_str()); }).empty()) return false;
    }
    // The movetext begins after the blank line that closes the tags; adding 2 steps over both
    // newlines.
    std::istringstream words(text.substr(text.find("\n\n") + 2));
    std::string word;
    while (words >> word) {
        if (word[0] == '{') {
            // A comment may hold several words, so words are read up to the one that ends in a
            // closing brace. A comment of a single word ends at once.
            while (word.back() != '}' && words >> word) {
            }
            continue;
        }
        // Move numbers and the results 1-0, 0-1 and 1/2-1/2 all begin with a digit. Castling is
        // written with the letter O and so is still read as a move. The cast keeps isdigit defined
        // for characters with negative values.
        if (isdigit(static_cast<unsigned char>(word[0])) || word == "*")
            continue;  // numbers, results
        int consumed = 0;
        const Move m = read_move(game_position, word.c_str(), consumed);
        // The reader must use up the whole word. "Qh4#" counts only if all four characters were
        // consumed, so a move followed by anything the reader does not take fails the replay.
        if (m == 0 || consumed != int(word.size())) return false;
        apply_move(game_position, m);
        game_position.hash_history[game_position.ply] = position_hash(game_position);
    }
    return true;
}

TEST_F(Scratch, PgnWritesAGameOtherReadersAndTheEngineReadBack) {
    const std::string path = dir_ + "/game.pgn";
    const struct {
        bool knightmate;
        std::vector<std::string> lines;
        std::string tags;  // after the Date line
        std::string movetext;
    } cases[] = {
        {false,
         {"f3", "e5", "g4", "Qh4"},
         "[Round \"-\"]\n[White \"Player\"]\n[Black \"Player\"]\n[Result \"0-1\"]\n",
         "1. f3 e5 2. g4 Qh4# 0-1\n"},
        {false,
         {"fen 4k3/1P6/8/8/8/8/8/R3K2R w KQ - 0 60", "b8=N", "Kf7", "O-O-O"},
         "[Round \"-\"]\n[White \"Player\"]\n[Black \"Player\"]\n[Result \"*\"]\n[SetUp \"1\"]\n"
         "[FEN \"4k3/1P6/8/8/8/8/8/R3K2R w KQ - 0 60\"]\n",
         "60. b8=N Kf7 61. O-O-O *\n"},
        {false,
         {"e4", "e5", "black", "force", "Nc6"},
         "[Round \"-\"]\n[White \"Player\"]\n[Black \"Player\"]\n[Result \"*\"]\n[SetUp \"1\"]\n"
         "[FEN \"rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 2\"]\n",
         "{new record: the black command put black on move} 2... Nc6 *\n"},
        {true,
         {"e4", "e5", "Kf3"},
         "[Round \"-\"]\n[White \"Player\"]\n[Black \"Player\"]\n[Result \"*\"]\n[Variant "
         "\"knightmate\"]\n",
         "1. e4 e5 2. Kf3 *\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.movetext);
        reset_engine();
        knightmate_mode = c.knightmate;
        for (const std::string& l : c.lines) run(l);
        // The cases share one path, and pgn without force refuses a file that exists, so the file
        // of the case before has to go first.
        std::filesystem::remove(path);
        const PositionSnapshot before = take_snapshot(game_position);
        EXPECT_EQ(run("pgn " + path), "game saved in " + path + "\n");
        EXPECT_TRUE(take_snapshot(game_position) == before);

        const std::string text = read_file(path);
        ASSERT_EQ(text.rfind("[Event \"Tarvok game\"]\n[Site \"?\"]\n[Date \"", 0), 0u) << text;
        // The date changes from day to day, so the comparison starts after the Date line; the 3
        // steps over the quote, bracket and newline that end it. The tags and movetext after it
        // must then match to the last character, including the blank line between them and the one
        // at the end.
        const size_t tags = text.find("\"]\n", text.find("[Date")) + 3;
        EXPECT_EQ(text.substr(tags), c.tags + "\n" + c.movetext + "\n");
        EXPECT_TRUE(replay_pgn(text, c.knightmate)) << text;
    }
}

// The saved file holds 1. e4 while the game goes on with 1. d4, so the text in the file tells
// whether a command has overwritten it. Each refusal must leave both the file and the game as they
// were.
TEST_F(Scratch, PgnNeverOverwritesUnlessForcedAndReportsWhatItCannotWrite) {
    const std::string path = dir_ + "/game.pgn";
    run("e4");
    const PositionSnapshot before = take_snapshot(game_position);
    EXPECT_EQ(run("pgn " + path), "game saved in " + path + "\n");
    run("undo");
    run("d4");
    const PositionSnapshot after_d4 = take_snapshot(game_position);
    // /dev/full is the Linux device on which every write fails for lack of space, so the error is
    // met when writing, not when opening.
    const struct {
        std::string line;
        std::string printed;
    } cases[] = {
        {"pgn " + path, "error: " + path + " exists; 'pgn " + path + " force' overwrites it\n"},
        {"pgn " + path + " now", "error: usage: pgn FILE [force]\n"},
        {"pgn", "error: usage: pgn FILE [force]\n"},
        {"pgn " + dir_ + "/none/game.pgn",
         "error: cannot write " + dir_ + "/none/game.pgn: No such file or directory\n"},
        {"pgn " + dir_ + " force", "error: cannot write " + dir_ + ": Is a directory\n"},
        {"pgn /dev/full force", "error: cannot write /dev/full: No space left on device\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(run(c.line), c.printed);
        EXPECT_TRUE(take_snapshot(game_position) == after_d4);
        EXPECT_NE(read_file(path).find("1. e4 *"), std::string::npos);
    }
    // A write cut short, here by a limit on the size of files as a full disk would cut it,
    // leaves the saved game whole, makes no new file and leaves no scratch file behind.
    {
        const std::string fresh = dir_ + "/fresh.pgn";
        rlimit limit{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
        // Only the soft limit is lowered. The hard limit keeps its value, because a process
        // without privileges could not raise it again afterwards.
        const rlimit small{100, limit.rlim_max};  // room for a message, not for a game
        // By default SIGXFSZ ends the process when a write passes the limit. With the signal
        // ignored the write fails with EFBIG instead, which the command can report.
        const auto previous = signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &small);
        // Both saves run before anything is checked. The limit holds for the whole process, so the
        // test's own output could be cut short too if a check failed while it was in force.
        const std::string forced = run("pgn " + path + " force"), created = run("pgn " + fresh);
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, previous);
        const std::string too_large = std::string(": ") + strerror(EFBIG) + "\n";
        EXPECT_EQ(forced, "error: cannot write " + path + too_large);
        EXPECT_EQ(created, "error: cannot write " + fresh + too_large);
        EXPECT_NE(read_file(path).find("1. e4 *"), std::string::npos);
        std::vector<std::string> files;
        for (const auto& f : std::filesystem::directory_iterator(dir_))
            files.push_back(f.path().filename());
        // Just the first game's file may remain: neither fresh.pgn nor any temporary file under
        // another name.
        EXPECT_EQ(files, std::vector<std::string>{"game.pgn"});
    }
    EXPECT_EQ(run("pgn " + path + " force"), "game saved in " + path + "\n");
    EXPECT_NE(read_file(path).find("1. d4 *"), std::string::npos);
    EXPECT_FALSE(take_snapshot(game_position) == before);
}

// ---------------------------------------------------------------------------------------------
// Other readers of the PGN: Debian's pgn-extract, and the engine's own move reader

// The SAN moves of a PGN text's movetext, without numbers, comments and the result.
std::vector<std::string> san_moves(const std::string& pgn) {
    std::vector<std::string> moves;
    std::istringstream lines(pgn);
    std::string line, body;
    while (std::getline(lines, line)) {
        // getline removes the newline, so it is put back; otherwise the last word of one line
        // would join the first of the next where the movetext is wrapped.
        if (line.rfind('[', 0) != 0) body += line + "\n";
    }
    std::istringstream words(body);
    std::string word;
    while (words >> word) {
        if (word[0] == '{') {
            while (word.back() != '}' && words >> word) {
            }
            continue;
        }
        if (isdigit(static_cast<unsigned char>(word[0])) || word == "*") continue;
        // Words are kept whole with their + or # marks, so comparing two lists compares the check
        // and mate marks as well.
        moves.push_back(word);
    }
    return moves;
}

std::string tag(const std::string& pgn, const std::string& name) {
    const size_t at = pgn.find("[" + name + " \"");
    // A missing tag gives "(none)", which keeps it apart from a tag that is present with an empty
    // value.
    if (at == std::string::npos) return "(none)";
    // The 3 covers the bracket, the blank and the quote around the name: for FEN that makes 3 + 3
    // = 6 characters to skip.
    const size_t from = at + name.size() + 3;
    return pgn.substr(from, pgn.find('"', from) - from);
}

// One game to save and read back. If it starts from a FEN, that must be its first line, because
// the SetUp check looks only there.
struct RecordedGame {
    const char* name;
    bool knightmate;
    std::vector<std::string> lines;
    // pgn-extract knows the rules of chess only: it stops at a Knightmate move they forbid.
    bool chess_rejects;
};

// A game that chess accepts needs more than six half-moves to pass the pgn-extract test. The
// Knightmate game meant to be accepted moves only pawns, queen and bishops, which move alike in
// both variants. In the typed game "Rad1" needs its file letter because after castling the rook on
// f1 reaches d1 too.
const RecordedGame RECORDED_GAMES[] = {
    {"the computer plays a whole game", false, {"sd 2", "nopost", "both"}, false},
    {"a whole game from a FEN with black to move",
     false,
     {"fen r3k2r/pppq1ppp/2n2n2/3pp3/1b1PP1b1/2N2N2/PPPQBPPP/R3K2R b KQkq - 4 8", "sd 2", "nopost",
      "both"},
     false},
    {"typed: en passant, under-promotion, castling, disambiguation",
     false,
     {"fen 4k3/1P6/8/3pP3/8/8/8/R3K2R w KQ d6 0 30", "exd6", "Kd7", "b8=N+", "Kxd6", "O-O", "Ke5",
      "Rad1", "Ke4", "Rfe1+", "Kf3", "Nc6", "Kg3", "Rd3+", "Kf4", "Ree3"},
     false},
    {"Knightmate in moves that chess allows too",
     true,
     {"e4", "e5", "d4", "exd4", "Qxd4", "d6", "Bf4", "Be7"},
     false},
    {"Knightmate: the computer plays a whole game", true, {"sd 2", "nopost", "both"}, true},
};

// Plays the game in a fresh engine and saves it as path.
void record_game(const RecordedGame& g, const std::string& path) {
    // The path must not exist yet, as the plain pgn command does not overwrite; both callers
    // remove the file first. The engine is left at the end of the game. ASSERT_EQ returns from
    // this function only, and it needs the function to return void.
    reset_engine();
    knightmate_mode = g.knightmate;
    for (const std::string& l : g.lines) run(l);
    ASSERT_EQ(run("pgn " + path), "game saved in " + path + "\n");
}

std::string pgn_extract_binary() {
    for (const char* candidate : {"/usr/bin/pgn-extract", "/usr/games/pgn-extract"}) {
        if (access(candidate, X_OK) == 0) return candidate;
    }
    // The empty string means that neither place holds a file this user may execute, and the test
    // is then skipped, not failed.
    return "";
}

TEST_F(Scratch, PgnExtractReadsTheGamesAndAgreesOnEverySanMove) {
    const std::string reader = pgn_extract_binary();
    if (reader.empty())
        GTEST_SKIP() << "pgn-extract is not installed (Debian: apt-get install pgn-extract)";
    for (const RecordedGame& g : RECORDED_GAMES) {
        SCOPED_TRACE(g.name);
        const std::string path = dir_ + "/game.pgn", out = dir_ + "/extracted.pgn",
                          log = dir_ + "/log";
        std::filesystem::remove(path);
        record_game(g, path);
        const std::string written = read_file(path);

        // pgn-extract writes each game it reads and accepts again, with SAN and check marks of its
        // own making; anything it cannot read goes to its log.
        const std::string command =
            "'" + reader + "' -s -o '" + out + "' '" + path + "' 2>'" + log + "'";
        ASSERT_EQ(system(command.c_str()), 0);
        const std::string extracted = read_file(out), complaints = read_file(log);
        const std::vector<std::string> moves = san_moves(written);
        if (g.chess_rejects) {
            // The file is read move by move up to one that only Knightmate allows: at the latest
            // the first move of the royal knight or of a commoner.
            const std::string failed = "Failed to make move ";
            const size_t at = complaints.find(failed);
            ASSERT_NE(at, std::string::npos) << complaints << written;
            // The words after the phrase are the move number and the SAN at which the reader
            // stopped; the SAN is then looked up in the game as written.
            std::istringstream named(complaints.substr(at + failed.size()));
            std::string number, san;
            named >> number >> san;
            size_t first_royal_or_commoner = 0;
            while (first_royal_or_commoner < moves.size() &&
                   moves[first_royal_or_commoner][0] != 'K' &&
                   moves[first_royal_or_commoner][0] != 'N') {
                first_royal_or_commoner++;
            }
            // If the SAN does not occur in the game, find returns the end and rejected equals
            // moves.size(), which the second check below refuses.
            const size_t rejected =
                size_t(std::find(moves.begin(), moves.end(), san) - moves.begin());
            EXPECT_LE(rejected, first_royal_or_commoner) << complaints << written;
            EXPECT_LT(rejected, moves.size()) << complaints << written;
            // Nothing is written for a game that was given up partway.
            EXPECT_EQ(extracted, "");
            continue;
        }
        EXPECT_EQ(complaints, "") << written;
        EXPECT_EQ(san_moves(extracted), moves) << written << extracted;
        // Guards against a hollow match, such as two empty lists.
        EXPECT_GT(moves.size(), 6u);
        for (const char* name : {"Event", "Site", "Date", "Round", "White", "Black", "Result",
                                 "Variant", "SetUp", "FEN"}) {
            // A tag absent from both files compares equal as "(none)", so this also catches a tag
            // that appears in only one of them.
            EXPECT_EQ(tag(extracted, name), tag(written, name)) << name;
        }
        EXPECT_EQ(tag(written, "Variant"), g.knightmate ? "knightmate" : "(none)");
        EXPECT_EQ(tag(written, "SetUp"), g.lines[0].rfind("fen ", 0) == 0 ? "1" : "(none)");
    }
}

TEST_F(Scratch, ThePgnSanReplaysInTheEngineToTheSamePosition) {
    for (const RecordedGame& g : RECORDED_GAMES) {
        SCOPED_TRACE(g.name);
        const std::string path = dir_ + "/game.pgn";
        std::filesystem::remove(path);
        record_game(g, path);
        // The final board is copied now because replay_pgn resets and reuses the same global
        // position.
        const std::vector<uint8_t> end(game_position.board, game_position.board + 64);
        const int end_side = game_position.ply & 1;
        const std::string text = read_file(path);
        ASSERT_TRUE(replay_pgn(text, g.knightmate)) << text;
        EXPECT_EQ(std::vector<uint8_t>(game_position.board, game_position.board + 64), end);
        EXPECT_EQ(game_position.ply & 1, end_side);
        // A finished game's result is the one its last position shows.
        if (tag(text, "Result") != "*") {
            const std::string listed = run("moves");
            // The search starts at size - 2 to pass over the final newline, so the piece cut out
            // is the last word with its newline. A listing that ends in "Qh4# 0-1" gives "0-1".
            EXPECT_EQ(listed.substr(listed.find_last_of(" \n", listed.size() - 2) + 1),
                      tag(text, "Result") + "\n");
        }
    }
}

// This one drives the built program through its input, not the functions linked into the test. The
// file name is relative, so the program's working directory must be the scratch directory.
TEST_F(Scratch, TheBinaryKeepsTheRecordAcrossAWholeGame) {
    // The computer plays both sides to the end; the record's SAN replays to the same end.
    const std::string out =
        run_engine("sd 2\nnopost\nboth\nmoves\npgn game.pgn\nboard\nquit\n", {}, dir_);
    const std::string text = read_file(dir_ + "/game.pgn");
    ASSERT_NE(text.find("[Result \""), std::string::npos) << out;
    // The nine characters of [Result " are skipped to reach the value.
    const size_t result_at = text.find("[Result \"") + 9;
    const std::string result = text.substr(result_at, text.find('"', result_at) - result_at);
    // An asterisk would mean that the game was saved unfinished, although the computer was to play
    // both sides to the end.
    EXPECT_NE(result, "*");
    EXPECT_NE(out.find("game over: " + result + "\n"), std::string::npos);
    ASSERT_TRUE(replay_pgn(text, false)) << text;
    // The last board's placement and side are those the replay reaches.
    const size_t fen_at = out.rfind("\nfen ") + 5;
    const std::string shown = out.substr(fen_at, out.find('\n', fen_at) - fen_at);
    char fen[FEN_SIZE];
    // The FEN comes from this process's own position, which the replay has just left at the end of
    // the game.
    current_fen(fen);
    const std::string replayed = fen;
    // The cut at the first blank plus 2 keeps the placement, the blank and the letter of the side
    // to move. Castling rights, the en-passant square and the counters are left out of the
    // comparison.
    EXPECT_EQ(shown.substr(0, shown.find(' ') + 2), replayed.substr(0, replayed.find(' ') + 2));
}

}  // namespace
