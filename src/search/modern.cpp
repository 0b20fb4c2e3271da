// Tarvok chess engine.
// The modern search.
#include "search/modern.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "eval/eval.h"
#include "eval/pst.h"
#include "movegen/attack_map.h"
#include "movegen/bitboards.h"
#include "movegen/movegen.h"
#include "nnue/accumulator.h"
#include "position/hash.h"
#include "position/make_move.h"
#include "search/clock.h"
#include "search/modern_tt.h"
#include "search/options.h"
#include "search/search.h"
#include "search/see.h"
#include "search/think.h"

ModernRootLine modern_root_lines[MAX_POSITION_MOVES];
int modern_root_line_count;

namespace {

constexpr int MAX_PLY = 120;                // plies from the root
constexpr int MATE_WIN = MATE_SCORE - 256;  // beyond this a score is a mate
constexpr int NO_EVAL = -SCORE_INFINITY - 1;
constexpr Move NULL_MOVE = -1;

// ---------------------------------------------------------------------------------------------
// 64-bit position keys, kept along the search path from the cells each move's undo segment names.

struct KeyTables {
    uint64_t piece[13][64];
    uint64_t castling[16];
    uint64_t en_passant[64];
    uint64_t white_to_move;
    KeyTables() {
        uint64_t state = 0x9E3779B97F4A7C15ull;
        auto next = [&state] {
            uint64_t z = (state += 0x9E3779B97F4A7C15ull);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            return z ^ (z >> 31);
        };
        for (auto& row : piece)
            for (uint64_t& k : row) k = next();
        for (uint64_t& k : piece[EMPTY]) k = 0;
        for (uint64_t& k : castling) k = next();
        for (uint64_t& k : en_passant) k = next();
        en_passant[0] = 0;
        white_to_move = next();
    }
};
const KeyTables keys;

uint64_t full_key() {
    uint64_t k = (ply & 1) ? 0 : keys.white_to_move;
    for (int s = 0; s < 64; s++) k ^= keys.piece[board[s]][s];
    k ^= keys.castling[board[CELL_CASTLING] & 15] ^ keys.en_passant[board[CELL_EN_PASSANT] & 63];
    return k;
}

// The key change of the segment whose marker is at undo_log[marker]: each cell it names once,
// from its first logged (oldest) value to its value now.
uint64_t segment_delta(int marker) {
    uint64_t d = keys.white_to_move;
    int seen[16], count = 0;
    for (int i = marker + 1; i + 1 < undo_top; i += 2) {
        const int old = undo_log[i], cell = undo_log[i + 1];
        bool repeated = false;
        for (int j = 0; j < count; j++) repeated |= seen[j] == cell;
        if (repeated) continue;
        if (count < 16) seen[count++] = cell;
        if (cell < 64) {
            d ^= keys.piece[old][cell] ^ keys.piece[board[cell]][cell];
        } else if (cell == CELL_CASTLING) {
            d ^= keys.castling[old & 15] ^ keys.castling[board[cell] & 15];
        } else if (cell == CELL_EN_PASSANT) {
            d ^= keys.en_passant[old & 63] ^ keys.en_passant[board[cell] & 63];
        }
    }
    return d;
}

// ---------------------------------------------------------------------------------------------
// Search state.

struct Frame {
    Move move;        // the move being searched from this node; NULL_MOVE for a passed turn
    int piece;        // the piece that made it
    int eval;         // static evaluation; NO_EVAL in check
    Move killers[2];  // quiet moves that cut off at this distance from the root
    int16_t (*continuation)[64];  // continuation history after move; nullptr when none
};

Frame frames_storage[MAX_PLY + 8];
Frame* const frames = frames_storage + 4;  // frames[-4 .. -1] stand before the root
// The net's accumulators along the path, by distance from the root, when the net evaluates.
NnueStack nnue_stack;
static_assert(MAX_PLY < NnueStack::PLIES);
bool use_net;
uint64_t table_evaluation = 0;  // which evaluation the table's entries hold: 0 classic, or a net

uint64_t key_path[MAX_PLY + 4];
// The keys of the game's positions before the root, from keyed_from on, for repetitions.
uint64_t game_keys[HASH_HISTORY_SIZE];
int keyed_from;
// By distance from the root: plies since the last capture or pawn move.
int halfmoves[MAX_PLY + 4];
uint64_t last_tables;  // the signature of the square tables of the last search
Move pv_table[MAX_PLY + 2][MAX_PLY + 2];
int pv_length[MAX_PLY + 2];
int32_t move_score[MOVE_STACK_SIZE];

int16_t butterfly[2][4096];
// What searches found the static evaluation to miss, in 1/256 of a centipawn, by side to move
// and three keys: the pawns, white's other pieces and black's. Their sum corrects it.
constexpr int CORRECTION_SIZE = 16384;
constexpr int CORRECTION_GRAIN = 256;
constexpr int CORRECTION_LIMIT = 64 * CORRECTION_GRAIN;
int32_t correction[2][3][CORRECTION_SIZE];
int16_t continuation_history[13 * 64][13][64];
Move counter_moves[13][64];
int reductions[64][64];

uint64_t nodes;
uint64_t node_cap;
int64_t hard_at;  // now_ms() at which the search is abandoned; 0 = never
int seldepth;
int base_ply;
ModernLimits active;  // the running search's limits; a ponder hit turns them into a clock's
int64_t time_base;    // now_ms() from which the soft limit counts
int nmp_min_ply;

struct RootMove {
    Move move;
    int score;
    int previous_score;
    int seldepth;
    int pv_length;
    Move pv[MAX_PLY + 2];
};
RootMove root_moves[MAX_POSITION_MOVES];
int root_count;

void init_reductions() {
    for (int d = 1; d < 64; d++) {
        for (int m = 1; m < 64; m++)
            reductions[d][m] = int(0.75 + std::log(d) * std::log(m) / 2.25);
    }
}

// The static evaluation of node p, the current board: the net's, or the classic one (which
// needs the attack maps of the position).
inline int evaluate(int p) { return use_net ? nnue_stack.evaluate(p) : static_eval(); }

// Whether the side to move is in check, with what the node's static evaluation needs: the
// classic one reads the attack maps, the net none, so that a net's node its static evaluation
// settles builds no maps (those that go on build the generator's part when they need it).
inline bool check_and_prepare_eval() {
    if (use_net) return side_in_check();
    build_attack_sets();
    return in_check();
}

inline bool is_pawn(int piece) { return piece == WHITE_PAWN || piece == BLACK_PAWN; }

inline bool is_capture(Move m) {
    if (board[move_to(m)] != EMPTY) return true;
    return move_is_special(m) && is_pawn(board[move_from(m)]) &&
           square_file(move_from(m)) != square_file(move_to(m));
}

inline bool is_promotion(Move m) {
    const int to = move_to(m);
    return move_is_special(m) && is_pawn(board[move_from(m)]) &&
           (square_rank(to) == 0 || square_rank(to) == 7);
}

inline int captured_value(Move m) {
    const int target = board[move_to(m)];
    return target != EMPTY ? see_value[target] : (is_capture(m) ? see_value[WHITE_PAWN] : 0);
}

// The side to move has a piece that is neither a pawn nor royal: a passed turn then rarely hides
// a zugzwang.
inline bool has_pieces_to_pass() {
    const int offset = (ply & 1) ? BLACK_OFFSET : 0;
    return (piece_bb[WHITE_QUEEN + offset] | piece_bb[WHITE_ROOK + offset] |
            piece_bb[WHITE_BISHOP + offset] | piece_bb[WHITE_KNIGHT + offset]) != 0;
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

// The limits are looked at every 1024 nodes.
inline bool stopping() {
    if (search_aborted) return true;
    if ((nodes & 1023) == 0) {
        node_count = int32_t(uint32_t(nodes));
        if (active.poll != nullptr) active.poll();
        if ((node_cap != 0 && nodes >= node_cap) || (hard_at != 0 && now_ms() >= hard_at)) {
            search_aborted = 1;
        }
    }
    return search_aborted != 0;
}

// The earliest ply a repetition of the current position may go back to: the last capture or
// pawn move. The cell keeps the low eight bits of the ply it names.
inline int repetition_bound() {
    const int cell = board[CELL_LAST_IRREVERSIBLE];
    return ply < 256 ? cell : std::max(ply - ((ply - cell) & 255), 0);
}

// The position of key occurred before with the same side to move since the last capture or pawn
// move: once within the search, or twice in all.
bool is_repetition(uint64_t key) {
    const int bound = std::max(repetition_bound(), keyed_from);
    int count = 0;
    for (int i = ply - 4; i >= bound; i -= 2) {
        const uint64_t past = i >= base_ply ? key_path[i - base_ply] : game_keys[i];
        if (past == key && (i > base_ply || ++count >= 2)) return true;
    }
    return false;
}

// The key of the cell's value in a key, nothing for the cells no key covers.
inline uint64_t cell_key(int cell, int value) {
    if (cell < 64) return keys.piece[value][cell];
    if (cell == CELL_CASTLING) return keys.castling[value & 15];
    if (cell == CELL_EN_PASSANT) return keys.en_passant[value & 63];
    return 0;
}

// The keys of the game's positions back to the repetition bound (or as far as the undo log goes),
// from the root's: each segment of the log, undone on a copy of the cells, changes the key by
// what it names.
void key_game() {
    const int bound = repetition_bound();
    uint8_t cells[BOARD_CELLS];
    memcpy(cells, board, sizeof cells);
    uint64_t key = key_path[0];
    int at = ply, top = undo_top;
    game_keys[at] = key;
    while (at > bound && top > 0) {
        const int marker = segment_marker(top);
        for (int i = top - 2; i > marker; i -= 2) {
            const int old = undo_log[i], cell = undo_log[i + 1];
            key ^= cell_key(cell, cells[cell]) ^ cell_key(cell, old);
            cells[cell] = uint8_t(old);
        }
        key ^= keys.white_to_move;
        top = marker;
        game_keys[--at] = key;
    }
    keyed_from = at;
}

// Plies since the last capture or pawn move at the node p plies from the root, its parent's
// counted already: none after such a move (or a passed turn, which also bounds repetitions).
inline int count_halfmoves(int p) {
    halfmoves[p] = board[CELL_LAST_IRREVERSIBLE] == uint8_t(ply) ? 0 : halfmoves[p - 1] + 1;
    return halfmoves[p];
}

// Neither side can mate, or only with the other's help: bare kings, a single minor piece, or two
// knights against a bare king. The royal knights of Knightmate have rules of their own.
inline bool insufficient_material() {
    if (knightmate_mode) return false;
    if ((piece_bb[WHITE_PAWN] | piece_bb[BLACK_PAWN] | piece_bb[WHITE_QUEEN] |
         piece_bb[BLACK_QUEEN] | piece_bb[WHITE_ROOK] | piece_bb[BLACK_ROOK]) != 0) {
        return false;
    }
    const int white_knights = std::popcount(piece_bb[WHITE_KNIGHT]);
    const int black_knights = std::popcount(piece_bb[BLACK_KNIGHT]);
    const int white = white_knights + std::popcount(piece_bb[WHITE_BISHOP]);
    const int black = black_knights + std::popcount(piece_bb[BLACK_BISHOP]);
    return (white <= 1 && black <= 1) || (white == 0 && black == 2 && black_knights == 2) ||
           (black == 0 && white == 2 && white_knights == 2);
}

// The game's rules that draw: its ply limit, fifty moves without a capture or pawn move, and
// material that cannot mate; a mate on the board still counts.
inline bool drawn_by_rule(int p) {
    return ply >= GAME_PLY_LIMIT || count_halfmoves(p) >= 100 || insufficient_material();
}

// The key after m, from the position before it: exact for every move that is not special
// (castling, a double step, a promotion, en passant), which segment_delta keys after the fact.
// Known before the move is made, the child's bucket can be asked for that much sooner.
inline uint64_t key_before_move(Move m, uint64_t key) {
    const int from = move_from(m), to = move_to(m), piece = board[from];
    const int rights = board[CELL_CASTLING];
    const int kept = rights & ~(castling_mask[from] | castling_mask[to]);
    return key ^ keys.white_to_move ^ keys.en_passant[board[CELL_EN_PASSANT] & 63] ^
           keys.piece[piece][from] ^ keys.piece[piece][to] ^ keys.piece[board[to]][to] ^
           keys.castling[rights & 15] ^ keys.castling[kept & 15];
}

// Plays m; false (and nothing played) when it is illegal. The caller keys the child.
inline bool play_unkeyed(Move m) {
    apply_move(m);
    if (mover_king_attacked()) {
        retract_move();
        return false;
    }
    return true;
}

// The key of the node after m, just played from the node p plies from the root, whose undo
// segment starts at marker; child_key is key_before_move's for a move that is not special.
inline void key_child(Move m, uint64_t child_key, int marker, int p) {
    key_path[p + 1] = move_is_special(m) ? key_path[p] ^ segment_delta(marker) : child_key;
    if (move_is_special(m)) mtt_prefetch(key_path[p + 1]);
    if (use_net) nnue_stack.push_move(p, marker);
}

// Plays m from the node p plies from the root; false (and nothing played) when it is illegal.
inline bool play(Move m, int p) {
    const uint64_t child_key = move_is_special(m) ? 0 : key_before_move(m, key_path[p]);
    if (child_key != 0) mtt_prefetch(child_key);
    const int marker = undo_top;
    if (!play_unkeyed(m)) return false;
    key_child(m, child_key, marker, p);
    return true;
}

// After a move: the side to move is in check.
inline bool opponent_in_check() {
    const Bitboard king = piece_bb[(ply & 1) ? BLACK_KING : WHITE_KING];
    return king != 0 && square_attacked_by(highest_square(king), (ply & 1) ^ 1);
}

// A game drawn by rule is drawn, unless the side to move is mated.
int ply_limit_score(int p) {
    build_opponent_attacks();
    if (!in_check()) return 0;
    const int base = move_top;
    gen_moves(0);
    bool any = false;
    for (int i = base; i < move_top && !any; i++) any = !leaves_king_attacked(move_stack[i].move);
    move_top = base;
    return any ? 0 : -MATE_SCORE + p;
}

inline int correction_index(uint64_t k) {
    return int(((k ^ (k >> 29)) * 0xBF58476D1CE4E5B9ull) >> 50);
}
static_assert(CORRECTION_SIZE == 1 << 14);

// The entries of this position: by its pawns, by white's other pieces and by black's.
inline void correction_entries(int32_t* (&e)[3]) {
    static constexpr uint64_t mult[6] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full,
                                         0x165667B19E3779F9ull, 0xD6E8FEB86659FD93ull,
                                         0xFF51AFD7ED558CCDull, 0xC4CEB9FE1A85EC53ull};
    uint64_t white = 0, black = 0;
    for (int i = 0; i < 5; i++) {
        white ^= piece_bb[WHITE_KING + i] * mult[i];
        black ^= piece_bb[WHITE_KING + BLACK_OFFSET + i] * mult[i];
    }
    const uint64_t pawns = piece_bb[WHITE_PAWN] * mult[5] ^ piece_bb[BLACK_PAWN] * mult[0];
    int32_t(&side)[3][CORRECTION_SIZE] = correction[ply & 1];
    e[0] = &side[0][correction_index(pawns)];
    e[1] = &side[1][correction_index(white)];
    e[2] = &side[2][correction_index(black)];
}

inline int corrected(int raw) {
    int32_t* e[3];
    correction_entries(e);
    const int c = (*e[0] + *e[1] + *e[2]) / CORRECTION_GRAIN;
    return std::clamp(raw + c, -MATE_WIN + 1, MATE_WIN - 1);
}

// Moves each entry towards what a search of depth found beyond the corrected evaluation, the
// deeper the more.
inline void update_correction(int raw, int found, int depth) {
    int32_t* e[3];
    correction_entries(e);
    const int weight = std::min(depth + 1, 16);
    const int miss = found - (raw + (*e[0] + *e[1] + *e[2]) / CORRECTION_GRAIN);
    for (int32_t* c : e) {
        *c = std::clamp(*c + miss * CORRECTION_GRAIN * weight / 256, -CORRECTION_LIMIT,
                        CORRECTION_LIMIT);
    }
}

inline void update_history(int16_t& h, int bonus) {
    h = int16_t(h + bonus - h * std::abs(bonus) / 16384);
}

inline int quiet_history(Move m, int piece, int p) {
    const int to = move_to(m);
    int s = 2 * butterfly[ply & 1][m & 4095];
    if (frames[p - 1].continuation != nullptr) s += frames[p - 1].continuation[piece][to];
    if (frames[p - 2].continuation != nullptr) s += frames[p - 2].continuation[piece][to];
    return s;
}

void reward_quiet(Move m, int piece, int p, int bonus) {
    const int to = move_to(m);
    update_history(butterfly[ply & 1][m & 4095], bonus);
    if (frames[p - 1].continuation != nullptr) {
        update_history(frames[p - 1].continuation[piece][to], bonus);
    }
    if (frames[p - 2].continuation != nullptr) {
        update_history(frames[p - 2].continuation[piece][to], bonus);
    }
}

constexpr int32_t TT_MOVE_SCORE = 1 << 30;
constexpr int32_t GOOD_CAPTURE_SCORE = 1 << 28;
constexpr int32_t KILLER_SCORE = 1 << 27;
constexpr int32_t BAD_CAPTURE_SCORE = -(1 << 28);

void score_moves(int base, int top, Move table_move, int p, bool captures_only) {
    const Frame& previous = frames[p - 1];
    const Move counter =
        previous.move > 0 ? counter_moves[previous.piece][move_to(previous.move)] : 0;
    for (int i = base; i < top; i++) {
        const Move m = move_stack[i].move;
        const int piece = board[move_from(m)];
        int32_t s;
        if (m == table_move) {
            s = TT_MOVE_SCORE;
        } else if (is_capture(m) || is_promotion(m)) {
            const bool under = is_promotion(m) && move_promotion(m) != 0;
            const int value = captured_value(m) + (is_promotion(m) && !under ? 800 : 0);
            const int order = value * 16 - see_value[piece] / 32;
            if (under)
                s = BAD_CAPTURE_SCORE - 100000 + order;
            else if (captures_only || see_ge(m, -30))
                s = GOOD_CAPTURE_SCORE + order;
            else
                s = BAD_CAPTURE_SCORE + order;
        } else if (m == frames[p].killers[0]) {
            s = KILLER_SCORE + 2;
        } else if (m == frames[p].killers[1]) {
            s = KILLER_SCORE + 1;
        } else if (m == counter) {
            s = KILLER_SCORE;
        } else {
            s = quiet_history(m, piece, p);
        }
        move_score[i] = s;
    }
}

// Brings the best-scored entry of i .. top - 1 to i.
inline void pick(int i, int top) {
    int best = i;
    for (int j = i + 1; j < top; j++) {
        if (move_score[j] > move_score[best]) best = j;
    }
    if (best != i) {
        std::swap(move_stack[i], move_stack[best]);
        std::swap(move_score[i], move_score[best]);
    }
}

inline bool out_of_room(int p) {
    return p >= MAX_PLY - 1 || move_top + MAX_POSITION_MOVES > MOVE_STACK_SIZE;
}

// ---------------------------------------------------------------------------------------------

int quiesce(int alpha, int beta, int p) {
    ++nodes;
    if (stopping()) return 0;
    pv_length[p] = 0;
    if (p > seldepth) seldepth = p;
    if (drawn_by_rule(p)) return ply_limit_score(p);
    if (out_of_room(p)) {
        build_attack_sets();
        return evaluate(p);
    }

    // The table first: a node it settles builds no attack maps.
    const bool pv = beta - alpha > 1;
    const uint64_t key = key_path[p];
    bool found = false;
    ModernEntry entry;
    MttSlot* slot = mtt_probe(key, found, entry);
    int table_move = 0, table_score = NO_EVAL;
    uint8_t bound = 0;
    if (found) {
        table_move = entry.move;
        table_score = score_from_table(entry.score, p);
        bound = entry.age_bound & 3;
        if (!pv && settles(bound, table_score, alpha, beta)) {
            return table_score;
        }
    }

    const bool check = check_and_prepare_eval();
    int best = -SCORE_INFINITY, stand = NO_EVAL, raw = 0;
    if (!check) {
        raw = found ? mtt_eval(entry) : MTT_NO_EVAL;
        if (raw == MTT_NO_EVAL) raw = evaluate(p);
        stand = corrected(raw);
        frames[p].eval = stand;
        int refined = stand;
        if (found && (bound & (table_score > stand ? BOUND_LOWER : BOUND_UPPER))) {
            refined = table_score;
        }
        if (refined >= beta) {
            if (!found) mtt_store(slot, key, score_to_table(refined, p), raw, 0, 0, BOUND_LOWER);
            return refined;
        }
        best = refined;
        if (refined > alpha) alpha = refined;
    } else {
        frames[p].eval = NO_EVAL;
    }

    if (use_net) build_opponent_attacks();
    const int base = move_top;
    if (check)
        gen_moves(0);
    else
        gen_captures();
    const int top = move_top;
    score_moves(base, top, table_move, p, true);

    const int alpha0 = alpha;
    int best_move = 0, legal = 0;
    for (int i = base; i < top; i++) {
        pick(i, top);
        const Move m = move_stack[i].move;
        const bool promotion = is_promotion(m);
        if (!check) {
            if (!promotion && !is_capture(m)) continue;  // castling
            if (promotion && move_promotion(m) != 0) continue;
            if (!promotion && stand + captured_value(m) + 150 <= alpha) continue;
            if (!see_ge(m, 0)) continue;
        }
        const int piece = board[move_from(m)];
        if (!play(m, p)) continue;
        legal++;
        frames[p].move = m;
        frames[p].piece = piece;
        frames[p].continuation = continuation_history[piece * 64 + move_to(m)];
        const int v = -quiesce(-beta, -alpha, p + 1);
        retract_move();
        if (search_aborted) {
            move_top = base;
            return 0;
        }
        if (v > best) {
            best = v;
            if (v > alpha) {
                alpha = v;
                best_move = m;
                if (v >= beta) break;
            }
        }
    }
    move_top = base;

    if (check && legal == 0) return -MATE_SCORE + p;
    const uint8_t b =
        best >= beta ? BOUND_LOWER : (best > alpha0 && pv ? BOUND_EXACT : BOUND_UPPER);
    mtt_store(slot, key, score_to_table(best, p), raw, best_move, 0, b);
    return best;
}

int search(int alpha, int beta, int depth, int p, bool cut_node) {
    const bool pv = beta - alpha > 1;
    if (depth <= 0) return quiesce(alpha, beta, p);
    ++nodes;
    if (stopping()) return 0;
    pv_length[p] = 0;
    if (p > seldepth) seldepth = p;

    if (drawn_by_rule(p)) return ply_limit_score(p);
    if (is_repetition(key_path[p])) return 0;
    if (out_of_room(p)) {
        build_attack_sets();
        return evaluate(p);
    }
    // No mate can be nearer than one already found above.
    alpha = std::max(alpha, -MATE_SCORE + p);
    beta = std::min(beta, MATE_SCORE - p - 1);
    if (alpha >= beta) return alpha;

    const uint64_t key = key_path[p];
    bool found = false;
    ModernEntry entry;
    MttSlot* slot = mtt_probe(key, found, entry);
    int table_move = 0, table_score = NO_EVAL;
    uint8_t bound = 0;
    if (found) {
        table_move = entry.move;
        table_score = score_from_table(entry.score, p);
        bound = entry.age_bound & 3;
        if (!pv && entry.depth >= depth && settles(bound, table_score, alpha, beta)) {
            return table_score;
        }
    }

    const bool check = check_and_prepare_eval();
    int eval = NO_EVAL, raw = 0;
    if (check) {
        frames[p].eval = NO_EVAL;
    } else {
        raw = found ? mtt_eval(entry) : MTT_NO_EVAL;
        if (raw == MTT_NO_EVAL) raw = evaluate(p);
        frames[p].eval = eval = corrected(raw);
        if (found && (bound & (table_score > eval ? BOUND_LOWER : BOUND_UPPER))) eval = table_score;
    }
    const int e2 = frames[p - 2].eval, e4 = frames[p - 4].eval;
    const bool improving =
        !check && (e2 != NO_EVAL ? frames[p].eval > e2 : e4 != NO_EVAL && frames[p].eval > e4);
    frames[p + 1].killers[0] = frames[p + 1].killers[1] = 0;

    bool tried_null_move = false;
    if (!pv && !check) {
        // Reverse futility: far enough above beta that a quiet move will not lose it all.
        if (depth <= 8 && eval - 75 * (depth - improving) >= beta && eval < MATE_WIN) return eval;

        // Null move: passing still holds beta, so a real move will.
        if (depth >= 3 && eval >= beta && frames[p - 1].move != NULL_MOVE && p >= nmp_min_ply &&
            beta > -MATE_WIN && has_pieces_to_pass()) {
            const int r = 3 + depth / 3 + std::min((eval - beta) / 200, 3);
            tried_null_move = true;
            frames[p].move = NULL_MOVE;
            frames[p].piece = 0;
            frames[p].continuation = nullptr;
            const int marker = undo_top;
            apply_null_move();
            key_path[p + 1] = key ^ segment_delta(marker);
            if (use_net) nnue_stack.push_null(p);
            int v = -search(-beta, -beta + 1, depth - r, p + 1, !cut_node);
            retract_move();
            if (search_aborted) return 0;
            if (v >= beta) {
                if (v >= MATE_WIN) v = beta;
                if (nmp_min_ply != 0 || depth < 12) return v;
                // Deep down, verify without passing for a few plies: zugzwang.
                nmp_min_ply = p + 3 * (depth - r) / 4;
                const int w = search(beta - 1, beta, depth - r, p, false);
                nmp_min_ply = 0;
                if (w >= beta) return v;
            }
        }
    }

    // Internal iterative reduction: without a table move this node is likely less important.
    if (depth >= 4 && table_move == 0 && (pv || cut_node)) depth--;

    // The generator reads this position's maps (castling through check, the en-passant flag of a
    // double step): the net's nodes have none yet, and a null move's search built other ones.
    if (tried_null_move || use_net) build_opponent_attacks();
    const int base = move_top;
    gen_moves(0);
    const int top = move_top;
    score_moves(base, top, table_move, p, false);

    const int alpha0 = alpha;
    int best = -SCORE_INFINITY, best_move = 0, legal = 0;
    Move quiets[64];
    int quiet_pieces[64], quiet_count = 0;
    const int lmp_limit = (3 + depth * depth) / (2 - improving);
    // A quiet move checks only from a square on a line, step or jump from the king, or by
    // leaving a square on its lines: the others need not be played to know they do not.
    Bitboard check_from = 0, check_to = 0;
    if (const Bitboard king = piece_bb[(ply & 1) ? WHITE_KING : BLACK_KING]; king != 0) {
        const int s = highest_square(king);
        check_from = rook_attacks(s, 0) | bishop_attacks(s, 0);
        check_to = check_from | knight_jump_bb[s];
    }

    for (int i = base; i < top; i++) {
        pick(i, top);
        const Move m = move_stack[i].move;
        const int piece = board[move_from(m)];
        const bool capture = is_capture(m), promotion = is_promotion(m);
        const bool quiet = !capture && !promotion;

        // Late, hopeless or losing quiet moves are left out unless they check; losing captures
        // at low depth always.
        const int hist = quiet ? quiet_history(m, piece, p) : 0;
        bool prune = false;
        if (best > -MATE_WIN) {
            if (quiet) {
                const int lmr_depth = std::max(
                    depth - 1 - reductions[std::min(depth, 63)][std::min(legal + 1, 63)], 0);
                prune = (depth <= 8 && legal >= lmp_limit) ||
                        (!check && lmr_depth <= 8 && eval + 100 + 90 * lmr_depth <= alpha) ||
                        (lmr_depth <= 3 && hist < -3000 * depth) ||
                        (lmr_depth <= 8 && !see_ge(m, -25 * lmr_depth * lmr_depth));
            } else if (depth <= 8 && move_score[i] < GOOD_CAPTURE_SCORE &&
                       !see_ge(m, -100 * depth)) {
                continue;
            }
        }

        if (prune && !move_is_special(m) && !((check_from >> move_from(m)) & 1) &&
            !((check_to >> move_to(m)) & 1)) {
            continue;
        }
        // A move that may yet be pruned is not worth asking the memory for.
        const uint64_t child_key = move_is_special(m) ? 0 : key_before_move(m, key);
        if (!prune && child_key != 0) mtt_prefetch(child_key);
        const int marker = undo_top;
        if (!play_unkeyed(m)) continue;
        // Only pruning and the reductions (from depth 3) ask whether the move checks.
        const bool gives_check = (prune || depth >= 3) && opponent_in_check();
        if (prune && !gives_check) {
            retract_move();
            continue;
        }
        if (prune && child_key != 0) mtt_prefetch(child_key);
        key_child(m, child_key, marker, p);
        legal++;
        frames[p].move = m;
        frames[p].piece = piece;
        frames[p].continuation = continuation_history[piece * 64 + move_to(m)];
        const int new_depth = depth - 1 + (check ? 1 : 0);

        int v;
        if (legal == 1) {
            v = -search(-beta, -alpha, new_depth, p + 1, !pv && !cut_node);
        } else {
            int r = 0;
            if (depth >= 3 && (quiet || move_score[i] < GOOD_CAPTURE_SCORE)) {
                r = reductions[std::min(depth, 63)][std::min(legal, 63)];
                r += !pv;
                r += !improving;
                r += cut_node;
                if (move_score[i] >= KILLER_SCORE) r--;
                if (quiet) r -= hist / 8000;
                if (check || gives_check) r--;
                r = std::clamp(r, 0, new_depth - 1);
            }
            v = -search(-alpha - 1, -alpha, new_depth - r, p + 1, true);
            if (v > alpha && r > 0) v = -search(-alpha - 1, -alpha, new_depth, p + 1, !cut_node);
            if (pv && v > alpha && v < beta) v = -search(-beta, -alpha, new_depth, p + 1, false);
        }
        retract_move();
        if (search_aborted) {
            move_top = base;
            return 0;
        }

        if (v > best) {
            best = v;
            if (v > alpha) {
                best_move = m;
                if (pv) {
                    pv_table[p][0] = m;
                    const int n = std::min(pv_length[p + 1], MAX_PLY);
                    memcpy(pv_table[p] + 1, pv_table[p + 1], sizeof(Move) * size_t(n));
                    pv_length[p] = n + 1;
                }
                if (v >= beta) {
                    if (quiet) {
                        const int bonus = std::min(150 * depth - 100, 1600);
                        reward_quiet(m, piece, p, bonus);
                        for (int q = 0; q < quiet_count; q++) {
                            reward_quiet(quiets[q], quiet_pieces[q], p, -bonus);
                        }
                        if (frames[p].killers[0] != m) {
                            frames[p].killers[1] = frames[p].killers[0];
                            frames[p].killers[0] = m;
                        }
                        const Frame& previous = frames[p - 1];
                        if (previous.move > 0) {
                            counter_moves[previous.piece][move_to(previous.move)] = m;
                        }
                    }
                    break;
                }
                alpha = v;
            }
        }
        if (quiet && quiet_count < 64) {
            quiets[quiet_count] = m;
            quiet_pieces[quiet_count++] = piece;
        }
    }
    move_top = base;

    if (legal == 0) return check ? -MATE_SCORE + p : 0;

    const uint8_t b =
        best >= beta ? BOUND_LOWER : (best > alpha0 && pv ? BOUND_EXACT : BOUND_UPPER);
    // A quiet best move (or none) whose score says more than the evaluation: the bound decides
    // on which side the evaluation is known to be wrong.
    if (!check && (best_move == 0 || (!is_capture(best_move) && !is_promotion(best_move))) &&
        std::abs(best) < MATE_WIN && !(b == BOUND_LOWER && best <= frames[p].eval) &&
        !(b == BOUND_UPPER && best >= frames[p].eval)) {
        update_correction(raw, best, depth);
    }
    mtt_store(slot, key, score_to_table(best, p), check ? 0 : raw, best_move, depth, b);
    return best;
}

// One pass over root_moves[first ..] at depth within the window; each move fully searched gets
// its score (or -SCORE_INFINITY when it failed low), and the list is sorted by score.
int search_root(int alpha, int beta, int depth, int first) {
    ++nodes;
    pv_length[0] = 0;
    hash_history[ply] = position_hash();
    build_attack_sets();
    const bool check = in_check();
    frames[0].eval = check ? NO_EVAL : corrected(evaluate(0));
    frames[1].killers[0] = frames[1].killers[1] = 0;
    int best = -SCORE_INFINITY;
    for (int i = first; i < root_count; i++) {
        root_move_index = i;  // for the analysis's status line
        RootMove& rm = root_moves[i];
        const Move m = rm.move;
        const int piece = board[move_from(m)];
        const bool quiet = !is_capture(m) && !is_promotion(m);
        seldepth = 0;
        play(m, 0);
        frames[0].move = m;
        frames[0].piece = piece;
        frames[0].continuation = continuation_history[piece * 64 + move_to(m)];
        const int new_depth = depth - 1 + (check ? 1 : 0);
        int v;
        if (i == first) {
            v = -search(-beta, -alpha, new_depth, 1, false);
        } else {
            int r = 0;
            if (depth >= 3 && quiet && i - first >= 3) {
                r = std::clamp(reductions[std::min(depth, 63)][std::min(i - first + 1, 63)] - 1, 0,
                               new_depth - 1);
            }
            v = -search(-alpha - 1, -alpha, new_depth - r, 1, true);
            if (v > alpha && r > 0) v = -search(-alpha - 1, -alpha, new_depth, 1, false);
            if (v > alpha && v < beta) v = -search(-beta, -alpha, new_depth, 1, false);
        }
        retract_move();
        if (search_aborted) break;

        if (i == first || v > alpha) {
            rm.score = v;
            rm.seldepth = seldepth;
            rm.pv[0] = m;
            const int n = std::min(pv_length[1], MAX_PLY);
            memcpy(rm.pv + 1, pv_table[1], sizeof(Move) * size_t(n));
            rm.pv_length = n + 1;
        } else {
            rm.score = -SCORE_INFINITY;
        }
        if (v > best) {
            best = v;
            if (v > alpha) {
                alpha = v;
                if (v >= beta) break;
            }
        }
    }
    std::stable_sort(root_moves + first, root_moves + root_count,
                     [](const RootMove& a, const RootMove& b) { return a.score > b.score; });
    return best;
}

// Scores as think reports them: a mate in n moves is MATE_SCORE - (n - 1), being mated in n its
// negation; anything else stays clear of the mate range.
int reported_score(int s) {
    if (s >= MATE_WIN) return MATE_SCORE - ((MATE_SCORE - s + 1) / 2 - 1);
    if (s <= -MATE_WIN) return -(MATE_SCORE - ((MATE_SCORE + s) / 2 - 1));
    return std::clamp(s, MATE_ZONE + 1, -MATE_ZONE - 1);
}

// A hash of the square tables the evaluation adds up, and of the variant.
uint64_t tables_signature() {
    uint64_t h = uint64_t(knightmate_mode) + 1;
    for (const auto& row : square_value) {
        for (const int32_t v : row) h = (h ^ uint32_t(v)) * 0x100000001B3ull;
    }
    return h;
}

// Whether the root move m is one the limits let the search look at.
bool searched_at_root(Move m, const ModernLimits& limits) {
    if (limits.search_move_count == 0) return true;
    return std::find(limits.search_moves, limits.search_moves + limits.search_move_count, m) !=
           limits.search_moves + limits.search_move_count;
}

void report(int depth, int lines, int64_t start) {
    if (active.report == nullptr) return;
    const int64_t t = now_ms();
    const int hashfull = mtt_hashfull();
    for (int k = 0; k < lines; k++) {
        const RootMove& rm = root_moves[k];
        // The line goes out through the stack the sinks read, deepest move first.
        pv_top = 0;
        for (int j = std::min(rm.pv_length, PV_STACK_SIZE) - 1; j >= 0; j--) {
            pv_stack[pv_top++] = int16_t(rm.pv[j]);
        }
        IterationReport r{
            depth, reported_score(rm.score), t - start, int32_t(uint32_t(nodes)), false, rm.move};
        r.seldepth = std::max(rm.seldepth, depth);
        r.hashfull = hashfull;
        r.multipv = k + 1;
        active.report(r);
    }
    pv_top = 0;
}

}  // namespace

