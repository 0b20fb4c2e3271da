// Tarvok chess engine.
// The transposition and history tables, alpha-beta, quiescence, the root search and the `sd` and
// `test` commands.
#include "search/search.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "book/book.h"
#include "eval/eval.h"
#include "eval/pst.h"
#include "movegen/attack_map.h"
#include "movegen/history.h"
#include "movegen/movegen.h"
#include "notation/move_output.h"
#include "position/fen.h"
#include "position/hash.h"
#include "position/make_move.h"
#include "search/think.h"
#include "search/tt.h"
#include "support/test_support.h"
#include "ui/engine.h"

namespace {

constexpr const char* KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -";
// Kings walking rank 1 and rank 8 behind interlocked pawns that can neither move nor capture.
constexpr const char* LOCKED =
    "4k3/1p1p1p1p/pPpPpPpP/P1P1P1P1/p1p1p1p1/PpPpPpPp/1P1P1P1P/4K3 w - -";
// Two queens and two bare kings: checks everywhere.
constexpr const char* QUEEN_CHECKS = "1q4k1/8/8/8/8/8/8/K6Q w - -";
constexpr const char* MATE_IN_ONE = "k7/8/1K6/8/8/8/8/7R w - -";  // Rh8#
constexpr const char* MATED = "k7/1Q6/1K6/8/8/8/8/8 b - -";
constexpr const char* STALEMATED = "k7/8/1Q6/8/8/8/8/7K b - -";

// A position ready for ab_search or quiesce: set up, pst prepared, attack maps built.
void prepare(const char* fen, bool knightmate = false) {
    ASSERT_TRUE(setup(fen, knightmate)) << fen;
    prepare_pst(game_position);
}

// What every search must give back: the position and the bytes of the game's undo log.
struct GameState {
    PositionSnapshot position;
    std::vector<uint8_t> undo;
    bool operator==(const GameState&) const = default;
};

GameState game_state() {
    return {take_snapshot(game_position),
            std::vector<uint8_t>(game_position.undo_log,
                                 game_position.undo_log + game_position.undo_top)};
}

struct Line {
    int depth, score, centiseconds;
    long nodes;
    std::string moves;
};

// Reads one "%i %i %i %i " group of numbers at pos; only the score may be negative.
bool read_group(const std::string& s, size_t& pos, Line& line) {
    long v[4];
    for (int k = 0; k < 4; k++) {
        const size_t start = pos;
        if (k == 1 && pos < s.size() && s[pos] == '-') pos++;
        const size_t digits = pos;
        while (pos < s.size() && isdigit(static_cast<unsigned char>(s[pos]))) pos++;
        if (pos == digits || pos >= s.size() || s[pos] != ' ') return false;
        v[k] = std::stol(s.substr(start, pos - start));
        pos++;
    }
    line = {int(v[0]), int(v[1]), int(v[2]), v[3], ""};
    return true;
}

bool is_coord_move(const std::string& t) {
    auto square = [&](size_t i) {
        return t[i] >= 'a' && t[i] <= 'h' && t[i + 1] >= '1' && t[i + 1] <= '8';
    };
    if (t.size() != 4 && t.size() != 6) return false;
    if (!square(0) || !square(2)) return false;
    return t.size() == 4 || (t[4] == '=' && std::string("QRBN").find(t[5]) != std::string::npos);
}

// One post-mode thinking line without its line end: the numbers, then moves each followed by a
// space.
bool parse_line(const std::string& text, Line& line) {
    size_t pos = 0;
    if (!read_group(text, pos, line)) return false;
    while (pos < text.size()) {
        const size_t space = text.find(' ', pos);
        if (space == std::string::npos || !is_coord_move(text.substr(pos, space - pos)))
            return false;
        line.moves += text.substr(pos, space - pos + 1);
        pos = space + 1;
    }
    return true;
}

// Splits post-mode thinking output into lines; every line must have the thinking-line format.
std::vector<Line> thinking_lines(const std::string& out) {
    std::vector<Line> lines;
    size_t start = 0;
    while (start < out.size()) {
        const size_t end = out.find('\n', start);
        EXPECT_NE(end, std::string::npos) << "line without end: " << out.substr(start);
        if (end == std::string::npos) break;
        Line line;
        const bool ok = parse_line(out.substr(start, end - start), line);
        EXPECT_TRUE(ok) << "bad thinking line: '" << out.substr(start, end - start) << "'";
        if (!ok) break;
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Groups of numbers only, one after another on one line (nopost, or a search cut by the clock).
std::vector<Line> number_groups(const std::string& out) {
    std::vector<Line> groups;
    size_t pos = 0;
    Line line;
    while (pos < out.size() && read_group(out, pos, line)) groups.push_back(line);
    EXPECT_EQ(pos, out.size()) << "not just groups of numbers: '" << out << "'";
    return groups;
}

}  // namespace

// ---------------------------------------------------------------- transposition table

TEST(TranspositionTable, SharedSlotKeepsOnlyTheLatestEntry) {
    tt_clear();
    const uint32_t first = 0x12340001, second = 0x1234ABCD;
    ASSERT_EQ(tt_slot(first), tt_slot(second));
    tt_store(first, 5, 10, 0x0123, -50, 50);
    tt_store(second, 5, 20, 0x1456, -50, 50);

    int alpha = -50, beta = 50, move = -1, cut = 0;
    EXPECT_FALSE(tt_probe(first, 1, alpha, beta, move, cut));
    EXPECT_EQ(move, 0);
    EXPECT_EQ(alpha, -50);
    EXPECT_EQ(beta, 50);

    EXPECT_TRUE(tt_probe(second, 1, alpha, beta, move, cut));
    EXPECT_EQ(cut, 20);
    EXPECT_EQ(move, 0x456);  // the from-to index only
}

TEST(TranspositionTable, ShallowEntryOnlySuppliesItsMove) {
    tt_clear();
    const uint32_t h = 0xCAFE1234;
    tt_store(h, 3, 10, 0x3ABC, -50, 50);
    int alpha = -50, beta = 50, move = 0, cut = 0;
    EXPECT_FALSE(tt_probe(h, 4, alpha, beta, move, cut));
    EXPECT_EQ(move, 0xABC);
    EXPECT_EQ(alpha, -50);
    EXPECT_EQ(beta, 50);
    EXPECT_TRUE(tt_probe(h, 3, alpha, beta, move, cut));
    EXPECT_EQ(cut, 10);
}

TEST(TranspositionTable, BoundsNarrowOrCloseTheWindow) {
    struct Case {
        int score, alpha0, beta0;  // the stored node's result and entry window
        int bound;                 // as classified by tt_store
        int probe_alpha, probe_beta;
        bool cut;
        int alpha, beta;  // window after the probe
    };
    const Case cases[] = {
        {10, -50, 50, 0, -50, 50, true, 10, 10},        // exact
        {10, -50, 50, 0, 20, 50, true, 20, 10},         // exact below the window
        {100, -50, 50, 1, -50, 50, true, 100, 50},      // lower bound above beta
        {-100, -50, 50, -1, -50, 50, true, -50, -100},  // upper bound below alpha
        {20, -50, 10, 1, -50, 50, false, 20, 50},       // lower bound inside: alpha rises
        {20, 30, 60, -1, -50, 50, false, -50, 20},      // upper bound inside: beta falls
        {50, -50, 50, 1, -50, 50, true, 50, 50},        // score at beta0 is a lower bound
        {-50, -50, 50, -1, -50, 50, true, -50, -50},    // score at alpha0 is an upper bound
    };
    for (const Case& c : cases) {
        tt_clear();
        const uint32_t h = 0x00420042;
        tt_store(h, 4, c.score, 0x0208, c.alpha0, c.beta0);
        EXPECT_EQ(classic.tt_table[tt_slot(h)].bound, c.bound) << "score " << c.score;
        for (int depth : {1, 4}) {
            int alpha = c.probe_alpha, beta = c.probe_beta, move = 0, cut = 12345;
            EXPECT_EQ(tt_probe(h, depth, alpha, beta, move, cut), c.cut) << "score " << c.score;
            EXPECT_EQ(move, 0x208);
            EXPECT_EQ(alpha, c.alpha) << "score " << c.score;
            EXPECT_EQ(beta, c.beta) << "score " << c.score;
            if (c.cut) {
                EXPECT_EQ(cut, c.score);
            }
        }
    }
}

TEST(TranspositionTable, ClearedTableYieldsNothing) {
    tt_store(0x00070000, 9, 500, 0x0FFF, -50, 50);
    tt_store(0x12345678, 9, 500, 0x0FFF, -50, 50);
    tt_clear();
    // Lock 0 matches a cleared slot: it reads as move 0 at depth 0, which never cuts.
    for (uint32_t h : {0x00070000u, 0x12345678u, 0xFFFF0000u}) {
        int alpha = -50, beta = 50, move = -1, cut = 0;
        EXPECT_FALSE(tt_probe(h, 1, alpha, beta, move, cut)) << std::hex << h;
        EXPECT_EQ(move, 0);
        EXPECT_EQ(alpha, -50);
        EXPECT_EQ(beta, 50);
    }
}

TEST(TranspositionTable, ScoresAreClampedToSixteenBits) {
    tt_clear();
    tt_store(0x11110001, 2, 35000, 0x0041, -32000, 32000);
    tt_store(0x22220002, 2, -35000, 0x0041, -32000, 32000);
    const TTEntry& high = classic.tt_table[0x1111];
    const TTEntry& low = classic.tt_table[0x2222];
    EXPECT_EQ(high.score, 32767);
    EXPECT_EQ(high.bound, 1);
    EXPECT_LE(low.score, -32767);
    EXPECT_EQ(low.bound, -1);

    int alpha = -32000, beta = 32000, move = 0, cut = 0;
    EXPECT_TRUE(tt_probe(0x11110001, 2, alpha, beta, move, cut));
    EXPECT_EQ(cut, 32767);
}

// ---------------------------------------------------------------- history

TEST(History, RewardAddsDepthSquaredAndAgesPastTheLimit) {
    tt_clear();
    const int e2e4 = 33 * 64 + 35;
    history[e2e4] = 10;
    history_reward(e2e4 | MOVE_SPECIAL, 3);  // flags above the from-to index are ignored
    EXPECT_EQ(history[e2e4], 19);

    history[e2e4] = 502;
    history[7] = 300;
    history_reward(e2e4, 3);  // 511 is still within the limit
    EXPECT_EQ(history[e2e4], 511);
    EXPECT_EQ(history[7], 300);

    history[e2e4] = 500;
    history[100] = 15;
    history[4095] = 300;
    history_reward(e2e4, 4);  // 516: every counter is divided by 16
    EXPECT_EQ(history[e2e4], 32);
    EXPECT_EQ(history[100], 0);
    EXPECT_EQ(history[4095], 18);
    EXPECT_EQ(history[7], 18);
}

TEST(History, NodeWithoutMoveRewardsCounterZero) {
    tt_clear();
    history[100] = 320;
    for (int i = 0; i < 20; i++) history_reward(0, 5);
    EXPECT_EQ(history[0], 500);
    EXPECT_EQ(history[100], 320);
    history_reward(0, 5);  // 525 ages the whole table
    EXPECT_EQ(history[0], 32);
    EXPECT_EQ(history[100], 20);
}

TEST(History, MarkLiftsTheTableMoveAndUnmarkRestores) {
    tt_clear();
    const int index = 12 * 64 + 28;  // b5e5
    history[index] = 37;
    history_mark(index);
    EXPECT_EQ(history[index], 0xC000 | 37);
    history_unmark(index);
    EXPECT_EQ(history[index], 37);

    // The marked move sorts above every capture, so an interior node searches it first.
    prepare("4k3/8/8/3q4/8/8/3R4/4K3 w - -");
    const Move king_move = find_move("e1f1");
    ASSERT_NE(king_move, 0);
    history_mark(king_move & 0xFFF);
    const int base = game_position.move_top;
    gen_moves(game_position, 0);
    history_unmark(king_move & 0xFFF);
    sort_entries(game_position, base);
    EXPECT_EQ(game_position.move_stack[game_position.move_top - 1].move, king_move);
    EXPECT_GE(game_position.move_stack[game_position.move_top - 1].key, 0xC000);
    game_position.move_top = base;
}

TEST(NodeKey, LogarithmicFallingCode) {
    struct Case {
        uint32_t count;
        uint16_t key;
    };
    // clang-format off
    for (const Case c : {Case{0, 65535}, Case{1, 65534}, Case{2047, 63488}, Case{2048, 62463},
                         Case{4095, 61440}, Case{4096, 60415}, Case{1000000, 45150},
                         Case{0xFFFFFFFFu, 20480}}) {
        // clang-format on
        EXPECT_EQ(node_key(c.count), c.key) << "count " << c.count;
    }
}

// ---------------------------------------------------------------- quiescence

TEST(Quiesce, StandPatAtOrAboveBetaReturnsAtOnce) {
    // The rook could take the queen, but the static score already reaches beta.
    prepare("4k3/8/8/3q4/8/8/3R4/4K3 w - -");
    const int stand = static_eval(game_position);
    classic.node_count = 0;
    EXPECT_EQ(quiesce(game_position, stand - 100, stand), stand);
    EXPECT_EQ(classic.node_count, 1);

    classic.node_count = 0;
    const int searched = quiesce(game_position, -SCORE_INFINITY, SCORE_INFINITY);
    EXPECT_GT(classic.node_count, 1);
    EXPECT_GT(searched, stand + 500);
}

TEST(Quiesce, QuietPositionReturnsItsStaticScore) {
    prepare("4k3/8/8/8/8/8/4P3/4K3 w - -");
    const int stand = static_eval(game_position);
    // clang-format off
    for (auto [alpha, beta] : {std::pair{-SCORE_INFINITY, SCORE_INFINITY}, {stand + 10, stand + 20},
                               {stand - 20, stand + 1}, {stand - 1, stand}}) {
        // clang-format on
        classic.node_count = 0;
        EXPECT_EQ(quiesce(game_position, alpha, beta), stand)
            << "window " << alpha << " " << beta;  // fail-soft
        EXPECT_EQ(classic.node_count, 1);
    }
}

TEST(Quiesce, ExchangeTestPicksTheCaptures) {
    struct Case {
        const char* fen;
        bool tried;
    };
    for (const Case c : {
             Case{"4k3/8/2p5/3p4/8/8/3Q4/4K3 w - -", false},  // queen takes a defended pawn
             Case{"4k3/8/8/3p4/8/8/3Q4/4K3 w - -", true},     // the same pawn undefended
             Case{"4k3/8/2p5/3r4/8/8/3R4/4K3 w - -", true},   // rook takes a defended rook
             Case{"4k3/8/8/8/8/8/3p4/4K3 w - -", true},       // the king takes a pawn
             Case{"4k3/8/8/8/8/8/8/4K3 w - -", false},
         }) {
        prepare(c.fen);
        const int stand = static_eval(game_position);
        classic.node_count = 0;
        const int v = quiesce(game_position, -SCORE_INFINITY, SCORE_INFINITY);
        EXPECT_EQ(classic.node_count > 1, c.tried) << c.fen;
        EXPECT_GE(v, stand) << c.fen;
        if (!c.tried) {
            EXPECT_EQ(v, stand) << c.fen;
        }
    }
}

TEST(Quiesce, SideInCheckMayStandPat) {
    prepare("4k3/8/8/8/7b/8/8/Q3K3 w - -");  // the bishop checks, the queen is worth more
    ASSERT_TRUE(in_check(game_position));
    const int stand = static_eval(game_position);
    ASSERT_GT(stand, 300);
    classic.node_count = 0;
    EXPECT_EQ(quiesce(game_position, -SCORE_INFINITY, 0), stand);
    EXPECT_EQ(classic.node_count, 1);
}

TEST(Quiesce, RestoresThePosition) {
    prepare(KIWIPETE);
    play({"d5e6", "a6e2"});
    prepare_pst(game_position);
    game_position.move_top = 40;  // as if called above an interior node's moves
    const GameState before = game_state();
    const int stand = static_eval(game_position);
    classic.node_count = 0;
    const int v = quiesce(game_position, -SCORE_INFINITY, SCORE_INFINITY);
    EXPECT_GT(classic.node_count, 10);
    EXPECT_GE(v, stand);
    EXPECT_EQ(game_state(), before);
    game_position.move_top = 0;
}

// ---------------------------------------------------------------- alpha-beta

TEST(AlphaBeta, MateAndStalemate) {
    for (int depth : {1, 3}) {
        prepare(MATED);
        EXPECT_EQ(ab_search(game_position, depth, -SCORE_INFINITY, SCORE_INFINITY), -MATE_SCORE);
        // No move: counter 0 is rewarded and move 0 stored as the exact result.
        EXPECT_EQ(history[0], depth * depth);
        const uint32_t h = position_hash(game_position);
        const TTEntry& e = classic.tt_table[tt_slot(h)];
        EXPECT_EQ(e.lock, h & 0xFFFF);
        EXPECT_EQ(e.move, 0);
        EXPECT_EQ(e.score, -MATE_SCORE);
        EXPECT_EQ(e.bound, 0);

        prepare(STALEMATED);
        EXPECT_EQ(ab_search(game_position, depth, -SCORE_INFINITY, SCORE_INFINITY), 0);
    }
}

TEST(AlphaBeta, ThirdOccurrenceIsADraw) {
    struct Case {
        std::vector<int> plies;  // where the position's hash already stands
        int last_irreversible;
        bool draw;
    };
    // clang-format off
    const Case cases[] = {
        {{6, 2}, 0, true},   // ply - 4 and ply - 8
        {{6, 4}, 0, true},   // ply - 4 and ply - 6
        {{6}, 0, false},     // one earlier occurrence
        {{2}, 0, false},
        {{8, 6}, 0, false},  // ply - 2 is never looked at
        {{6, 2}, 4, false},  // a capture or pawn move at ply 4 hides ply 2
    };
    // clang-format on
    for (const Case& c : cases) {
        prepare("4k3/8/8/8/8/8/8/Q3K3 w - -");
        game_position.ply = 10;
        game_position.board[CELL_LAST_IRREVERSIBLE] = uint8_t(c.last_irreversible);
        reset_stacks(game_position);
        for (int i = 0; i < 10; i++) game_position.hash_history[i] = 0;
        const uint32_t h = position_hash(game_position);
        for (int i : c.plies) game_position.hash_history[i] = h;
        classic.node_count = 0;
        const int v = ab_search(game_position, 2, -SCORE_INFINITY, SCORE_INFINITY);
        if (c.draw) {
            EXPECT_EQ(v, 0);
            EXPECT_EQ(classic.node_count, 1);
        } else {
            EXPECT_GT(v, 500);
            EXPECT_GT(classic.node_count, 1);
        }
    }
}

// Typed moves record the positions they reach, so the search sees a repetition of the game.
TEST(AlphaBeta, TypedMovesCountTowardsARepetition) {
    prepare("4k3/8/8/8/8/8/8/Q3K3 w - -");
    const char* const shuffle[] = {"Kd1", "Kd8", "Ke1", "Ke8"};
    for (int i = 0; i < 8; i++) {
        ASSERT_EQ(run(shuffle[i % 4]), "");
        classic.node_count = 0;
        const int v = ab_search(game_position, 2, -SCORE_INFINITY, SCORE_INFINITY);
        if (i == 7) {  // the third time with white to move
            EXPECT_EQ(v, 0);
            EXPECT_EQ(classic.node_count, 1);
        } else if (i % 4 == 3) {
            EXPECT_GT(v, 500) << "ply " << game_position.ply;
        }
    }
    // Taken back and typed again, the move records its position afresh.
    run("undo");
    ASSERT_EQ(run("Ke8"), "");
    classic.node_count = 0;
    EXPECT_EQ(ab_search(game_position, 2, -SCORE_INFINITY, SCORE_INFINITY), 0);
    EXPECT_EQ(classic.node_count, 1);
}

// white and black forget the moves: the positions before them no longer count, those after do.
TEST(AlphaBeta, WhiteAndBlackStartTheRepetitionCountAfresh) {
    struct Case {
        const char* command;
        int sign;                // of the score for the side to move afterwards
        const char* shuffle[4];  // from the side to move afterwards
    };
    for (const Case& c : {Case{"white", 1, {"Kd1", "Kd8", "Ke1", "Ke8"}},
                          Case{"black", -1, {"Kd8", "Kd1", "Ke8", "Ke1"}}}) {
        SCOPED_TRACE(c.command);
        prepare("4k3/8/8/8/8/8/8/Q3K3 w - -");
        const char* const before[] = {"Kd1", "Kd8", "Ke1", "Ke8"};
        for (int i = 0; i < 8; i++) ASSERT_EQ(run(before[i % 4]), "");
        ASSERT_EQ(game_position.ply, 8);
        classic.node_count = 0;
        ASSERT_EQ(ab_search(game_position, 2, -SCORE_INFINITY, SCORE_INFINITY),
                  0);  // a third occurrence here
        run(c.command);
        run("force");
        classic.node_count = 0;
        EXPECT_GT(c.sign * ab_search(game_position, 2, -SCORE_INFINITY, SCORE_INFINITY), 500);
        EXPECT_GT(classic.node_count, 1);
        for (int i = 0; i < 8; i++) {
            ASSERT_EQ(run(c.shuffle[i % 4]), "");
            classic.node_count = 0;
            const int v = ab_search(game_position, 2, -SCORE_INFINITY, SCORE_INFINITY);
            if (i == 7) {
                EXPECT_EQ(v, 0);
                EXPECT_EQ(classic.node_count, 1);
            } else if (i == 3) {
                EXPECT_GT(c.sign * v, 500);
            }
        }
    }
}

TEST(AlphaBeta, CheckExtendsTheLastPly) {
    // In check at depth 1 every reply is searched by ab_search at depth 1, which stores it.
    prepare("4k3/8/8/4r3/8/8/8/R3K3 w - -");
    ASSERT_TRUE(in_check(game_position));
    tt_clear();
    ab_search(game_position, 1, -SCORE_INFINITY, SCORE_INFINITY);
    const std::vector<std::string> replies = legal_moves_coord();
    ASSERT_EQ(replies.size(), 4u);
    for (const std::string& r : replies) {
        const Move m = find_move(r);
        apply_move(game_position, m);
        const uint32_t h = position_hash(game_position);
        EXPECT_EQ(classic.tt_table[tt_slot(h)].lock, h & 0xFFFF) << r;
        EXPECT_EQ(classic.tt_table[tt_slot(h)].depth, 1) << r;
        retract_move(game_position);
    }

    // Not in check: the replies go to the quiescence search, which stores nothing.
    prepare("4k3/8/8/8/3r4/8/8/R3K3 w - -");
    ASSERT_FALSE(in_check(game_position));
    tt_clear();
    ab_search(game_position, 1, -SCORE_INFINITY, SCORE_INFINITY);
    int stored = 0;
    for (const TTEntry& e : classic.tt_table) stored += e.depth != 0;
    EXPECT_EQ(stored, 1);
}

TEST(AlphaBeta, DeepEnoughEntryCutsBeforeGenerating) {
    prepare(START_FEN);
    tt_clear();
    const uint32_t h = position_hash(game_position);
    tt_store(h, 5, 123, 0x0334, -SCORE_INFINITY, SCORE_INFINITY);
    const TTEntry stored = classic.tt_table[tt_slot(h)];
    classic.pv_top = 3;
    classic.node_count = 0;
    EXPECT_EQ(ab_search(game_position, 3, -SCORE_INFINITY, SCORE_INFINITY), 123);
    EXPECT_EQ(classic.node_count, 1);
    EXPECT_EQ(classic.pv_top, 0);  // emptied by the wide window, nothing pushed
    EXPECT_EQ(memcmp(&classic.tt_table[tt_slot(h)], &stored, sizeof stored), 0);
    for (uint16_t counter : history) ASSERT_EQ(counter, 0);
}

TEST(AlphaBeta, FailLowStoresUpperBoundAndRewardsTheBestTried) {
    prepare("4k3/8/8/8/8/8/4P3/4K3 w - -");
    tt_clear();
    classic.pv_stack[0] = 111;
    classic.pv_stack[1] = 222;
    classic.pv_top = 2;
    const int v =
        ab_search(game_position, 1, 5000, 5001);  // null window far above the position's worth
    EXPECT_LT(v, 5000);
    EXPECT_EQ(classic.pv_top, 2);  // a null window neither empties nor pushes
    EXPECT_EQ(classic.pv_stack[1], 222);

    const uint32_t h = position_hash(game_position);
    const TTEntry& e = classic.tt_table[tt_slot(h)];
    EXPECT_EQ(e.bound, -1);
    EXPECT_EQ(e.score, v);
    ASSERT_NE(e.move, 0);
    int rewarded = 0;
    for (int i = 0; i < 4096; i++) {
        if (history[i] != 0) {
            rewarded++;
            EXPECT_EQ(i, e.move & 0xFFF);
            EXPECT_EQ(history[i], 1);
        }
    }
    EXPECT_EQ(rewarded, 1);

    // A wide window starts a new line and pushes its best move.
    ab_search(game_position, 1, -SCORE_INFINITY, SCORE_INFINITY);
    ASSERT_EQ(classic.pv_top, 1);
    EXPECT_EQ(classic.pv_stack[0], classic.tt_table[tt_slot(h)].move);
}

TEST(AlphaBeta, RestoresThePosition) {
    prepare(KIWIPETE);
    play({"e2a6", "b4c3"});
    prepare_pst(game_position);
    game_position.move_top = 25;
    const GameState before = game_state();
    for (auto [alpha, beta] :
         {std::pair{-SCORE_INFINITY, SCORE_INFINITY}, {-20, -19}, {300, 400}}) {
        ab_search(game_position, 3, alpha, beta);
        EXPECT_EQ(game_state(), before);
    }
    game_position.move_top = 0;
}

// ---------------------------------------------------------------- root search

TEST(Think, MateInOneScores30000FromDepth2) {
    prepare(MATE_IN_ONE);
    tt_clear();
    Move m = 0;
    const std::vector<Line> lines = thinking_lines(capture([&] { m = think_to(3); }));
    EXPECT_EQ(coord(m), "h1h8");
    EXPECT_EQ(classic.last_score, 30000);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].score, 30000);
    EXPECT_EQ(lines[2].score, 30000);
}

