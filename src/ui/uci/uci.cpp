// Tarvok chess engine.
// The UCI front end: handshake, options, positions, go with the GUI's clock, listening in a search.
#include "ui/uci/uci.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "book/book.h"
#include "game/game.h"
#include "game/record.h"
#include "game/settings.h"
#include "movegen/movegen.h"
#include "movegen/perft.h"
#include "nnue/net.h"
#include "notation/line_text.h"
#include "notation/move_output.h"
#include "notation/uci_move.h"
#include "search/modern.h"
#include "search/options.h"
#include "search/result.h"
#include "search/search.h"
#include "search/think.h"
#include "search/tt.h"
#include "ui/input.h"
#include "ui/session.h"

UciFrontEnd uci_front_end;

namespace {

UciFrontEnd& uci = uci_front_end;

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

// A ponder hit: the modern search goes on under the limits the go gave; the classic one, a search
// that has finished, or one whose go named no limit (as a go without any) answers now.
void ponder_hit() {
    uci.pondering = false;
    uci.searching_infinite = false;
    if (uci.search_running && search_options.search_choice == SEARCH_MODERN && uci.go_has_limit) {
        modern_ponderhit(game_position, uci.ponder_limits);
    } else {
        uci.stop_requested = true;
    }
}

// The lines that may not wait for the search, taken in their order: isready is answered, and a
// ponderhit starts the clock, or a stop or quit ends the search, when nothing but isready or debug
// came before it. Every other line stays queued, in order, for the command loop, and so does a
// stop behind one: it belongs to a later search.
void take_urgent_lines() {
    uci.lines_waiting = uci.stop_sent_later = false;
    for (int i = 0; i < input_queued();) {
        const char* line = input_queued_line(i);
        const bool stop = first_word_is(line, "stop"), quit = first_word_is(line, "quit");
        if (first_word_is(line, "isready")) {
            printf("readyok\n");
            input_drop(i);
            continue;
        }
        if (first_word_is(line, "ponderhit") && uci.pondering && !uci.lines_waiting) {
            ponder_hit();
            input_drop(i);
            continue;
        }
        if ((stop || quit) && !uci.lines_waiting) {
            (stop ? uci.stop_requested : uci.quit_after_search) = true;
            input_drop(i);
            return;
        }
        if (stop || quit)
            uci.stop_sent_later = true;
        else if (!first_word_is(line, "debug"))
            uci.lines_waiting = true;
        i++;
    }
}

// Whether a stop can still reach an infinite search: not once the input has ended, nor while the
// queue is full of lines that wait for the search (the poll reads no further then), nor when one
// was sent behind lines that cannot run before this search ends.
bool stop_can_come() {
    return !input_ended() && input_queued() < INPUT_QUEUE_LINES && !uci.stop_sent_later;
}

// A search ends at its stop, and at the end of the input once nothing queued before it waits to
// run: the GUI has gone. An infinite search also ends when no stop can reach it.
void poll_while_thinking() {
    input_poll();
    take_urgent_lines();
    if (uci.stop_requested || uci.quit_after_search || (input_ended() && !uci.lines_waiting) ||
        (uci.searching_infinite && !stop_can_come())) {
        search_aborted = 1;
    }
}

// The commoner of Knightmate written M, as in the FEN and moves this mode reads, in text a front
// end shows: SAN and FEN.
void commoner_as_m(char* text) {
    for (char* c = text; knightmate_mode && *c != '\0'; c++) {
        if (*c == 'N' || *c == 'n')
            *c = char(*c == 'N' ? GUI_COMMONER_LETTER : GUI_COMMONER_LETTER + 32);
    }
}

// SAN PV: the moves of a pv line again in SAN, for a front end that shows them to a person while
// the engine, reading nothing else, thinks. Each move is written in the position it is played in;
// board, ply and the undo log end as they were, as after the pv's own text. The report comes
// between iterations, when the search keeps only its root list below move_top and rebuilds the
// attack maps wherever it reads them, so the search goes on as it would have.
void print_san_line(const Move* line, int length) {
    char text[PV_STACK_SIZE * SAN_SIZE];
    line_san(game_position, line, length, text, sizeof text);
    commoner_as_m(text);
    printf("info string san %s\n", text);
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
    if (report.seldepth > 0) printf("seldepth %d ", report.seldepth);
    if (report.multipv > 0) printf("multipv %d ", report.multipv);
    print_score(report.score);
    printf(" time %lld nodes %d nps %lld", static_cast<long long>(report.elapsed_ms), report.nodes,
           static_cast<long long>(nps));
    if (report.hashfull >= 0) printf(" hashfull %d", report.hashfull);
    Move line[PV_STACK_SIZE];
    int length = report_line(game_position, report, line, PV_STACK_SIZE);
    // A first iteration keeps no line of its own (each root move starts the stack afresh), and
    // GUIs want the move at least.
    if ((length == 0 || line[0] != report.best_move) && report.best_move != 0) {
        line[0] = report.best_move;
        length = 1;
    }
    char text[LINE_TEXT_SIZE];
    line_text(game_position, line, length, true, text);
    // The moves each with a blank behind it; the line ends without one.
    if (length > 0) text[strlen(text) - 1] = '\0';
    printf("%s%s\n", length > 0 ? " pv " : "", text);
    if (settings.san_pv && length > 0) print_san_line(line, length);
}

// Loads book.txt when OwnBook is on in normal chess (quietly: the book's own messages are the
// prompt's); otherwise there is no book.
void load_book_if_wanted() {
    book_drop();
    if (!uci.own_book || knightmate_mode) return;
    game_load_book(nullptr);
    if (opening_book.count == 0)
        printf("info string no book: book.txt is missing or holds no move\n");
    if (opening_book.filled)
        printf(
            "info string book.txt filled the book's storage; the rest of the file is not read\n");
}

void uci_position(const char* line) {
    const char* p = line;
    char word[LONG_LINE_SIZE];
    next_word(p, word, sizeof word);  // "position"
    // Refused until the line is taken.
    uci.position_refused = true;
    if (!next_word(p, word, sizeof word)) {
        error("position needs startpos or fen", "");
        return;
    }
    char field_text[6][96];
    const char* fields[6];
    int count = 0;
    bool from_fen = false;
    if (strcmp(word, "startpos") == 0) {
        if (!next_word(p, word, sizeof word)) word[0] = '\0';
    } else if (strcmp(word, "fen") == 0) {
        from_fen = true;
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
    } else {
        error("position needs startpos or fen", word);
        return;
    }
    SetupRefusal refusal;
    // After the position only its moves may come.
    if (word[0] != '\0' && strcmp(word, "moves") != 0) {
        error("position: expected moves", word);
        return;
    }
    uci.position_refused = !game_setup_strict(from_fen ? fields : nullptr, count,
                                              word[0] != '\0' ? p : nullptr, refusal);
    if (uci.position_refused) error(refusal.what, refusal.detail);
}

// Numbers beyond any clock are read as this much, so that the budgets' sums cannot overflow.
constexpr int64_t UCI_NUMBER_LIMIT = int64_t(1) << 48;

int64_t read_number(const char*& p, bool& ok) {
    char word[32];
    if (!next_word(p, word, sizeof word)) {
        ok = false;
        return 0;
    }
    char* end = nullptr;
    const long long v = strtoll(word, &end, 10);  // saturates where the digits overflow
    if (end == word || *end != '\0') ok = false;
    return std::clamp<int64_t>(v, -UCI_NUMBER_LIMIT, UCI_NUMBER_LIMIT);
}

void wait_for_stop() {
    while (!uci.stop_requested && !uci.quit_after_search) {
        input_poll();
        take_urgent_lines();
        if (uci.stop_requested || uci.quit_after_search || !stop_can_come() || !input_wait())
            return;
    }
}

// A word shaped like a move in coordinates: e2e4, e7e8q.
bool looks_like_move(const char* w) {
    const size_t n = strlen(w);
    return (n == 4 || n == 5) && w[0] >= 'a' && w[0] <= 'h' && w[1] >= '1' && w[1] <= '8' &&
           w[2] >= 'a' && w[2] <= 'h' && w[3] >= '1' && w[3] <= '8';
}

// searchmoves: the moves that follow, those legal here kept (an illegal one is named); the
// first word that is no move is left for the next parameter.
void read_search_moves(const char*& p, SearchLimits& limits) {
    limits.search_move_count = 0;
    char word[32];
    for (const char* q = p; next_word(q, word, sizeof word) && looks_like_move(word); p = q) {
        const Move m = parse_uci_move(game_position, word);
        if (m == 0) {
            printf("info string searchmoves: not a legal move here, ignored: %s\n", word);
        } else if (std::find(uci.go_search_moves, uci.go_search_moves + limits.search_move_count,
                             m) == uci.go_search_moves + limits.search_move_count) {
            uci.go_search_moves[limits.search_move_count++] = m;
        }
    }
    limits.search_moves = limits.search_move_count > 0 ? uci.go_search_moves : nullptr;
}

// The limits of a go line, for the side to move. A parameter it does not know, or one without
// its number, is named in an info string and ignored: the search still answers.
void read_go(const char* line, SearchLimits& limits, bool& ponder) {
    const char* p = line;
    char word[32];
    next_word(p, word, sizeof word);  // "go"
    int64_t clock[2] = {0, 0}, increment[2] = {0, 0};
    bool has_clock[2] = {false, false}, has_move_time = false, has_nodes = false;
    bool has_mate = false;
    limits.depth = 0;
    while (next_word(p, word, sizeof word)) {
        bool ok = true;
        int64_t n = 0;
        // clang-format off
        if (strcmp(word, "wtime") == 0) { if (n = read_number(p, ok); ok) clock[0] = n, has_clock[0] = true; }
        else if (strcmp(word, "btime") == 0) { if (n = read_number(p, ok); ok) clock[1] = n, has_clock[1] = true; }
        else if (strcmp(word, "winc") == 0) { if (n = read_number(p, ok); ok) increment[0] = n; }
        else if (strcmp(word, "binc") == 0) { if (n = read_number(p, ok); ok) increment[1] = n; }
        else if (strcmp(word, "movestogo") == 0) {
            if (n = read_number(p, ok); ok) limits.moves_to_go = int(std::clamp<int64_t>(n, 0, 1000));
        } else if (strcmp(word, "movetime") == 0) {
            if (n = read_number(p, ok); ok) limits.move_time = n, has_move_time = true;
        } else if (strcmp(word, "depth") == 0) {
            if (n = read_number(p, ok); ok) limits.depth = int(std::clamp<int64_t>(n, 1, UCI_MAX_DEPTH));
        } else if (strcmp(word, "nodes") == 0) { if (n = read_number(p, ok); ok) limits.nodes = n, has_nodes = true; }
        else if (strcmp(word, "mate") == 0) {
            if (n = read_number(p, ok); ok) limits.mate = int(std::clamp<int64_t>(n, 0, 500)), has_mate = true;
        } else if (strcmp(word, "searchmoves") == 0) read_search_moves(p, limits);
        else if (strcmp(word, "infinite") == 0) limits.infinite = true;
        else if (strcmp(word, "ponder") == 0) limits.infinite = ponder = true;
        else printf("info string unknown go parameter, ignored: %s\n", word);
        // clang-format on
        if (!ok) printf("info string go: a number is missing, ignored: %s\n", word);
    }
    const int side = game_position.side_to_move();
    limits.clock = has_clock[side] ? std::max<int64_t>(clock[side], 0) : -1;
    limits.increment = std::max<int64_t>(increment[side], 0);
    const bool any_limit =
        has_clock[side] || has_move_time || limits.depth > 0 || has_nodes || has_mate;
    uci.go_has_limit = any_limit;
    // Only infinite and ponder wait for stop. A limit at or below zero, or none at all, leaves no
    // time to think: the search ends at its first look at the limits, with a legal move.
    const bool at_once =
        !limits.infinite && (!any_limit || (has_clock[side] && clock[side] <= 0) ||
                             (has_move_time && limits.move_time <= 0) ||
                             (has_nodes && limits.nodes <= 0) || (has_mate && limits.mate <= 0));
    if (at_once) limits.nodes = 1;
    if (limits.move_time <= 0) limits.move_time = -1;
    if (limits.nodes < 0) limits.nodes = 0;
    if (limits.depth == 0) limits.depth = UCI_MAX_DEPTH;
    // A search for a mate without a clock goes on until it finds one, or a stop.
    if (limits.mate > 0 && limits.clock < 0 && limits.move_time < 0 && limits.nodes == 0)
        limits.iteration_nodes = 0;
}

void print_bestmove(Move best) {
    if (best == 0) {
        // No legal move: mated or stalemated.
        printf("info depth 0 score %s 0\n", in_check_now() ? "mate" : "cp");
        printf("bestmove 0000\n");
    } else {
        char text[UCI_MOVE_SIZE];
        uci_move_text(game_position, best, text);
        printf("bestmove %s\n", text);
    }
}

// go perft N: what a front end needs to let the engine referee a game, as info strings (the
// position as FEN, whether the game goes on, each legal move in coordinates and SAN), then the
// number of leaves at depth N. The commoner of Knightmate is M throughout, as in the FEN and moves
// this mode reads.
void uci_perft(const char* p) {
    // A perft cannot be stopped: the depth is kept where it takes seconds at most.
    bool ok = true;
    const int64_t depth = read_number(p, ok);
    char rest[8];
    if (!ok || depth < 1 || depth > 5 || next_word(p, rest, sizeof rest)) {
        error("go perft takes one depth from 1 to 5", "");
        return;
    }
    char fen[FEN_SIZE];
    current_fen(fen);
    commoner_as_m(fen);
    printf("info string fen %s\n", fen);
    const GameStatus state = game_status();
    const char* status = state == GAME_MATE        ? "checkmate"
                         : state == GAME_STALEMATE ? "stalemate"
                         : state == GAME_AT_LIMIT  ? "plylimit"
                         : in_check_now()          ? "check"
                                                   : "playing";
    // The draws by rule follow the status when the game goes on: a front end may end it there.
    const GameDraw draw = state == GAME_ON ? game_draw() : DRAW_NONE;
    if (draw != DRAW_NONE) {
        status = draw == DRAW_REPETITION ? "draw repetition"
                 : draw == DRAW_FIFTY    ? "draw fifty"
                                         : "draw material";
    }
    printf("info string status %s\n", status);
    LegalMoves list;
    legal_moves(game_position, list);
    char text[SAN_SIZE];
    for (int i = 0; i < list.count; i++) {
        uci_move_text(game_position, list.moves[i], text);
        printf("info string legal %s ", text);
        san_text(game_position, list.moves[i], text);
        commoner_as_m(text);
        printf("%s\n", text);
    }
    printf("Nodes searched: %llu\n",
           static_cast<unsigned long long>(perft(game_position, int(depth))));
}

void uci_go(const char* line) {
    // go perft, the front ends' word, before any search limit is read.
    const char* p = line;
    char word[8];
    if (next_word(p, word, sizeof word) && next_word(p, word, sizeof word) &&
        strcmp(word, "perft") == 0) {
        uci_perft(p);
        return;
    }
    SearchLimits limits;
    bool ponder = false;
    read_go(line, limits, ponder);
    if (uci.position_refused) {
        // The GUI's position is not the one on the board: no move of that one may answer.
        printf("info string no position: the last position line was refused\n");
        printf("bestmove 0000\n");
        return;
    }

    // The book first, in normal chess; its first miss drops it until the next new game.
    const Move book_move =
        opening_book.count > 0 && !limits.infinite ? book_probe(game_position) : 0;
    if (book_move != 0) {
        char text[UCI_MOVE_SIZE];
        uci_move_text(game_position, book_move, text);
        printf("info string book move %s\n", text);
        printf("bestmove %s\n", text);
        return;
    }
    book_drop();
    if (search_options.search_choice == SEARCH_CLASSIC) tt_clear();

    limits.move_overhead = search_options.move_overhead_ms;
    uci_time_budget(limits);
    limits.report = print_info;
    limits.poll = poll_while_thinking;
    limits.at_level = true;  // an infinite or ponder search is never weakened
    // A search for a mate without a clock has no end of its own either.
    uci.searching_infinite = limits.infinite || (limits.mate > 0 && limits.iteration_nodes == 0);
    uci.stop_requested = false;
    uci.pondering = ponder;
    uci.ponder_limits = limits;
    uci.search_running = true;
    const Move best = search_move(limits).best_move;
    uci.search_running = false;
    // A ponder search that had its hit answers at once.
    if (limits.infinite && (!ponder || uci.pondering)) wait_for_stop();
    uci.pondering = false;
    uci.searching_infinite = false;
    print_bestmove(best);
    if (uci.quit_after_search) session.quit_requested = 1;
}

// The nets in use, by their hash.
void print_nets() {
    char normal[NNUE_SOURCE_SIZE + 32], knightmate[NNUE_SOURCE_SIZE + 32];
    printf("info string net normal %s, knightmate %s\n", nnue_describe(0, normal, sizeof normal),
           nnue_describe(1, knightmate, sizeof knightmate));
}

void uci_setoption(const char* line) {
    // setoption name <name words> [value <value words>]
    const char* p = line;
    char word[SETTING_TEXT_SIZE], name[64] = "", value[SETTING_TEXT_SIZE] = "";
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
        if (used + length + 2 > (target == name ? sizeof name : sizeof value)) continue;
        if (used > 0) target[used] = ' ';
        memcpy(target + used + (used > 0), word, length + 1);
    }
    if (same_text(name, "UCI_Variant")) {
        if (same_text(value, "normal")) {
            game_set_variant(0);
        } else if (same_text(value, "knightmate")) {
            game_set_variant(1);  // a normal-chess book holds no Knightmate moves
        } else {
            error("unknown value of UCI_Variant", value);
        }
    } else if (same_text(name, "OwnBook")) {
        if (same_text(value, "true")) {
            uci.own_book = 1;
            load_book_if_wanted();
        } else if (same_text(value, "false")) {
            uci.own_book = 0;
            book_drop();
        } else {
            error("unknown value of OwnBook", value);
        }
    } else if (same_text(name, "Clear Hash")) {
        modern_clear();
    } else {
        char message[SETTING_ERROR_SIZE];
        if (!set_setting(name, value, message)) {
            error(message, "");
        } else if (same_text(name, "EvalFile") || same_text(name, "EvalFileKnightmate")) {
            print_nets();
        } else if (const char* note = setting_note(name)) {
            printf("info string %s\n", note);
        }
    }
}