void modern_time_budget(int64_t time_left, int64_t increment, int moves_to_go, int64_t overhead,
                        int64_t& soft, int64_t& hard) {
    const int64_t available = std::max<int64_t>(time_left - overhead, 1);
    const int64_t moves = moves_to_go > 0 ? std::min(moves_to_go, 40) : 25;
    soft = available / (moves + 1) + increment;
    // A session's last move may take more of what is left, as the clock is refilled after it.
    const int64_t cap = moves == 1 ? available * 2 / 3 : available / 4;
    hard = std::min(soft * 4, cap);
    soft = std::clamp<int64_t>(soft, 1, std::max<int64_t>(hard, 1));
    hard = std::max<int64_t>(hard, 1);
}

Move modern_think(const ModernLimits& limits) {
    static const bool initialised = (init_reductions(), true);
    (void)initialised;

    const int64_t start = now_ms();
    modern_root_line_count = 0;  // no line of an earlier search survives into this one
    active = limits;
    time_base = start;
    nodes = 0;
    node_count = 0;
    search_aborted = 0;
    node_cap = limits.nodes;
    hard_at = limits.hard_ms > 0 && !limits.infinite ? start + limits.hard_ms : 0;
    base_ply = root_ply = ply;
    nmp_min_ply = 0;
    prepare_pst();
    if (hash_megabytes != mtt_megabytes()) mtt_resize(hash_megabytes);
    use_net = eval_choice == EVAL_NET;
    const Net* net = use_net ? &nnue_net(knightmate_mode) : nullptr;
    // The table's evaluations and the correction are of one evaluation; another starts afresh.
    if (const uint64_t evaluation = use_net ? net->hash | 1 : 0; evaluation != table_evaluation) {
        mtt_clear();
        memset(correction, 0, sizeof correction);
        table_evaluation = evaluation;
    }
    // The classic evaluations the table keeps were made with the square tables of their
    // searches; the net's do not depend on the root.
    const uint64_t tables = tables_signature();
    mtt_new_search(use_net || tables == last_tables);
    last_tables = tables;
    for (Frame& f : frames_storage) f = Frame{0, 0, NO_EVAL, {0, 0}, nullptr};
    key_path[0] = full_key();
    key_game();
    halfmoves[0] = limits.halfmove_clock;
    hash_history[ply] = position_hash();
    if (use_net) nnue_stack.begin(*net);

    // The legal root moves, the table's move first, then by the generator's keys.
    bool found = false;
    ModernEntry entry;
    mtt_probe(key_path[0], found, entry);
    const Move table_move = found ? entry.move : 0;
    move_top = 0;
    build_opponent_attacks();
    gen_moves(0);
    sort_entries(0);
    root_count = 0;
    for (int i = move_top - 1; i >= 0; i--) {
        const Move m = move_stack[i].move;
        if (leaves_king_attacked(m) || !searched_at_root(m, limits)) continue;
        RootMove& rm = root_moves[root_count++];
        rm.move = m;
        rm.score = rm.previous_score = -SCORE_INFINITY;
        rm.seldepth = 0;
        rm.pv[0] = m;
        rm.pv_length = 1;
    }
    move_top = 0;
    for (int i = 1; i < root_count; i++) {
        if (root_moves[i].move == table_move)
            std::rotate(root_moves, root_moves + i, root_moves + i + 1);
    }

    const int depth_cap =
        limits.depth > 0 ? std::min(limits.depth, MODERN_MAX_DEPTH) : MODERN_MAX_DEPTH;
    const int lines = std::clamp(limits.multipv, 1, std::max(root_count, 1));
    int finished_score = 0, finished_depth = 0, stable = 0;
    Move finished_move = root_count > 0 ? root_moves[0].move : 0;
    int previous_best_score = 0;

    for (int depth = 1; depth <= depth_cap && root_count > 0; depth++) {
        iteration_depth = depth;
        for (int i = 0; i < root_count; i++) root_moves[i].previous_score = root_moves[i].score;
        for (int k = 0; k < lines && !search_aborted; k++) {
            int delta = 18, alpha = -SCORE_INFINITY, beta = SCORE_INFINITY;
            const int previous = root_moves[k].previous_score;
            if (depth >= 4 && std::abs(previous) < MATE_WIN) {
                alpha = std::max(previous - delta, -SCORE_INFINITY);
                beta = std::min(previous + delta, int(SCORE_INFINITY));
            }
            // Aspiration: a score outside the window widens it on that side, step by step.
            for (;;) {
                const int v = search_root(alpha, beta, depth, k);
                if (search_aborted) break;
                if (v <= alpha) {
                    beta = (alpha + beta) / 2;
                    alpha = std::max(v - delta, -SCORE_INFINITY);
                } else if (v >= beta) {
                    beta = std::min(v + delta, int(SCORE_INFINITY));
                } else {
                    break;
                }
                delta += delta / 2;
                if (delta > 1000) {
                    alpha = -SCORE_INFINITY;
                    beta = SCORE_INFINITY;
                }
            }
            std::stable_sort(
                root_moves, root_moves + k + 1,
                [](const RootMove& a, const RootMove& b) { return a.score > b.score; });
        }
        if (search_aborted) {
            // A move that this iteration scored first, if any, is as good as the last finished.
            if (root_moves[0].score > -SCORE_INFINITY) {
                finished_move = root_moves[0].move;
                finished_score = root_moves[0].score;
            }
            break;
        }

        stable = root_moves[0].move == finished_move ? stable + 1 : 0;
        finished_move = root_moves[0].move;
        finished_score = root_moves[0].score;
        finished_depth = depth;
        for (int k = 0; k < lines; k++) {
            modern_root_lines[k] = {root_moves[k].move, reported_score(root_moves[k].score), depth};
        }
        modern_root_line_count = lines;
        report(depth, lines, start);

        if (root_count == 1 && !active.infinite) break;
        if (limits.mate > 0 && finished_score >= MATE_WIN &&
            finished_score >= MATE_SCORE - 2 * limits.mate + 1)
            break;
        if (active.soft_ms > 0 && !active.infinite) {
            // Less time when the best move has held for several iterations, more when the score
            // has just dropped.
            double factor = stable >= 6 ? 0.55 : stable >= 3 ? 0.75 : stable == 0 ? 1.25 : 1.0;
            if (depth > 1 && finished_score < previous_best_score - 25) factor *= 1.3;
            const int64_t elapsed = now_ms() - time_base;
            if (double(elapsed) > double(active.soft_ms) * factor * 0.6) break;
        }
        previous_best_score = finished_score;
    }

    // A search cut before its first iteration finished still names its move.
    if (modern_root_line_count == 0 && finished_move != 0) {
        modern_root_lines[0] = {finished_move, reported_score(finished_score), 0};
        modern_root_line_count = 1;
    }

    // As think leaves them: the iteration after the last finished one, every root move done.
    iteration_depth = finished_depth + 1;
    root_move_index = root_count;
    node_count = int32_t(uint32_t(nodes));
    hard_at = 0;
    move_top = 0;
    last_score = reported_score(finished_score);
    mtt_search_done();
    return finished_move;
}