TEST(Think, MateInTwoScoresOnePointLess) {
    prepare("k7/8/2K5/8/8/8/8/7R w - -");
    tt_clear();
    const std::string out = capture([] { think_to(5); });
    EXPECT_EQ(classic.last_score, 29999) << out;
}

TEST(Think, ForcedMovePrintsNothing) {
    prepare("k7/8/1K6/8/8/8/8/7R b - -");  // Kb8 is the only move
    tt_clear();
    Move m = 0;
    EXPECT_EQ(capture([&] { m = think_to(5); }), "");
    EXPECT_EQ(coord(m), "a8b8");
    EXPECT_NE(classic.last_score, INT_MIN);
    EXPECT_LT(classic.last_score, 0);
    EXPECT_EQ(game_position.move_top, 0);
}

TEST(Think, NoLegalMove) {
    for (const char* fen : {MATED, STALEMATED}) {
        prepare(fen);
        tt_clear();
        Move m = -1;
        EXPECT_EQ(capture([&] { m = think_to(4); }), "") << fen;
        EXPECT_EQ(m, 0);
        EXPECT_EQ(classic.last_score, INT_MIN);
        EXPECT_EQ(game_position.move_top, 0);
    }
}

TEST(Think, DepthBelowOneReturnsAtOnce) {
    for (int depth : {0, -5}) {
        prepare(START_FEN);
        classic.last_score = 77;
        Move m = -1;
        EXPECT_EQ(capture([&] { m = think_to(depth); }), "");
        EXPECT_EQ(m, 0);
        EXPECT_EQ(classic.last_score, 0);
        EXPECT_EQ(game_position.move_top, 0);
    }
}

