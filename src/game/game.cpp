// Tarvok chess engine.
// The game: new games, the variant, set-ups, moves played and taken back, and the game's state.
#include "game/game.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "book/book.h"
#include "game/strict_fen.h"
#include "movegen/attack_map.h"
#include "movegen/movegen.h"
#include "notation/move_output.h"
#include "notation/read_line.h"
#include "notation/uci_move.h"
#include "position/fen.h"
#include "position/hash.h"
#include "position/make_move.h"
#include "search/levels.h"
#include "search/modern.h"
#include "search/options.h"
#include "search/search.h"
#include "search/think.h"

Game game;

Position game_position;

namespace {

void save_game() {
    GameSnapshot& snapshot = game.snapshot;
    memcpy(snapshot.board, game_position.board, sizeof game_position.board);
    snapshot.ply = game_position.ply;
    snapshot.undo_top = game_position.undo_top;
    memcpy(snapshot.undo_log, game_position.undo_log, size_t(game_position.undo_top));
    memcpy(snapshot.hash_history, game_position.hash_history, sizeof game_position.hash_history);
    snapshot.record = game_record;
}

void restore_game() {
    const GameSnapshot& snapshot = game.snapshot;
    memcpy(game_position.board, snapshot.board, sizeof game_position.board);
    game_position.ply = snapshot.ply;
    game_position.undo_top = snapshot.undo_top;
    memcpy(game_position.undo_log, snapshot.undo_log, size_t(game_position.undo_top));
    memcpy(game_position.hash_history, snapshot.hash_history, sizeof game_position.hash_history);
    game_record = snapshot.record;
    game_position.move_top = 0;
    refresh_derived_state(game_position);  // the bitboards and sums follow the cells put back
}

// The number of moves the undo log can take back, counted up to limit.
int undoable_moves(int limit) {
    int count = 0;
    for (int top = game_position.undo_top; top > 0 && count < limit; count++)
        top = segment_marker(game_position.undo_log, top);
    return count;
}

bool refuse(SetupRefusal& refusal, const char* what, const char* detail) {
    refusal.at = 0;
    refusal.what = what;
    snprintf(refusal.detail, sizeof refusal.detail, "%s", detail);
    return false;
}

// The side that is not to move must not be in check: its king could be taken.
bool side_not_to_move_in_check() {
    build_attack_maps(game_position);
    return game_position.stm_map()->attacks[game_position.opp_map()->king_square] != 0;
}

// Plies a long game keeps when it starts again: the fifty-move rule's reach, for repetitions.
constexpr int REBASE_KEPT_PLIES = 100;

// A game at the stacks' ply limit starts again from the position REBASE_KEPT_PLIES plies back (or
// as far as the record goes), with those plies played again: the position, its counters and the
// recent positions stay as they were, and there is room for the moves to come.
void rebase_long_game() {
    int kept = 0;
    while (kept < REBASE_KEPT_PLIES && game_position.ply - kept > game_record.start_ply &&
           undoable_moves(kept + 1) > kept)
        kept++;
    Move moves[REBASE_KEPT_PLIES];
    for (int i = 0; i < kept; i++) moves[i] = game_record.moves[game_position.ply - kept + i];
    for (int i = 0; i < kept; i++) retract_move(game_position);
    char fen[FEN_SIZE];
    current_fen(fen);
    board_from_fen(game_position, fen);
    record_setup(fen);
    for (int i = 0; i < kept; i++) game_play(moves[i], false);
}

// Plays the blank-separated UCI moves of text; false with the refusal at the first that fails.
bool play_uci_moves(const char* text, SetupRefusal& refusal) {
    char word[SETUP_DETAIL_SIZE];
    const char* p = text;
    for (;;) {
        while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
        if (*p == '\0') return true;
        int n = 0;
        while (*p != '\0' && !(*p == ' ' || (*p >= '\t' && *p <= '\r'))) {
            if (n < int(sizeof word) - 1) word[n++] = *p;
            p++;
        }
        word[n] = '\0';
        const Move m = parse_uci_move(game_position, word);
        if (m == 0) return refuse(refusal, "illegal move in position", word);
        if (game_position.ply >= GAME_PLY_LIMIT) rebase_long_game();
        if (!game_play(m, false))
            return refuse(refusal, "position", "the game is longer than the stacks hold");
    }
}

// The modern search's limits, with the game's half-move clock for the fifty-move rule.
ModernLimits game_modern_limits(const SearchLimits& limits) {
    ModernLimits modern = modern_limits(game_position, limits);
    modern.halfmove_clock = game_counters().halfmove_clock;
    return modern;
}

// A move at the playing level: the modern search within the level's node budget (and the usual
// limits) over the level's root lines, then the level's choice among them. At full strength the
// modern search's own move.
SearchResult level_move(const SearchLimits& limits) {
    const Level level = level_for_elo(search_options.level_elo);
    ModernLimits modern = game_modern_limits(limits);
    if (level.nodes == 0) return modern_think(game_position, modern);
    if (!game.level_seeded) {
        game.level_state = search_options.level_seed != 0 ? uint64_t(search_options.level_seed)
                                                          : uint64_t(time(nullptr));
        game.level_seeded = true;
    }
    if (modern.nodes == 0 || modern.nodes > uint64_t(level.nodes))
        modern.nodes = uint64_t(level.nodes);
    modern.multipv = level.lines;
    // A level is measured on one thread: its node budget is not shared out among helpers.
    modern.threads = 1;
    SearchResult result = modern_think(game_position, modern);
    if (result.best_move == 0) return result;
    LevelRootLine lines[LEVEL_LINES];
    int count = 0;
    for (int i = 0; i < result.line_count && count < LEVEL_LINES; i++)
        lines[count++] = {result.lines[i].move, result.lines[i].score};
    // The score is the chosen move's: the front ends announce a mate and resign by it.
    const Move choice =
        level_choose(game_position, lines, count, result.best_move, level, game.level_state);
    if (choice != result.best_move) {
        // The search's line was another move's: the chosen one stands alone.
        result.best_move = result.pv[0] = choice;
        result.pv_length = 1;
        result.ponder_move = 0;
    }
    for (int i = 0; i < count; i++) {
        if (lines[i].move == choice) result.score = lines[i].score;
    }
    return result;
}

// The classic search's result, from what think leaves: its move alone as the line.
SearchResult classic_result(Move best) {
    SearchResult result;
    result.best_move = best;
    result.score = classic.last_score;
    result.depth = classic.iteration_depth - 1;
    result.nodes = uint32_t(classic.node_count);
    if (best != 0) result.pv[result.pv_length++] = best;
    return result;
}

}  // namespace

