// Tarvok chess engine.
// The UCI front end: handshake, options, positions, go with the GUI's clock, listening in a search.
#include "ui/uci.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "book/book.h"
#include "movegen/attack_map.h"
#include "movegen/movegen.h"
#include "movegen/perft.h"
#include "notation/fen_output.h"
#include "notation/move_output.h"
#include "position/fen.h"
#include "position/hash.h"
#include "position/make_move.h"
#include "search/search.h"
#include "search/think.h"
#include "search/tt.h"
#include "ui/engine.h"
#include "ui/input.h"

int32_t uci_mode;
int32_t own_book;

namespace {

// What the poll hook learned while the engine thought.
bool stop_requested;
bool quit_after_search;
bool searching_infinite;
int64_t search_node_limit;  // 0 = none

// The position in force before a position command, put back when the command fails.
uint8_t saved_board[BOARD_CELLS];
int saved_ply;
int saved_undo_top;
uint8_t saved_undo_log[UNDO_LOG_SIZE];
uint32_t saved_hash_history[HASH_HISTORY_SIZE];

void save_position() {
    memcpy(saved_board, board, sizeof board);
    saved_ply = ply;
    saved_undo_top = undo_top;
    memcpy(saved_undo_log, undo_log, size_t(undo_top));
    memcpy(saved_hash_history, hash_history, sizeof hash_history);
}

void restore_position() {
    memcpy(board, saved_board, sizeof board);
    ply = saved_ply;
    undo_top = saved_undo_top;
    memcpy(undo_log, saved_undo_log, size_t(undo_top));
    memcpy(hash_history, saved_hash_history, sizeof hash_history);
    move_top = 0;
    refresh_derived_state();  // the bitboards and sums follow the cells put back
}

// Words of a line: next_word copies the word at p into word (at most size - 1 characters) and
// moves p behind it; false at the end of the line.
bool next_word(const char*& p, char* word, int size) {
    while (*p != '\0' && isspace(uint8_t(*p))) p++;
    if (*p == '\0') return false;
    int n = 0;
    while (*p != '\0' && !isspace(uint8_t(*p))) {
        if (n < size - 1) word[n++] = *p;
        p++;
    }
    word[n] = '\0';
    return true;
}

bool same_text(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

void error(const char* what, const char* detail) {
    printf("info string error: %s%s%s\n", what, detail[0] != '\0' ? ": " : "", detail);
}

bool first_word_is(const char* line, const char* word) {
    char w[16];
    return next_word(line, w, sizeof w) && strcmp(w, word) == 0;
}

// The lines that may not wait for the search: isready is answered, stop and quit end it. Every
// other line stays queued, in order, for the command loop.
void take_urgent_lines() {
    for (int i = 0; i < input_queued();) {
        const char* line = input_queued_line(i);
        if (first_word_is(line, "isready")) {
            printf("readyok\n");
        } else if (first_word_is(line, "stop")) {
            stop_requested = true;
        } else if (first_word_is(line, "quit")) {
            quit_after_search = true;
        } else {
            i++;
            continue;
        }
        input_drop(i);
    }
}

// Whether a stop can still reach an infinite search: not once the input has ended, nor while the
// queue is full of lines that wait for the search (the poll reads no further then).
bool stop_can_come() { return !input_ended() && input_queued() < INPUT_QUEUE_LINES; }

void poll_while_thinking() {
    input_poll();
    take_urgent_lines();
    if (stop_requested || quit_after_search || (searching_infinite && !stop_can_come())) {
        search_aborted = 1;
    }
    if (search_node_limit != 0 && node_count >= search_node_limit) search_aborted = 1;
}

void print_score(int score) {
    // A mate in n moves scores MATE_SCORE - (n - 1); being mated in n, its negation.
    if (score > -MATE_ZONE) {
        printf("score mate %d", MATE_SCORE - score + 1);
    } else if (score < MATE_ZONE) {
        printf("score mate %d", -(MATE_SCORE + score + 1));
    } else {
        printf("score cp %d", score);
    }
}

void print_info(const IterationReport& report) {
    const int64_t nps = int64_t(report.nodes) * 1000 / std::max<int64_t>(report.elapsed_ms, 1);
    printf("info depth %d ", report.depth);
    print_score(report.score);
    printf(" time %lld nodes %d nps %lld", static_cast<long long>(report.elapsed_ms), report.nodes,
           static_cast<long long>(nps));
    Move line[PV_STACK_SIZE];
    int length = take_principal_variation(line, PV_STACK_SIZE);
    // A first iteration keeps no line of its own (each root move starts the stack afresh), and
    // GUIs want the move at least.
    if ((length == 0 || line[0] != report.best_move) && report.best_move != 0) {
        line[0] = report.best_move;
        length = 1;
    }
    if (length > 0) printf(" pv");
    char text[8];
    for (int i = 0; i < length; i++) {
        uci_move_text(line[i], text);
        printf(" %s", text);
        apply_move(line[i]);
    }
    while (ply > root_ply) retract_move();
    printf("\n");
}

// Runs f with standard output sent nowhere: the book speaks to the prompt, not to a GUI.
template <typename F>
void without_output(F f) {
    fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int sink = open("/dev/null", O_WRONLY);
    if (saved >= 0 && sink >= 0) dup2(sink, STDOUT_FILENO);
    f();
    fflush(stdout);
    if (saved >= 0 && sink >= 0) dup2(saved, STDOUT_FILENO);
    if (saved >= 0) close(saved);
    if (sink >= 0) close(sink);
}

// Loads book.txt when OwnBook is on in normal chess; the book is read from the start position.
void load_book_if_wanted() {
    book_drop();
    if (!own_book || knightmate_mode) return;
    save_position();
    board_from_fen(START_FEN);
    without_output([] { book_load("book.txt"); });
    restore_position();
    if (book_count == 0) printf("info string no book: book.txt is missing or holds no move\n");
}

// FEN as UCI GUIs write it, checked field by field, into the reader's form: the Knightmate
// commoner's M becomes the knight code, castling rights need their king and rook in place and an
// en-passant square its pawn. False, with the reason, when the text is no sound position.
bool normalise_fen(const char* fields[6], int count, char* out, int size, const char*& reason) {
    if (count < 2) {
        reason = "a FEN needs at least the placement and the side to move";
        return false;
    }
    char placement[80];
    uint8_t squares[64] = {};
    int n = 0, rank = 7, file = 0, kings[2] = {0, 0};
    for (const char* p = fields[0]; *p != '\0'; p++) {
        char c = *p;
        if (knightmate_mode && (c == 'M' || c == 'm')) c = c == 'M' ? 'N' : 'n';
        if (c == '/') {
            if (file != 8 || rank == 0) {
                reason = "each of the eight ranks must describe eight squares";
                return false;
            }
            rank--;
            file = 0;
        } else if (c >= '1' && c <= '8') {
            file += c - '0';
        } else if (c != '-' && strchr(PIECE_LETTERS, c) != nullptr) {
            if (file < 8) {
                const int code = int(strchr(PIECE_LETTERS, c) - PIECE_LETTERS);
                squares[file * 8 + rank] = uint8_t(code);
                if (code == WHITE_KING) kings[0]++;
                if (code == BLACK_KING) kings[1]++;
                if ((code == WHITE_PAWN || code == BLACK_PAWN) && (rank == 0 || rank == 7)) {
                    reason = "a pawn stands on the first or last rank";
                    return false;
                }
            }
            file++;
        } else {
            reason = "unknown character in the placement";
            return false;
        }
        if (file > 8 || n >= int(sizeof placement) - 1) {
            reason = "each of the eight ranks must describe eight squares";
            return false;
        }
        placement[n++] = c;
    }
    placement[n] = '\0';
    if (rank != 0 || file != 8) {
        reason = "each of the eight ranks must describe eight squares";
        return false;
    }
    if (kings[0] != 1 || kings[1] != 1) {
        reason = "each side needs exactly one king";
        return false;
    }
    if (strcmp(fields[1], "w") != 0 && strcmp(fields[1], "b") != 0) {
        reason = "the side to move must be w or b";
        return false;
    }
    const bool black = fields[1][0] == 'b';

    char castling[5] = "";
    if (count >= 3 && strcmp(fields[2], "-") != 0) {
        int k = 0;
        for (const char* p = fields[2]; *p != '\0'; p++) {
            const char* at = strchr("KQkq", *p);
            if (at == nullptr || k >= 4) {
                reason = "the castling field takes K, Q, k, q or -";
                return false;
            }
            // A right counts only while its king and rook stand where they started.
            const bool white_right = *p == 'K' || *p == 'Q';
            const int king_square = white_right ? SQ_E1 : SQ_E8;
            const int rook_square = (*p == 'K'   ? SQ_H1
                                     : *p == 'Q' ? SQ_A1
                                     : *p == 'k' ? SQ_H8
                                                 : SQ_A8);
            const int king = white_right ? WHITE_KING : BLACK_KING;
            const int rook = white_right ? WHITE_ROOK : BLACK_ROOK;
            if (squares[king_square] == king && squares[rook_square] == rook) castling[k++] = *p;
            castling[k] = '\0';
        }
    }
    char en_passant[3] = "";
    if (count >= 4 && strcmp(fields[3], "-") != 0) {
        const char* e = fields[3];
        if (strlen(e) != 2 || e[0] < 'a' || e[0] > 'h' || e[1] != (black ? '3' : '6')) {
            reason = "bad en-passant square";
            return false;
        }
        // Kept only when the pawn that just stepped twice is there.
        const int pawn_square = (e[0] - 'a') * 8 + (black ? 3 : 4);
        if (squares[pawn_square] == (black ? WHITE_PAWN : BLACK_PAWN)) {
            en_passant[0] = e[0];
            en_passant[1] = e[1];
            en_passant[2] = '\0';
        }
    }
    for (int i = 4; i < count; i++) {
        for (const char* p = fields[i]; *p != '\0'; p++) {
            if (!isdigit(uint8_t(*p))) {
                reason = "the move counters must be numbers";
                return false;
            }
        }
    }
    snprintf(out, size_t(size), "%s %s %s %s", placement, fields[1], castling[0] ? castling : "-",
             en_passant[0] ? en_passant : "-");
    return true;
}

// The side that is not to move must not be in check: its king could be taken.
bool side_not_to_move_in_check() {
    build_attack_maps();
    return stm_map->attacks[opp_map->king_square] != 0;
}

void uci_position(const char* line) {
    const char* p = line;
    char word[LONG_LINE_SIZE];
    next_word(p, word, sizeof word);  // "position"
    if (!next_word(p, word, sizeof word)) {
        error("position needs startpos or fen", "");
        return;
    }
    save_position();
    if (strcmp(word, "startpos") == 0) {
        board_from_fen(START_FEN);
        if (!next_word(p, word, sizeof word)) word[0] = '\0';
    } else if (strcmp(word, "fen") == 0) {
        static char field_text[6][96];
        const char* fields[6];
        int count = 0;
        while (next_word(p, word, sizeof word) && strcmp(word, "moves") != 0) {
            if (count == 6) {
                error("bad FEN", "more than six fields");
                return;
            }
            if (strlen(word) >= sizeof field_text[count]) {
                error("bad FEN", "a field is too long");
                return;
            }
            memcpy(field_text[count], word, strlen(word) + 1);
            fields[count] = field_text[count];
            count++;
        }
        if (strcmp(word, "moves") != 0) word[0] = '\0';
        char fen[128];
        const char* reason = "";
        if (!normalise_fen(fields, count, fen, sizeof fen, reason)) {
            error("bad FEN", reason);
            return;
        }
        if (!board_from_fen(fen)) {
            restore_position();
            error("bad FEN", "the position cannot be set up");
            return;
        }
        if (side_not_to_move_in_check()) {
            restore_position();
            error("bad FEN", "the side not to move is in check");
            return;
        }
    } else {
        error("position needs startpos or fen", word);
        return;
    }

    if (word[0] == '\0') return;
    if (strcmp(word, "moves") != 0) {
        restore_position();
        error("position: expected moves", word);
        return;
    }
    while (next_word(p, word, sizeof word)) {
        const Move m = parse_uci_move(word);
        if (m == 0) {
            restore_position();
            error("illegal move in position", word);
            return;
        }
        if (ply >= GAME_PLY_LIMIT) {
            restore_position();
            error("position", "the game is longer than 1000 plies");
            return;
        }
        apply_move(m);
        hash_history[ply] = position_hash();
    }
}

int64_t read_number(const char*& p, bool& ok) {
    char word[32];
    if (!next_word(p, word, sizeof word)) {
        ok = false;
        return 0;
    }
    char* end = nullptr;
    const long long v = strtoll(word, &end, 10);
    if (end == word || *end != '\0') ok = false;
    return v;
}

void wait_for_stop() {
    while (!stop_requested && !quit_after_search) {
        input_poll();
        take_urgent_lines();
        if (stop_requested || quit_after_search || !stop_can_come() || !input_wait()) return;
    }
}

// go perft N: what a front end needs to let the engine referee a game, as info strings (the
// position as FEN, whether the game goes on, each legal move in coordinates and SAN), then each
// legal move's leaf count at depth N and their sum, as perft tools print them. M is the Knightmate
// commoner throughout, as in the FEN and moves this mode reads.
void uci_perft(const char*& p) {
    // A perft cannot be stopped: the depth is kept where it takes seconds at most.
    bool ok = true;
    const int64_t depth = read_number(p, ok);
    char rest[8];
    if (!ok || depth < 1 || depth > 5 || next_word(p, rest, sizeof rest)) {
        error("go perft takes one depth from 1 to 5", "");
        return;
    }
    char fen[FEN_SIZE];
    fen_from_board(fen, (ply - board[CELL_LAST_IRREVERSIBLE]) & 0xff, ply / 2 + 1);
    Move moves[256];  // more than any position has legal moves
    int count = 0;
    build_attack_maps();
    const bool check = in_check();
    const int base = move_top;
    gen_moves(0);
    for (int i = base; i < move_top; i++) {
        if (!leaves_king_attacked(move_stack[i].move)) moves[count++] = move_stack[i].move;
    }
    move_top = base;
    const auto commoner_is_m = [](char* text) {
        if (!knightmate_mode) return;
        for (char* c = text; *c != '\0'; c++) {
            if (*c == 'N' || *c == 'n') *c = *c == 'N' ? 'M' : 'm';
        }
    };
    commoner_is_m(fen);
    printf("info string fen %s\n", fen);
    const char* status = count == 0              ? (check ? "checkmate" : "stalemate")
                         : ply >= GAME_PLY_LIMIT ? "plylimit"
                         : check                 ? "check"
                                                 : "playing";
    printf("info string status %s\n", status);
    char text[SAN_SIZE];
    for (int i = 0; i < count; i++) {
        uci_move_text(moves[i], text);
        printf("info string legal %s ", text);
        san_text(moves[i], text);
        commoner_is_m(text);
        printf("%s\n", text);
    }
    uint64_t total = 0;
    for (int i = 0; i < count; i++) {
        uci_move_text(moves[i], text);
        apply_move(moves[i]);
        const uint64_t nodes = perft(int(depth) - 1);
        retract_move();
        total += nodes;
        printf("%s: %llu\n", text, static_cast<unsigned long long>(nodes));
    }
    printf("\nNodes searched: %llu\n", static_cast<unsigned long long>(total));
}

void uci_go(const char* line) {
    const char* p = line;
    char word[32];
    next_word(p, word, sizeof word);  // "go"
    UciLimits limits;
    int64_t wtime = -1, btime = -1, winc = 0, binc = 0;
    bool ok = true, any_limit = false;
    const char* first = p;
    if (next_word(first, word, sizeof word) && strcmp(word, "perft") == 0) {
        uci_perft(first);
        return;
    }
    while (ok && next_word(p, word, sizeof word)) {
        // clang-format off
        if (strcmp(word, "wtime") == 0) wtime = read_number(p, ok);
        else if (strcmp(word, "btime") == 0) btime = read_number(p, ok);
        else if (strcmp(word, "winc") == 0) winc = read_number(p, ok);
        else if (strcmp(word, "binc") == 0) binc = read_number(p, ok);
        else if (strcmp(word, "movestogo") == 0)
            limits.moves_to_go = int(std::clamp<int64_t>(read_number(p, ok), 0, 1000));
        else if (strcmp(word, "movetime") == 0) limits.move_time = read_number(p, ok);
        else if (strcmp(word, "depth") == 0)
            limits.depth = int(std::clamp<int64_t>(read_number(p, ok), 1, UCI_MAX_DEPTH));
        else if (strcmp(word, "nodes") == 0) limits.nodes = read_number(p, ok);
        else if (strcmp(word, "infinite") == 0 || strcmp(word, "ponder") == 0)
            limits.infinite = true;
        else {
            error("unknown go parameter", word);
            return;
        }
        // clang-format on
    }
    if (!ok) {
        error("go: a number is missing", word);
        return;
    }
    const bool black = (ply & 1) != 0;
    limits.time_left = black ? btime : wtime;
    limits.increment = std::max<int64_t>(black ? binc : winc, 0);
    any_limit =
        limits.time_left >= 0 || limits.move_time > 0 || limits.depth > 0 || limits.nodes > 0;
    // A go without any limit searches until stop, as infinite does.
    if (!any_limit) limits.infinite = true;

    // The book first, in normal chess; its first miss drops it until the next new game.
    Move best = 0;
    if (book_count > 0 && !limits.infinite) without_output([&] { best = book_probe(); });
    if (best != 0) {
        char text[8];
        uci_move_text(best, text);
        printf("info string book move %s\n", text);
        printf("bestmove %s\n", text);
        return;
    }
    book_drop();
    tt_clear();

    const int32_t saved_time = max_time, saved_hard = hard_time_limit;
    int64_t budget = DEFAULT_MAX_TIME, hard = 0;
    if (limits.time_left >= 0) {
        uci_time_budget(limits.time_left, limits.increment, limits.moves_to_go, budget, hard);
    }
    if (limits.move_time > 0) {
        budget = std::min(budget, limits.move_time);
        hard = hard > 0 ? std::min(hard, limits.move_time) : limits.move_time;
    }
    // An infinite search knows no per-iteration node limit either; stop ends it.
    if (limits.infinite && hard == 0) hard = INT32_MAX;
    max_time = int32_t(std::clamp<int64_t>(budget, 0, INT32_MAX));
    hard_time_limit = int32_t(std::clamp<int64_t>(hard, 0, INT32_MAX));
    search_node_limit = limits.nodes > 0 ? std::min<int64_t>(limits.nodes, INT32_MAX) : 0;
    searching_infinite = limits.infinite;
    stop_requested = false;

    search_poll_hook = poll_while_thinking;
    best = think(limits.depth > 0 ? limits.depth : UCI_MAX_DEPTH);
    if (limits.infinite) wait_for_stop();
    search_poll_hook = nullptr;
    searching_infinite = false;
    search_node_limit = 0;
    max_time = saved_time;
    hard_time_limit = saved_hard;

    if (best == 0) {
        // No legal move: mated or stalemated.
        build_attack_maps();
        printf("info depth 0 score %s 0\n", in_check() ? "mate" : "cp");
        printf("bestmove 0000\n");
    } else {
        char text[8];
        uci_move_text(best, text);
        printf("bestmove %s\n", text);
    }
    if (quit_after_search) quit_requested = 1;
}

void uci_setoption(const char* line) {
    // setoption name <name words> [value <value words>]
    const char* p = line;
    char word[64], name[64] = "", value[64] = "";
    next_word(p, word, sizeof word);  // "setoption"
    if (!next_word(p, word, sizeof word) || strcmp(word, "name") != 0) {
        error("setoption needs name", "");
        return;
    }
    char* target = name;
    while (next_word(p, word, sizeof word)) {
        if (target == name && strcmp(word, "value") == 0) {
            target = value;
            continue;
        }
        // Names and values of several words keep one blank between the words.
        const size_t used = strlen(target), length = strlen(word);
        if (used + length + 2 > sizeof name) continue;
        if (used > 0) target[used] = ' ';
        memcpy(target + used + (used > 0), word, length + 1);
    }
    if (same_text(name, "UCI_Variant")) {
        if (same_text(value, "normal")) {
            knightmate_mode = 0;
            book_allowed = 1;
        } else if (same_text(value, "knightmate")) {
            knightmate_mode = 1;
            book_allowed = 0;
            book_drop();  // a normal-chess book holds no Knightmate moves
        } else {
            error("unknown value of UCI_Variant", value);
        }
    } else if (same_text(name, "OwnBook")) {
        if (same_text(value, "true")) {
            own_book = 1;
            load_book_if_wanted();
        } else if (same_text(value, "false")) {
            own_book = 0;
            book_drop();
        } else {
            error("unknown value of OwnBook", value);
        }
    } else {
        error("unknown option", name);
    }
}

void uci_newgame() {
    // As new does: fresh hash keys, the start position, the book, and a generator seeded by the
    // clock so that games differ.
    init_tables();
    board_from_fen(START_FEN);
    load_book_if_wanted();
    const int64_t seconds = time(nullptr) % 2147483647;
    random_state = int32_t(seconds > 0 ? seconds : 1);
}

void uci_debug(const char* line) {
    const char* p = line;
    char word[16];
    next_word(p, word, sizeof word);
    if (!next_word(p, word, sizeof word) || (strcmp(word, "on") != 0 && strcmp(word, "off") != 0)) {
        error("debug takes on or off", "");
    }
}

void uci_handshake() {
    printf("id name Tarvok " TARVOK_VERSION "\n");
    printf("id author Oren Talvik\n");
    printf("option name UCI_Variant type combo default normal var normal var knightmate\n");
    printf("option name OwnBook type check default false\n");
    printf("uciok\n");
}

}  // namespace

void cmd_uci(const char*) {
    // The prompt is still on its line; the GUI reads whole lines.
    if (!xboard_mode) printf("\n");
    uci_mode = 1;
    computer_plays[0] = computer_plays[1] = 0;
    thinking_output = print_info;
    input_allow_long_lines();
    uci_handshake();
}

void uci_command(const char* line) {
    const char* p = line;
    char word[64];
    if (!next_word(p, word, sizeof word)) return;
    // clang-format off
    if (strcmp(word, "uci") == 0) uci_handshake();
    else if (strcmp(word, "isready") == 0) printf("readyok\n");
    else if (strcmp(word, "ucinewgame") == 0) uci_newgame();
    else if (strcmp(word, "position") == 0) uci_position(line);
    else if (strcmp(word, "go") == 0) uci_go(line);
    else if (strcmp(word, "stop") == 0) {
        // Nothing is searching: a stop that came after the search ended.
    } else if (strcmp(word, "quit") == 0) quit_requested = 1;
    else if (strcmp(word, "setoption") == 0) uci_setoption(line);
    else if (strcmp(word, "debug") == 0) uci_debug(line);
    else error("unknown command", word);
    // clang-format on
}

void uci_reset() {
    uci_mode = 0;
    own_book = 0;
    stop_requested = quit_after_search = searching_infinite = false;
    search_node_limit = 0;
    search_poll_hook = nullptr;
    thinking_output = print_thinking_line;
}

void uci_move_text(Move m, char* text) {
    const int from = move_from(m), to = move_to(m);
    text[0] = char('a' + square_file(from));
    text[1] = char('1' + square_rank(from));
    text[2] = char('a' + square_file(to));
    text[3] = char('1' + square_rank(to));
    text[4] = '\0';
    const bool promotion =
        move_is_special(m) && ((board[from] == WHITE_PAWN && square_rank(to) == 7) ||
                               (board[from] == BLACK_PAWN && square_rank(to) == 0));
    if (promotion) {
        // Variant engines and GUIs call the Knightmate commoner m.
        text[4] = knightmate_mode && move_promotion(m) == 3 ? 'm' : "qrbn"[move_promotion(m) & 3];
        text[5] = '\0';
    }
}

Move parse_uci_move(const char* text) {
    const size_t length = strlen(text);
    if (length != 4 && length != 5) return 0;
    char promotion = length == 5 ? char(tolower(uint8_t(text[4]))) : '\0';
    if (promotion == 'm' && knightmate_mode) promotion = 'n';
    build_attack_maps();
    const int base = move_top;
    gen_moves(0);
    Move found = 0;
    for (int i = base; i < move_top && found == 0; i++) {
        const Move m = move_stack[i].move;
        char name[8];
        uci_move_text(m, name);
        if (knightmate_mode && name[4] == 'm') name[4] = 'n';
        if (strncmp(name, text, 4) == 0 && name[4] == promotion) found = m;
    }
    move_top = base;
    if (found != 0 && leaves_king_attacked(found)) found = 0;
    return found;
}

void uci_time_budget(int64_t time_left, int64_t increment, int moves_to_go, int64_t& budget,
                     int64_t& hard) {
    const int64_t available = std::max<int64_t>(time_left - UCI_MOVE_OVERHEAD, 1);
    const int64_t moves = moves_to_go > 0 ? std::min(moves_to_go, 30) : 30;
    // An eighth of the clock at most, whatever the increment promises.
    const int64_t cap = std::max<int64_t>(available / 8, 1);
    budget = std::min(available / moves + increment * 3 / 4, cap);
    budget = std::max<int64_t>(budget, 1);
    hard = std::max(budget, std::min(4 * budget, cap));
}