TEST(Think, DeadlinePassedPrintsOneGroupWithoutMoves) {
    prepare(START_FEN);
    tt_clear();
    game.limits.soft_ms = 0;
    Move m = 0;
    const std::string out = capture([&] { m = think_to(4); });
    const std::vector<Line> groups = number_groups(out);
    ASSERT_EQ(groups.size(), 1u) << out;
    EXPECT_EQ(groups[0].depth, 1);
    EXPECT_NE(m, 0);
    EXPECT_EQ(groups[0].score, classic.last_score);
    EXPECT_EQ(game_position.move_top, 0);
}

TEST(Think, PostLinesCarryTheVariation) {
    prepare(KIWIPETE);
    tt_clear();
    const std::string out = capture([] { think_to(4); });
    const std::vector<Line> lines = thinking_lines(out);
    ASSERT_EQ(lines.size(), 4u) << out;
    for (size_t i = 0; i < lines.size(); i++) {
        EXPECT_EQ(lines[i].depth, int(i) + 1);
        if (i > 0) {
            EXPECT_GT(lines[i].nodes, lines[i - 1].nodes);
        }
    }
    EXPECT_EQ(lines.back().score, classic.last_score);
    EXPECT_EQ(lines.back().nodes, classic.node_count);
}

TEST(Think, NopostPutsEveryGroupOnOneLine) {
    prepare(KIWIPETE);
    tt_clear();
    session.post_enabled = 0;
    const std::string out = capture([] { think_to(3); });
    const std::vector<Line> groups = number_groups(out);
    ASSERT_EQ(groups.size(), 3u) << out;
    for (size_t i = 0; i < 3; i++) EXPECT_EQ(groups[i].depth, int(i + 1));
    EXPECT_EQ(groups.back().score, classic.last_score);
}

