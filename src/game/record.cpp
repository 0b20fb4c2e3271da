// Tarvok chess engine.
// The game record since the last new or set-up: the moves, who played them, and where it began.
#include "game/record.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "game/game.h"
#include "movegen/attack_map.h"
#include "movegen/movegen.h"
#include "notation/move_output.h"
#include "notation/read_line.h"
#include "position/hash.h"
#include "position/make_move.h"

GameRecord game_record;

namespace {

constexpr int TEXT_WIDTH = 79;  // movetext lines are wrapped before this column

// The moves the undo log can take back.
int undo_segments() {
    int count = 0;
    for (int top = game_position.undo_top; top > 0; count++)
        top = segment_marker(game_position.undo_log, top);
    return count;
}

void start_record(RecordOrigin origin, int halfmove_clock, int move_number) {
    // Moves of an earlier record must never vouch for a game played past this one.
    memset(game_record.moves, 0, sizeof game_record.moves);
    memset(game_record.hash_after, 0, sizeof game_record.hash_after);
    memset(game_record.by_computer, 0, sizeof game_record.by_computer);
    game_record.origin = origin;
    game_record.base_segments = undo_segments();
    game_record.start_ply = game_position.ply;
    game_record.start_halfmove = halfmove_clock;
    game_record.first_move_number = move_number;
    fen_from_board(game_position, game_record.start_fen, halfmove_clock, move_number);
}

// Parses a non-negative decimal field; false when the text is not one.
bool read_count(const char* text, int length, int& value) {
    if (length == 0 || length > 6) return false;
    value = 0;
    for (int i = 0; i < length; i++) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

void MovetextSink::word(const char* text) {
    const int length = int(strlen(text));
    if (column > 0 && column + 1 + length > TEXT_WIDTH) {
        fputc('\n', out);
        column = 0;
    }
    if (column > 0) {
        fputc(' ', out);
        column++;
    }
    fputs(text, out);
    column += length;
}

void MovetextSink::end_line() {
    if (column > 0) fputc('\n', out);
    column = 0;
}

const char* game_result_text() {
    if (!has_legal_move(game_position)) {
        build_attack_maps(game_position);
        if (!in_check(game_position)) return "1/2-1/2";
        return game_position.side_to_move() == 0 ? "0-1" : "1-0";
    }
    return game_position.ply >= GAME_PLY_LIMIT ? "1/2-1/2" : "*";
}

const char* record_origin_comment() {
    switch (game_record.origin) {
        case RECORD_WHITE:
            return "{new record: the white command put white on move}";
        case RECORD_BLACK:
            return "{new record: the black command put black on move}";
        case RECORD_LOST:
            return "{new record: the game was changed outside the record}";
        default:
            return nullptr;
    }
}

// The moves are taken back and played again one by one, so that each is written in SAN in the
// position it was played from.
void record_movetext(MovetextSink& sink, bool with_comment) {
    const GameRecord& r = game_record;
    if (with_comment && record_origin_comment() != nullptr) sink.word(record_origin_comment());
    const int n = game_position.ply - r.start_ply;
    for (int i = 0; i < n; i++) retract_move(game_position);
    for (int i = 0; i < n; i++) {
        const Move m = r.moves[game_position.ply];
        const int number =
            r.first_move_number + (game_position.ply - r.start_ply + (r.start_ply & 1)) / 2;
        // A move number stays on the line of its move.
        char text[32];
        int used = 0;
        if (game_position.side_to_move() == 0)
            used = snprintf(text, sizeof text, "%d. ", number);
        else if (i == 0)
            used = snprintf(text, sizeof text, "%d... ", number);
        san_text(game_position, m, text + used);
        sink.word(text);
        apply_move(game_position, m);
    }
}

namespace {

// Who played a side's moves, for the PGN tags.
const char* player_name(int side, const int32_t computer_plays[2]) {
    bool computer = false, person = false;
    for (int i = game_record.start_ply; i < game_position.ply; i++) {
        if ((i & 1) != side) continue;
        if (game_record.by_computer[i])
            computer = true;
        else
            person = true;
    }
    if (!computer && !person) {
        computer = computer_plays[side] != 0;
        person = !computer;
    }
    if (computer && person) return "Player and Tarvok " TARVOK_VERSION;
    return computer ? "Tarvok " TARVOK_VERSION : "Player";
}

}  // namespace

bool record_write_pgn(FILE* out, const int32_t computer_plays[2]) {
    char date[16] = "????.??.??";
    const time_t now = time(nullptr);
    struct tm local {};
    if (localtime_r(&now, &local) != nullptr) strftime(date, sizeof date, "%Y.%m.%d", &local);
    const char* result = game_result_text();

    fprintf(out, "[Event \"Tarvok game\"]\n");
    fprintf(out, "[Site \"?\"]\n");
    fprintf(out, "[Date \"%s\"]\n", date);
    fprintf(out, "[Round \"-\"]\n");
    fprintf(out, "[White \"%s\"]\n", player_name(0, computer_plays));
    fprintf(out, "[Black \"%s\"]\n", player_name(1, computer_plays));
    fprintf(out, "[Result \"%s\"]\n", result);
    if (knightmate_mode) fprintf(out, "[Variant \"knightmate\"]\n");
    if (game_record.origin != RECORD_NEW) {
        fprintf(out, "[SetUp \"1\"]\n");
        fprintf(out, "[FEN \"%s\"]\n", game_record.start_fen);
    }
    fprintf(out, "\n");
    MovetextSink sink{out, 0};
    record_movetext(sink, true);
    sink.word(result);
    sink.end_line();
    fprintf(out, "\n");
    return !ferror(out);
}

// The record describes the game exactly when the undo log holds one segment per recorded move
// above those it began with, and each move led to the position whose hash the game path holds.
bool record_intact() {
    const GameRecord& r = game_record;
    if (game_position.ply < r.start_ply || game_position.ply >= HASH_HISTORY_SIZE) return false;
    if (undo_segments() != r.base_segments + game_position.ply - r.start_ply) return false;
    for (int i = r.start_ply; i < game_position.ply; i++) {
        if (r.hash_after[i] != game_position.hash_history[i + 1]) return false;
    }
    return true;
}

void record_new_game() { start_record(RECORD_NEW, 0, 1); }

void record_setup(const char* fen_text) {
    // The fifth and sixth whitespace-separated fields, when both are numbers.
    const char* fields[6] = {};
    int lengths[6] = {}, count = 0;
    for (const char* p = fen_text; *p != '\0' && count < 6;) {
        while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
        if (*p == '\0') break;
        fields[count] = p;
        while (*p != '\0' && *p != ' ' && !(*p >= '\t' && *p <= '\r')) p++;
        lengths[count] = int(p - fields[count]);
        count++;
    }
    int halfmove = 0, number = 1;
    if (count == 6 && read_count(fields[4], lengths[4], halfmove) &&
        read_count(fields[5], lengths[5], number) && number >= 1) {
        start_record(RECORD_SETUP, halfmove, number);
    } else {
        start_record(RECORD_SETUP, 0, 1);
    }
}

void record_check() {
    if (!record_intact()) start_record(RECORD_LOST, 0, 1 + game_position.ply / 2);
}

GameCounters game_counters() {
    record_check();
    const GameRecord& r = game_record;
    // Plies since the last capture or pawn move: the segments above the last one that set the
    // last-irreversible cell, or all of them and the clock the record began with.
    int since = 0, top = game_position.undo_top;
    bool found = false;
    while (top > 0 && !found) {
        const int marker = segment_marker(game_position.undo_log, top);
        for (int cell = top - 1; cell > marker; cell -= 2)
            found |= game_position.undo_log[cell] == CELL_LAST_IRREVERSIBLE;
        top = marker;
        if (!found) since++;
    }
    const int halfmove = found ? since : since + r.start_halfmove;
    return {halfmove,
            r.first_move_number + (game_position.ply - r.start_ply + (r.start_ply & 1)) / 2};
}

void record_restart(RecordOrigin origin, GameCounters counters) {
    start_record(origin, counters.halfmove_clock, counters.move_number);
}

void record_move(Move m, bool by_computer) {
    const int i = game_position.ply - 1;
    if (i >= 0 && i < HASH_HISTORY_SIZE) {
        game_record.moves[i] = m;
        game_record.hash_after[i] = game_position.hash_history[game_position.ply];
        game_record.by_computer[i] = uint8_t(by_computer);
    }
}

void current_fen(char* text) {
    const GameCounters c = game_counters();
    fen_from_board(game_position, text, c.halfmove_clock, c.move_number);
}