void uci_newgame() {
    // As new does: fresh hash keys, the start position, the book, and a generator seeded by the
    // clock so that games differ.
    book_drop();
    game_new(uci.own_book != 0, nullptr);
    uci.position_refused = false;
    if (uci.own_book && !knightmate_mode && opening_book.count == 0)
        printf("info string no book: book.txt is missing or holds no move\n");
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
    for (const Setting& s : setting_table) {
        if (!s.shown_by_uci) continue;
        char text[512];
        setting_uci_line(s, text, sizeof text);
        printf("%s\n", text);
    }
    printf("option name Clear Hash type button\n");
    print_nets();
    printf("uciok\n");
}

}  // namespace

void cmd_uci(const char*) {
    // The prompt is still on its line; the GUI reads whole lines.
    if (!session.xboard_mode) printf("\n");
    uci.mode = 1;
    settings_use_uci_defaults();
    session.computer_plays[0] = session.computer_plays[1] = 0;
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
    } else if (strcmp(word, "quit") == 0) session.quit_requested = 1;
    else if (strcmp(word, "setoption") == 0) uci_setoption(line);
    else if (strcmp(word, "debug") == 0) uci_debug(line);
    else error("unknown command", word);
    // clang-format on
}

void uci_reset() { uci = UciFrontEnd{}; }