TEST(Think, LeavesTheGameAsItFoundIt) {
    prepare(START_FEN);
    play({"e2e4", "e7e5", "g1f3"});
    const GameState before = game_state();
    tt_clear();
    const std::string out = capture([] { think_to(5); });
    EXPECT_FALSE(thinking_lines(out).empty());
    EXPECT_EQ(game_state(), before);
    EXPECT_EQ(game_position.move_top, 0);
}

TEST(Think, IllegalRootMoveIsNeverChosen) {
    prepare("4r1k1/8/8/8/8/8/4N3/4K3 w - -");  // the knight is pinned
    tt_clear();
    Move m = 0;
    const std::vector<Line> lines = thinking_lines(capture([&] { m = think_to(4); }));
    EXPECT_EQ(move_from(m), 32);  // a king move
    for (const Line& l : lines) EXPECT_NE(l.moves.substr(0, 2), "e2") << l.moves;
}

TEST(Think, EveryPrintedMoveIsLegalWhereItStands) {
    // The principal-variation stack keeps moves of inferior lines; the printed line stops before
    // the first move that is not legal where it would be played. A seed stands for the clock at
    // new (the evaluation's small random term): these three printed the illegal c2b3 at depth 4.
    // clang-format off
    const struct Case {
        const char* fen;
        bool knightmate;
        std::vector<std::string> moves;
        int32_t seed;  // 0: a freshly started engine, no new
        int depth;
    } cases[] = {
        {START_FEN, false, {}, 0, 6},  // printed g7h6 after d2d4 g8f6 e2e3 at depth 5
        {START_FEN, false, {"e2e4", "d7d5", "e4d5", "d8d5", "g1f3"}, 1797000160, 4},
        {START_FEN, false, {"e2e4", "d7d5", "e4d5", "d8d5", "g1f3"}, 1797000172, 4},
        {START_FEN, false, {"e2e4", "d7d5", "e4d5", "d8d5", "g1f3"}, 1797000192, 4},
        {KIWIPETE, false, {}, 0, 5},
        {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", false, {}, 0, 5},
        {"8/P5k1/8/8/8/8/6Kp/8 w - -", false, {}, 0, 8},  // promotions on both sides
        {"4k3/8/8/8/8/8/4P3/4K3 w - -", false, {}, 0, 10},
        {START_FEN, true, {}, 0, 6},
        {START_FEN, true, {"e2e4", "e7e5", "d2d4"}, 1797000172, 5},
        {"r1bqkb1r/pp1p1ppp/2p1p3/8/3PP3/2P5/PP3PPP/R1BQKB1R w KQkq -", true, {}, 0, 5},
        {"4k3/1P6/8/8/8/8/6p1/4K3 b - -", true, {}, 0, 7},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + (c.knightmate ? " knightmate" : "") + " seed " +
                     std::to_string(c.seed) + " depth " + std::to_string(c.depth));
        ASSERT_TRUE(setup(c.fen, c.knightmate));
        if (c.seed != 0) {
            capture([] { dispatch_line("new"); });
            session.computer_plays[1] = 0;
            random_state = c.seed;
        }
        play(c.moves);
        const std::string out = capture([&] { think_to(c.depth); });
        const std::vector<Line> lines = thinking_lines(out);
        EXPECT_EQ(int(lines.size()), c.depth) << out;
        for (const Line& line : lines) {
            int played = 0;
            for (size_t at = 0; at < line.moves.size(); at = line.moves.find(' ', at) + 1) {
                const std::string text = line.moves.substr(at, line.moves.find(' ', at) - at);
                const Move m = find_move(text);
                EXPECT_NE(m, 0) << text << " in: " << line.depth << " " << line.score << " "
                                << line.nodes << " " << line.moves;
                if (m == 0) break;
                apply_move(game_position, m);
                played++;
            }
            while (played-- > 0) retract_move(game_position);
        }
        if (c.seed == 0 && c.depth == 6 && !c.knightmate && c.moves.empty() &&
            std::string(c.fen) == START_FEN) {
            ASSERT_GE(lines.size(), 5u);
            const Line& fifth = lines[4];
            EXPECT_EQ(std::to_string(fifth.depth) + " " + std::to_string(fifth.score) + " " +
                          std::to_string(fifth.nodes) + " " + fifth.moves,
                      "5 37 20600 d2d4 g8f6 e2e3 ");
        }
    }
}