void game_start() {
    init_tables(game_position);
    board_from_fen(game_position, START_FEN);
    record_new_game();
    game.level_seeded = false;
}

void game_reset() {
    position_reset(game_position);
    record_new_game();
    game.book_allowed = 1;
    game_reset_limits();
    game.level_seeded = false;
}

bool game_new(bool with_book, ReadErrorSink book_errors) {
    // A level with a fixed seed repeats its games: the hash keys, the book's and the evaluation's
    // draws come from the seed too.
    const bool seeded = search_options.limit_strength && search_options.level_seed != 0;
    if (seeded) random_state = search_options.level_seed;
    game_start();
    bool opened = true;
    if (with_book && game.book_allowed) opened = book_load(game_position, "book.txt", book_errors);
    // The levels play with the modern search too; cleared, its games repeat under a fixed seed.
    if (search_options.search_choice == SEARCH_MODERN || search_options.limit_strength)
        modern_clear();
    // The generator's state must stay within 1 .. 2^31 - 2, as Level Seed does.
    const int64_t seconds = time(nullptr) % 2147483647;
    random_state = seeded ? search_options.level_seed : int32_t(seconds > 0 ? seconds : 1);
    return opened;
}

void game_set_variant(int knightmate) {
    knightmate_mode = knightmate;
    game.book_allowed = !knightmate;
    // A book loaded for normal chess holds no Knightmate moves.
    if (knightmate) book_drop();
}

bool game_load_book(ReadErrorSink errors) {
    save_game();
    board_from_fen(game_position, START_FEN);
    const bool opened = book_load(game_position, "book.txt", errors);
    restore_game();
    return opened;
}

bool game_setup_lenient(const char* fen, bool gui_letters, SetupRefusal& refusal) {
    char text[LINE_SIZE];
    snprintf(text, sizeof text, "%s", fen);
    if (gui_letters) {
        // xboard writes the Knightmate commoner as M/m; the board knows it by the knight's letter.
        for (char* p = text; *p != '\0'; p++) *p = as_knight_letter(*p);
    }
    if (!board_from_fen(game_position, text)) {
        refusal.at = fen_failure.at;
        refusal.what = "fen error";
        snprintf(refusal.detail, sizeof refusal.detail, "%s", fen_failure.reason);
        return false;
    }
    record_setup(text);
    return true;
}

bool game_setup_strict(const char* const* fields, int count, const char* moves,
                       SetupRefusal& refusal) {
    save_game();
    if (fields == nullptr) {
        board_from_fen(game_position, START_FEN);
        record_new_game();
    } else {
        char fen[FEN_SIZE];
        const char* reason = "";
        if (!normalise_fen(fields, count, fen, sizeof fen, reason))
            return refuse(refusal, "bad FEN", reason);
        if (!board_from_fen(game_position, fen)) {
            restore_game();
            return refuse(refusal, "bad FEN", "the position cannot be set up");
        }
        if (side_not_to_move_in_check()) {
            restore_game();
            return refuse(refusal, "bad FEN", "the side not to move is in check");
        }
        // The record takes the counters the FEN gives (the half-move clock of the draw rules).
        char counted[FEN_SIZE + 48];
        snprintf(counted, sizeof counted, "%s %.20s %.20s", fen, count == 6 ? fields[4] : "",
                 count == 6 ? fields[5] : "");
        record_setup(counted);
    }
    if (moves != nullptr && !play_uci_moves(moves, refusal)) {
        restore_game();
        return false;
    }
    return true;
}