ModernLimits modern_limits(const SearchLimits& limits) {
    ModernLimits m;
    // Under a GUI's clock the clock decides, up to the search's own ceiling.
    m.depth = limits.protocol_depth ? 0 : limits.depth;
    m.nodes = limits.nodes > 0 ? uint64_t(limits.nodes) : 0;
    m.multipv = multi_pv;
    m.mate = limits.mate;
    m.search_moves = limits.search_moves;
    m.search_move_count = limits.search_move_count;
    m.report = limits.report;
    m.poll = limits.poll;
    if (limits.infinite || limits.open_ended) {
        m.infinite = true;
        return m;
    }
    int64_t soft = 0, hard = 0;
    if (limits.clock >= 0) {
        int moves_to_go = limits.moves_to_go;
        const int session = limits.moves_per_session;
        if (moves_to_go == 0 && session > 0) moves_to_go = session - (ply / 2) % session;
        modern_time_budget(limits.clock, limits.increment, moves_to_go, limits.move_overhead, soft,
                           hard);
    }
    if (limits.move_time > 0) {
        // A fixed time per move is a ceiling for every iteration, kept a twentieth (at least the
        // overhead) below the GUI's. Without a clock the whole time is the move's.
        const int64_t margin = std::max<int64_t>(limits.move_overhead, limits.move_time / 20);
        const int64_t ceiling = std::max<int64_t>(limits.move_time - margin, 1);
        hard = hard > 0 ? std::min(hard, ceiling) : ceiling;
        soft = soft > 0 ? std::min(soft, ceiling) : 0;
    }
    if (hard == 0 && limits.hard_ms > 0) {
        soft = limits.soft_ms;
        hard = limits.hard_ms;
    }
    m.soft_ms = soft;
    m.hard_ms = hard;
    // Without a clock only the depth ends the search, and a node count guards crowded set-ups; a
    // search for a mate goes on until it finds one.
    if (hard == 0 && m.nodes == 0 && m.mate == 0) m.nodes = uint64_t(limits.iteration_nodes) * 4;
    return m;
}

void modern_ponderhit(const SearchLimits& limits) {
    SearchLimits timed = limits;
    timed.infinite = timed.open_ended = false;
    const ModernLimits m = modern_limits(timed);
    active.infinite = false;
    active.soft_ms = m.soft_ms;
    active.hard_ms = m.hard_ms;
    time_base = now_ms();
    hard_at = m.hard_ms > 0 ? time_base + m.hard_ms : 0;
}

uint64_t modern_key() { return full_key(); }

uint64_t modern_key_after(Move m) { return key_before_move(m, full_key()); }

void modern_clear() {
    mtt_clear();
    table_evaluation = 0;
    memset(butterfly, 0, sizeof butterfly);
    memset(correction, 0, sizeof correction);
    memset(continuation_history, 0, sizeof continuation_history);
    memset(counter_moves, 0, sizeof counter_moves);
    modern_root_line_count = 0;
}

void modern_reset() {
    mtt_release();
    modern_clear();
}