TEST(Think, SameSearchGivesTheSameLines) {
    prepare(KIWIPETE);
    tt_clear();
    const std::string first = capture([] { think_to(4); });
    // Something else in between: a listing and another search.
    capture([] { list_moves("ls"); });
    prepare("8/8/8/4k3/8/8/4P3/4K3 w - -");
    capture([] { think_to(5); });

    ASSERT_TRUE(board_from_fen(game_position, KIWIPETE));
    tt_clear();
    const std::string second = capture([] { think_to(4); });
    EXPECT_FALSE(thinking_lines(first).empty());
    EXPECT_EQ(without_times(first), without_times(second));
}

TEST(Think, SameComputerMoveTwiceInTheBinary) {
    const std::string out = run_engine("sd 4\ngo\nundo\nls\ngo\nquit\n");
    std::string text = out;
    for (size_t p; (p = text.find(PROMPT)) != std::string::npos;) text.erase(p, PROMPT.size());
    std::vector<std::string> searches(1);
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        Line l;
        if (line.rfind("move ", 0) == 0) {
            searches.emplace_back();
        } else if (parse_line(line, l)) {
            searches.back() += without_times(line);
        }
    }
    ASSERT_EQ(searches.size(), 3u) << out;
    EXPECT_EQ(std::count(searches[0].begin(), searches[0].end(), '\n'), 4) << out;
    EXPECT_EQ(searches[0], searches[1]) << out;
}