void game_set_side_to_move(int side) {
    const GameCounters counters = game_counters();
    game_position.ply = side;
    reset_stacks(game_position);
    record_restart(side == 0 ? RECORD_WHITE : RECORD_BLACK, counters);
}

bool game_play(Move m, bool by_computer) {
    // The stacks hold the game up to this ply and a search above it; nothing is played past it.
    if (game_position.ply >= GAME_PLY_LIMIT) return false;
    apply_move(game_position, m);
    game_position.hash_history[game_position.ply] = position_hash(game_position);
    record_move(m, by_computer);
    return true;
}

bool game_take_back(int plies) {
    if (undoable_moves(plies) < plies) return false;
    for (int i = 0; i < plies; i++) retract_move(game_position);
    return true;
}

GameStatus game_status() {
    if (!has_legal_move(game_position)) return in_check_now() ? GAME_MATE : GAME_STALEMATE;
    return game_position.ply >= GAME_PLY_LIMIT ? GAME_AT_LIMIT : GAME_ON;
}

namespace {

// The position without its counters: placement, side to move, castling and en passant.
void position_key(char* text) {
    fen_from_board(game_position, text, 0, 1);
    int spaces = 0;
    for (char* p = text; *p != '\0'; p++) {
        if (*p == ' ' && ++spaces == 4) {
            *p = '\0';
            break;
        }
    }
}

// Neither side can ever mate: bare kings, or besides them one knight, or bishops all on squares of
// one colour. In Knightmate only bare royal pieces; what little else is left can still mate there.
bool dead_position() {
    int minors = 0, knights = 0, bishop_colours = 0;
    for (int sq = 0; sq < 64; sq++) {
        const int p = game_position.board[sq];
        if (p == EMPTY || p == WHITE_KING || p == BLACK_KING) continue;
        if (knightmate_mode) return false;
        const int kind = is_black_piece(p) ? p - BLACK_OFFSET : p;
        if (kind == WHITE_KNIGHT) {
            knights++;
        } else if (kind == WHITE_BISHOP) {
            bishop_colours |= 1 << ((square_file(sq) + square_rank(sq)) & 1);
        } else {
            return false;
        }
        minors++;
    }
    if (knights > 0) return minors == 1;
    return bishop_colours != 3;
}

}  // namespace

GameDraw game_draw() {
    if (dead_position()) return DRAW_MATERIAL;
    const GameCounters counters = game_counters();
    if (counters.halfmove_clock >= 100) return DRAW_FIFTY;
    // The earlier positions since the last capture or pawn move, as far back as the record goes.
    const int back = std::min(counters.halfmove_clock, game_position.ply - game_record.start_ply);
    char now[FEN_SIZE], then[FEN_SIZE];
    position_key(now);
    int seen = 1;
    for (int i = 0; i < back; i++) {
        retract_move(game_position);
        position_key(then);
        if (strcmp(now, then) == 0) seen++;
    }
    for (int i = back; i > 0; i--) apply_move(game_position, game_record.moves[game_position.ply]);
    return seen >= 3 ? DRAW_REPETITION : DRAW_NONE;
}

bool in_check_now() {
    build_attack_maps(game_position);
    return in_check(game_position);
}

void game_reset_limits() { game.limits = SearchLimits{}; }

void game_set_depth(int depth) {
    game.limits.depth = depth;
    game.limits.protocol_depth = false;
}

void game_set_fixed_time(int64_t ms) {
    game.limits.move_time = ms;
    game.limits.clock = -1;
    game.limits.depth = PROTOCOL_DEPTH;
    game.limits.protocol_depth = true;
    xboard_time_budget(game.limits);
}

void game_set_clock(int64_t ms) {
    game.limits.clock = ms;
    game.limits.depth = PROTOCOL_DEPTH;
    game.limits.protocol_depth = true;
    xboard_time_budget(game.limits);
}

void game_clear_fixed_time() { game.limits.move_time = -1; }

void game_set_level(int moves_per_session, int64_t increment_ms) {
    game.limits.moves_per_session = std::max(moves_per_session, 0);
    game.limits.increment = std::max<int64_t>(increment_ms, 0);
}

SearchResult search_move(const SearchLimits& limits) {
    game.modern_searched = true;
    if (search_options.limit_strength && limits.at_level && !limits.infinite && !limits.open_ended)
        return level_move(limits);
    if (search_options.search_choice == SEARCH_MODERN)
        return modern_think(game_position, game_modern_limits(limits));
    game.modern_searched = false;
    return classic_result(think(game_position, limits));
}

SearchProgress search_progress() {
    if (game.modern_searched) return modern_progress();
    return {classic.iteration_depth, classic.root_move_index, uint32_t(classic.node_count)};
}
