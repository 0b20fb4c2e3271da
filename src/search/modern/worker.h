// Tarvok chess engine.
// The modern search's worker: what one search thread owns (its search stack with the keys and
// the principal variations along it, its histories, its node count and seldepth, the net's
// accumulators and the root moves), and what the workers share (the limits and the clock of the
// running search, and what the table's entries were made with). The search's steps are the
// worker's members, in a file each: the root with aspiration and MultiPV and the deepening loop
// (root.cpp), the main search (search.cpp), quiescence (qsearch.cpp), the moves' order
// (ordering.cpp), the histories' rules (history.cpp), the path's keys, repetitions and draws
// (path.cpp), and the time rules (time.cpp).
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>

#include "eval/eval.h"
#include "movegen/attack_map.h"
#include "movegen/bitboards.h"
#include "nnue/accumulator.h"
#include "position/board.h"
#include "position/make_move.h"
#include "position/stacks.h"
#include "search/clock.h"
#include "search/modern.h"
#include "search/modern/history.h"
#include "search/modern/keys.h"
#include "search/modern_tt.h"
#include "search/search.h"
#include "search/see.h"

namespace modern {

constexpr int MAX_PLY = 120;  // plies from the root
constexpr int NO_EVAL = -SCORE_INFINITY - 1;
constexpr Move NULL_MOVE = -1;

struct Frame {
    Move move;        // the move being searched from this node; NULL_MOVE for a passed turn
    int piece;        // the piece that made it
    int eval;         // static evaluation; NO_EVAL in check
    Move killers[2];  // quiet moves that cut off at this distance from the root
    int16_t (*continuation)[64];  // continuation history after move; nullptr when none
};

// The search stack by distance from the root; frames[-4 .. -1] stand before the root.
struct FrameStack {
    Frame cells[MAX_PLY + 8];
    Frame& operator[](int p) { return cells[p + 4]; }
};

struct RootMove {
    Move move;
    int score;
    int previous_score;
    int seldepth;
    int pv_length;
    Move pv[MAX_PLY + 2];
};

// Late-move reductions by depth and move number, both below 64: constant, made at compile time.
struct Reductions {
    int table[64][64];
    constexpr Reductions();
    const int* operator[](int depth) const { return table[depth]; }
};
extern const Reductions reductions;

class Worker;

// A count that its one thread writes and others read while it runs: relaxed loads and stores,
// never a locked increment.
class RelaxedCounter {
public:
    RelaxedCounter& operator++() {
        value_.store(value_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        return *this;
    }
    RelaxedCounter& operator=(uint64_t v) {
        value_.store(v, std::memory_order_relaxed);
        return *this;
    }
    operator uint64_t() const { return value_.load(std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> value_{0};
};

// What every worker of a search reads: the limits (a ponder hit turns them into a clock's; only
// the main thread reads them while the search runs, the helpers have their own copy), the clock,
// the stop flag and the workers themselves, for their nodes. The table is modern_tt's.
struct Shared {
    ModernLimits limits;
    // Set by the main thread alone, when it ends the search; every worker then unwinds.
    std::atomic<bool> stop{false};
    Worker* const* workers = nullptr;  // workers[0] is the main thread's
    int worker_count = 0;
    uint64_t total_nodes() const;
    int64_t start = 0;      // now_ms() when the search began
    int64_t time_base = 0;  // now_ms() from which the soft limit counts
    int64_t hard_at = 0;    // now_ms() at which the search is abandoned; 0 = never
    uint64_t table_evaluation =
        0;                     // which evaluation the table's entries hold: 0 classic, or a net
    uint64_t last_tables = 0;  // the signature of the square tables of the last search

    // time.cpp
    // soft_limit_passed: no further iteration is worth starting: the soft limit, scaled by how
    // many iterations the best move has held (stable) and whether the score has just dropped,
    // has passed. Never without a soft limit, nor in an infinite search.
    bool soft_limit_passed(int stable, bool score_dropped) const;
    // ponder_hit: the running search, begun as infinite, now keeps the time limits of timed,
    // counted from now.
    void ponder_hit(const ModernLimits& timed);
};

// The order of the moves at a node: the table's move, the good captures and promotions, the
// killers and the counter move, the quiet moves by history, the bad captures and the
// underpromotions.
constexpr int32_t TT_MOVE_SCORE = 1 << 30;
constexpr int32_t GOOD_CAPTURE_SCORE = 1 << 28;
constexpr int32_t KILLER_SCORE = 1 << 27;
constexpr int32_t BAD_CAPTURE_SCORE = -(1 << 28);

// A main-search node's moves in stages, each generated when the one before has run out: the
// table's move, the captures and promotions (good ones by the exchange test first, the rest set
// aside), the killers and the counter move, the quiet moves by history, then the captures and
// promotions set aside. A move comes once; a table move, killer or counter move only when the
// generator would list it here.
struct MovePicker {
    enum Stage : uint8_t {
        TABLE,
        GEN_NOISY,
        GOOD_NOISY,
        KILLER_1,
        KILLER_2,
        COUNTER,
        GEN_QUIETS,
        QUIETS,
        BAD_NOISY,
        DONE
    };
    Stage stage = TABLE;
    Move table_move = 0;
    Move killers[2] = {0, 0};
    Move counter = 0;
    int p = 0;  // the node's distance from the root
    // What the generator and the pseudo-legality test read of the node's attack maps, which the
    // children's searches rebuild for their own positions: the opponent's attacked squares and
    // the own king's square.
    Bitboard enemy_attacks = 0;
    int king_square = 0;
    int base = 0;     // the node's first entry on the move stack
    int cur = 0;      // the next entry of the running stage
    int end = 0;      // the end of its entries
    int bad_end = 0;  // the noisy moves set aside: base .. bad_end - 1
};

inline bool is_pawn(int piece) { return piece == WHITE_PAWN || piece == BLACK_PAWN; }

inline bool is_capture(Position& pos, Move m) {
    if (pos.board[move_to(m)] != EMPTY) return true;
    return move_is_special(m) && is_pawn(pos.board[move_from(m)]) &&
           square_file(move_from(m)) != square_file(move_to(m));
}

inline bool is_promotion(Position& pos, Move m) {
    const int to = move_to(m);
    return move_is_special(m) && is_pawn(pos.board[move_from(m)]) &&
           (square_rank(to) == 0 || square_rank(to) == 7);
}

inline int captured_value(Position& pos, Move m) {
    const int target = pos.board[move_to(m)];
    return target != EMPTY ? see_value[target] : (is_capture(pos, m) ? see_value[WHITE_PAWN] : 0);
}

// A table score of this bound decides the node for the window alpha .. beta.
inline bool settles(uint8_t bound, int score, int alpha, int beta) {
    return bound == BOUND_EXACT || (bound == BOUND_LOWER && score >= beta) ||
           (bound == BOUND_UPPER && score <= alpha);
}

inline int score_to_table(int s, int p) {
    return s >= MATE_WIN ? s + p : s <= -MATE_WIN ? s - p : s;
}
inline int score_from_table(int s, int p) {
    return s >= MATE_WIN ? s - p : s <= -MATE_WIN ? s + p : s;
}

// What the table knows of a node p plies from the root: its move, its score counted from the
// root, and the bound of that score; entry is a copy of what was found, slot where a store of
// the node writes.
struct TableProbe {
    MttSlot* slot;
    ModernEntry entry;
    bool found = false;
    Move move = 0;
    int score = NO_EVAL;
    uint8_t bound = 0;
};
inline TableProbe probe_table(uint64_t key, int p) {
    TableProbe t;
    t.slot = mtt_probe(key, t.found, t.entry);
    if (t.found) {
        t.move = t.entry.move;
        t.score = score_from_table(t.entry.score, p);
        t.bound = t.entry.age_bound & 3;
    }
    return t;
}

// A node at this distance from the root, or with the move stack this full, has no children.
inline bool stack_full(Position& pos, int p) {
    return p >= MAX_PLY - 1 || pos.move_top + MAX_POSITION_MOVES > MOVE_STACK_SIZE;
}

// Plays m; false (and nothing played) when it is illegal. The caller keys the child.
inline bool play_unkeyed(Position& pos, Move m) {
    apply_move(pos, m);
    if (mover_king_attacked(pos)) {
        retract_move(pos);
        return false;
    }
    return true;
}

// After a move: the side to move is in check.
inline bool opponent_in_check(Position& pos) {
    const Bitboard king = pos.piece_bb[(pos.ply & 1) ? BLACK_KING : WHITE_KING];
    return king != 0 && square_attacked_by(pos, highest_square(king), (pos.ply & 1) ^ 1);
}

// The side to move has a piece that is neither a pawn nor royal: a passed turn then rarely hides
// a zugzwang.
inline bool has_pieces_to_pass(Position& pos) {
    const int offset = (pos.ply & 1) ? BLACK_OFFSET : 0;
    return (pos.piece_bb[WHITE_QUEEN + offset] | pos.piece_bb[WHITE_ROOK + offset] |
            pos.piece_bb[WHITE_BISHOP + offset] | pos.piece_bb[WHITE_KNIGHT + offset]) != 0;
}

// Scores as think reports them: a mate in n moves is MATE_SCORE - (n - 1), being mated in n its
// negation; anything else stays clear of the mate range.
int reported_score(int s);

// A game drawn by rule is drawn, unless the side to move is mated.
int ply_limit_score(Position& pos, int p);

// The earliest ply a repetition of the current position may go back to: the last capture or
// pawn move. The cell keeps the low eight bits of the ply it names.
inline int repetition_bound(Position& pos) {
    const int cell = pos.board[CELL_LAST_IRREVERSIBLE];
    return pos.ply < 256 ? cell : std::max(pos.ply - ((pos.ply - cell) & 255), 0);
}

// Neither side can mate, or only with the other's help: bare kings, a single minor piece, or two
// knights against a bare king. The royal knights of Knightmate have rules of their own.
inline bool insufficient_material(Position& pos) {
    if (knightmate_mode) return false;
    if ((pos.piece_bb[WHITE_PAWN] | pos.piece_bb[BLACK_PAWN] | pos.piece_bb[WHITE_QUEEN] |
         pos.piece_bb[BLACK_QUEEN] | pos.piece_bb[WHITE_ROOK] | pos.piece_bb[BLACK_ROOK]) != 0) {
        return false;
    }
    const int white_knights = std::popcount(pos.piece_bb[WHITE_KNIGHT]);
    const int black_knights = std::popcount(pos.piece_bb[BLACK_KNIGHT]);
    const int white = white_knights + std::popcount(pos.piece_bb[WHITE_BISHOP]);
    const int black = black_knights + std::popcount(pos.piece_bb[BLACK_BISHOP]);
    return (white <= 1 && black <= 1) || (white == 0 && black == 2 && black_knights == 2) ||
           (black == 0 && white == 2 && white_knights == 2);
}

class Worker {
public:
    // index 0: the main thread's worker, which reports, reads input and ends the search; the
    // helpers search the same root with other depths and share what they find through the table.
    // A worker starts with everything empty, as a new game's statistics are.
    Worker(Shared& shared, int index) : shared_(shared), index_(index) {}
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // prepare: the worker's own copy of root and, for a helper, of the shared limits; made by
    // the main thread before the helpers start, so that nothing it does later reaches them.
    void prepare(const Position& root) {
        pos = root;
        if (index_ != 0) own_limits_ = shared_.limits;
    }
    // think: the search of the position prepare gave under the limits, the table made ready
    // for it, evaluated by net (nullptr: the classic evaluation): the root moves, then iterative
    // deepening with aspiration windows and MultiPV, into result.
    void think(const Net* net);
    // check_walk: plays a random line of up to plies moves and passed turns from the position
    // prepare gave, through the worker's own make, keys and accumulators, and compares the keys,
    // the derived state and the net's accumulators (with net) at every node with ones built
    // from scratch, and the position after taking the line back with the root; at every node it
    // also runs the move picker (check_picker); nullptr when all agree, else the first
    // difference.
    const char* check_walk(const Net* net, uint64_t seed, int plies);
    // report: the best lines of the last finished iteration, through the limits' report.
    void report(int depth, int lines);
    uint64_t node_count() const { return nodes; }
    // clear: the histories emptied, and no result kept.
    void clear() {
        histories.clear();
        result.line_count = 0;
    }
    // progress: the running search's iteration, root moves searched in it, and the nodes of
    // every worker.
    SearchProgress progress() const { return {iteration, root_index, shared_.total_nodes()}; }

    Histories histories{};
    SearchResult result{};  // of the latest search; its lines grow as its iterations finish

private:
    Shared& shared_;
    const int index_;
    ModernLimits own_limits_{};  // a helper's copy of the limits
    const ModernLimits& limits() const { return index_ == 0 ? shared_.limits : own_limits_; }
    bool aborted() const { return shared_.stop.load(std::memory_order_relaxed); }

    // The worker's own copy of the root, which its search plays on.
    Position pos{};

    FrameStack frames{};
    // The net's accumulators along the path, by distance from the root, when the net evaluates.
    NnueStack nnue_stack{};
    static_assert(MAX_PLY < NnueStack::PLIES);
    bool use_net = false;

    uint64_t key_path[MAX_PLY + 4] = {};
    // The keys of the game's positions before the root, from keyed_from on, for repetitions.
    uint64_t game_keys[HASH_HISTORY_SIZE] = {};
    int keyed_from = 0;
    // By distance from the root: plies since the last capture or pawn move.
    int halfmoves[MAX_PLY + 4] = {};
    Move pv_table[MAX_PLY + 2][MAX_PLY + 2] = {};
    int pv_length[MAX_PLY + 2] = {};
    int32_t move_score[MOVE_STACK_SIZE] = {};

    RelaxedCounter nodes;
    int seldepth = 0;
    int base_ply = 0;     // ply of the root
    int nmp_min_ply = 0;  // no null move before this distance from the root (verification)

    RootMove root_moves[MAX_POSITION_MOVES] = {};
    int root_count = 0;
    int iteration = 0;   // the running iteration's depth
    int root_index = 0;  // the root move being searched; root_count once the search has finished

    // root.cpp
    int root_search(int alpha, int beta, int depth, int first);
    // search.cpp, qsearch.cpp
    int search(int alpha, int beta, int depth, int p, bool cut_node);
    int qsearch(int alpha, int beta, int p);
    // ordering.cpp
    // score_moves: quiescence's order, on a list generated at base .. top - 1: the table move,
    // the captures and promotions, the killers and counter move, the quiet moves by history,
    // the underpromotions.
    void score_moves(int base, int top, Move table_move, int p);
    // start_picking: a picker for the node p plies from the root, its moves to come from
    // move_top on; next_move: its next move with the order's score (which tells the stage), or
    // 0 when none is left.
    void start_picking(MovePicker& mp, Move table_move, int p);
    Move next_move(MovePicker& mp, int32_t& score);
    // check_picker: the picker at the node p plies from the root, given a table move, killers
    // and a counter move drawn by seed from the node's moves, other codes and none, and with
    // each move it hands out played and the child's maps built, as a search does: nullptr when
    // it hands out every move of the generator's list once and nothing else.
    const char* check_picker(int p, uint64_t seed);
    // noisy_order: the order of a capture or promotion among the others.
    int noisy_order(Move m);

    // Brings the best-scored entry of i .. top - 1 to i.
    void pick(int i, int top) {
        int best = i;
        for (int j = i + 1; j < top; j++) {
            if (move_score[j] > move_score[best]) best = j;
        }
        if (best != i) {
            std::swap(pos.move_stack[i], pos.move_stack[best]);
            std::swap(move_score[i], move_score[best]);
        }
    }
    // history.cpp
    void reward_cutoff(Move m, int piece, int p, int depth, const Move* quiets,
                       const int* quiet_pieces, int quiet_count);
    // path.cpp, and inline below
    bool stopping();
    bool is_repetition(uint64_t key);
    void key_game();
    bool drawn_by_rule(int p);

    // The static evaluation of node p, the current board: the net's, or the classic one (which
    // needs the attack maps of the position).
    int evaluate(int p) { return use_net ? nnue_stack.evaluate(p) : static_eval(pos); }

    // Whether the side to move is in check, with what the node's static evaluation needs: the
    // classic one reads the attack maps, the net none, so that a net's node its static evaluation
    // settles builds no maps (those that go on build the generator's part when they need it).
    bool check_and_prepare_eval() {
        if (use_net) return side_in_check(pos);
        build_attack_sets(pos);
        return in_check(pos);
    }

    // The history score of the quiet move m of piece at the node p plies from the root.
    int quiet_history(Move m, int piece, int p) {
        const int to = move_to(m);
        int s = 2 * histories.butterfly[pos.ply & 1][m & 4095];
        if (frames[p - 1].continuation != nullptr) s += frames[p - 1].continuation[piece][to];
        if (frames[p - 2].continuation != nullptr) s += frames[p - 2].continuation[piece][to];
        return s;
    }

    // Plies since the last capture or pawn move at the node p plies from the root, its parent's
    // counted already: none after such a move (or a passed turn, which also bounds repetitions).
    int count_halfmoves(int p) {
        halfmoves[p] =
            pos.board[CELL_LAST_IRREVERSIBLE] == uint8_t(pos.ply) ? 0 : halfmoves[p - 1] + 1;
        return halfmoves[p];
    }

    // The key of the node after m, just played from the node p plies from the root, whose undo
    // segment starts at marker; child_key is key_before_move's for a move that is not special.
    void key_child(Move m, uint64_t child_key, int marker, int p);

    // Plays m from the node p plies from the root; false (and nothing played) when it is illegal.
    bool play(Move m, int p);

    // The frame of the node p plies from the root records the move m of piece.
    void enter_move(int p, Move m, int piece) {
        frames[p].move = m;
        frames[p].piece = piece;
        frames[p].continuation = histories.continuation[piece * 64 + move_to(m)];
    }
};

// The main thread looks at the input and the limits every 1024 nodes; the helpers only follow
// it. A node budget below that (the weakest playing levels) is kept to the node, or every budget
// under 1024 would search alike.
inline bool Worker::stopping() {
    if (aborted()) return true;
    if (index_ != 0) return false;
    const uint64_t budget = shared_.limits.nodes;
    if ((nodes & 1023) != 0) {
        if (budget == 0 || budget >= 1024 || nodes < budget) return false;
    } else if (shared_.limits.poll != nullptr) {
        shared_.limits.poll();
    }
    if ((budget != 0 && shared_.total_nodes() >= budget) ||
        (shared_.hard_at != 0 && now_ms() >= shared_.hard_at)) {
        search_aborted = 1;
    }
    if (search_aborted) shared_.stop.store(true, std::memory_order_relaxed);
    return aborted();
}

// The game's rules that draw: its ply limit, fifty moves without a capture or pawn move, and
// material that cannot mate; a mate on the board still counts.
inline bool Worker::drawn_by_rule(int p) {
    return pos.ply >= GAME_PLY_LIMIT || count_halfmoves(p) >= 100 || insufficient_material(pos);
}

inline void Worker::key_child(Move m, uint64_t child_key, int marker, int p) {
    key_path[p + 1] = move_is_special(m) ? key_path[p] ^ segment_delta(pos, marker) : child_key;
    if (move_is_special(m)) mtt_prefetch(key_path[p + 1]);
    if (use_net) nnue_stack.push_move(p, marker);
}

inline bool Worker::play(Move m, int p) {
    const uint64_t child_key = move_is_special(m) ? 0 : key_before_move(pos, m, key_path[p]);
    if (child_key != 0) mtt_prefetch(child_key);
    const int marker = pos.undo_top;
    if (!play_unkeyed(pos, m)) return false;
    key_child(m, child_key, marker, p);
    return true;
}

}  // namespace modern