// ---------------------------------------------------------------- commands

TEST(SearchCommands, SdClampsAndReports) {
    // One after another from the default: a line without a number keeps the depth before it.
    reset_engine();
    struct Case {
        const char* line;
        int depth;
    };
    // clang-format off
    for (const Case c : {Case{"sd", 4},     Case{"sd abc", 4}, Case{"sd 0", 1},   Case{"sd -3", 1},
                         Case{"sd 9", 8},   Case{"sd 100", 8}, Case{"sd 8", 8},   Case{"sd 1", 1},
                         Case{"sd 5", 5},   Case{"sd x7", 5},  Case{"sd abc", 5}, Case{"sd", 5},
                         Case{"sd   7", 7}, Case{"sd 2", 2}}) {
        // clang-format on
        EXPECT_EQ(run(c.line), "maximum search depth is " + std::to_string(c.depth) + " plies\n")
            << c.line;
        EXPECT_EQ(game.limits.depth, c.depth) << c.line;
    }
}

TEST(SearchCommands, TestSearchesToItsOwnDepthWithoutPlaying) {
    struct Case {
        const char* line;
        int depth;  // of the last line, 0 for no search
    };
    for (const Case c : {Case{"test 10", 10},  // not clamped to 8
                         Case{"test", 2}, Case{"test x", 2}, Case{"test 0", 0}}) {
        SCOPED_TRACE(c.line);
        prepare(LOCKED);
        run("sd 2");
        classic.last_score = 77;
        const GameState before = game_state();
        const std::string out = run(c.line);
        const std::vector<Line> lines = thinking_lines(out);
        ASSERT_EQ(lines.size(), size_t(c.depth)) << out;
        if (c.depth > 0) {
            EXPECT_EQ(lines.front().depth, 1);
            EXPECT_EQ(lines.back().depth, c.depth);
            EXPECT_EQ(classic.last_score, lines.back().score);
        } else {
            EXPECT_EQ(classic.last_score, 0);
        }
        EXPECT_EQ(game.limits.depth, 2);
        EXPECT_EQ(game_state(), before);
        EXPECT_EQ(session.computer_plays[0] | session.computer_plays[1], 0);
    }
}

TEST(SearchCommands, TestKeepsTheTablesOfTheSearchBefore) {
    prepare(KIWIPETE);
    tt_clear();
    const std::string fresh = capture([] { cmd_test("test 3"); });
    const std::string again = capture([] { cmd_test("test 3"); });
    // The second search reuses the table the first one left.
    EXPECT_EQ(thinking_lines(fresh).size(), 3u);
    EXPECT_EQ(thinking_lines(again).size(), 3u);
    EXPECT_NE(without_times(fresh), without_times(again));
    tt_clear();
    EXPECT_EQ(without_times(capture([] { cmd_test("test 3"); })), without_times(fresh));
}

// ---------------------------------------------------------------- capacity

TEST(Capacity, DepthThirtyTwoInALockedEndgame) {
    prepare(LOCKED);
    const GameState before = game_state();
    tt_clear();
    Move m = 0;
    const std::vector<Line> lines = thinking_lines(capture([&] { m = think_to(32); }));
    ASSERT_EQ(lines.size(), 32u);
    EXPECT_NE(m, 0);
    EXPECT_EQ(game_state(), before);
}

TEST(Capacity, LongCheckingSequences) {
    prepare(QUEEN_CHECKS);
    const GameState before = game_state();
    clear_history_above(game_position.ply);
    tt_clear();
    Move m = 0;
    const std::vector<Line> lines = thinking_lines(capture([&] { m = think_to(7); }));
    EXPECT_EQ(lines.size(), 7u);
    EXPECT_NE(m, 0);
    // Checks keep the depth, so lines run well past the nominal seven plies.
    EXPECT_GT(deepest_recorded_ply(0), 10);
    EXPECT_EQ(game_state(), before);
}

TEST(Capacity, SearchesNearTheEndOfTheGame) {
    for (int root : {998, 1000, 1080}) {
        prepare(QUEEN_CHECKS);
        game_position.ply = root;
        game_position.board[CELL_LAST_IRREVERSIBLE] = uint8_t(root - 20);
        clear_history_above(-1);
        reset_stacks(game_position);
        const GameState before = game_state();
        tt_clear();
        Move m = 0;
        const std::string out = capture([&] { m = think_to(6); });
        EXPECT_EQ(thinking_lines(out).size(), 6u) << "ply " << root;
        EXPECT_NE(m, 0);
        EXPECT_EQ(game_state(), before) << "ply " << root;
        EXPECT_LT(deepest_recorded_ply(root), SEARCH_PLY_LIMIT) << "ply " << root;
        if (root == 1080) {
            EXPECT_EQ(deepest_recorded_ply(root), SEARCH_PLY_LIMIT - 1);
        }
    }
}

TEST(Capacity, NodeWithoutRoomIsAStaticLeaf) {
    // At the ply limit, and when the move stack lacks room for one more position's moves.
    for (int which = 0; which < 2; which++) {
        prepare("4k3/8/8/3q4/8/8/3R4/4K3 w - -");
        if (which == 0) {
            game_position.ply = SEARCH_PLY_LIMIT;
        } else {
            game_position.move_top = MOVE_STACK_SIZE - MAX_POSITION_MOVES + 1;
        }
        const int top = game_position.move_top;
        const int stand = static_eval(game_position);
        classic.node_count = 0;
        EXPECT_EQ(ab_search(game_position, 3, -SCORE_INFINITY, SCORE_INFINITY), stand);
        EXPECT_EQ(quiesce(game_position, -SCORE_INFINITY, SCORE_INFINITY), stand);
        EXPECT_EQ(classic.node_count, 2);
        EXPECT_EQ(game_position.move_top, top);
        game_position.move_top = 0;
    }
    // One entry less is enough room: the node searches.
    prepare("4k3/8/8/3q4/8/8/3R4/4K3 w - -");
    game_position.move_top = MOVE_STACK_SIZE - MAX_POSITION_MOVES;
    classic.node_count = 0;
    ab_search(game_position, 1, -SCORE_INFINITY, SCORE_INFINITY);
    EXPECT_GT(classic.node_count, 1);
    game_position.move_top = 0;
}

TEST(Capacity, AbsurdMaterialDoesNotReSearchForEver) {
    struct Case {
        const char* fen;
        bool white_wins;
    };
    for (const Case c : {
             // 39 white queens; the black king hides behind its own pieces.
             Case{"kb6/pp6/8/QQQQQQQQ/QQQQQQQQ/QQQQQQQQ/QQQQQQQQ/QQQQQQQK w - -", true},
             // 39 black queens; white to move can only shuffle behind its pawns.
             Case{"qqqqqqqk/qqqqqqqq/qqqqqqqq/qqqqqqqq/qqqqqqqq/8/PP6/KB6 w - -", false},
         }) {
        prepare(c.fen);
        ASSERT_FALSE(legal_moves_coord().empty()) << c.fen;
        const GameState before = game_state();
        tt_clear();
        Move m = 0;
        const std::vector<Line> lines = thinking_lines(capture([&] { m = think_to(3); }));
        EXPECT_NE(m, 0) << c.fen;
        ASSERT_EQ(lines.size(), 3u) << c.fen;
        // The first iteration's full-window scores lie beyond the window; deeper ones see mate.
        if (c.white_wins) {
            EXPECT_GE(lines[0].score, SCORE_INFINITY) << c.fen;
            EXPECT_EQ(classic.last_score, MATE_SCORE) << c.fen;
        } else {
            EXPECT_LE(lines[0].score, -SCORE_INFINITY) << c.fen;
            EXPECT_EQ(classic.last_score, -MATE_SCORE) << c.fen;
        }
        EXPECT_EQ(game_state(), before);
    }
}
