// Tarvok chess engine.
// The game record since the last new or set-up, and the moves and pgn commands.
#include "ui/game_record.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "movegen/attack_map.h"
#include "movegen/movegen.h"
#include "notation/move_output.h"
#include "notation/read_line.h"
#include "position/hash.h"
#include "position/make_move.h"
#include "ui/board_display.h"
#include "ui/engine.h"

GameRecord game_record;

bool record_intact();

namespace {

constexpr int TEXT_WIDTH = 79;  // movetext lines are wrapped before this column

// The moves the undo log can take back.
int undo_segments() {
    int count = 0;
    for (int top = undo_top; top > 0; count++) {
        while (int8_t(undo_log[top - 1]) >= 0) top -= 2;
        top--;
    }
    return count;
}

void start_record(RecordOrigin origin, int halfmove_clock, int move_number) {
    // Moves of an earlier record must never vouch for a game played past this one.
    memset(game_record.moves, 0, sizeof game_record.moves);
    memset(game_record.hash_after, 0, sizeof game_record.hash_after);
    memset(game_record.by_computer, 0, sizeof game_record.by_computer);
    game_record.origin = origin;
    game_record.base_segments = undo_segments();
    game_record.start_ply = ply;
    game_record.start_halfmove = halfmove_clock;
    game_record.first_move_number = move_number;
    fen_from_board(game_record.start_fen, halfmove_clock, move_number);
}

// When the record has lost track of the game (moves played or set-ups made past it), it starts
// again at the current position; the game itself is left alone.
void check_record() {
    if (!record_intact()) start_record(RECORD_LOST, 0, 1 + ply / 2);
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

// The result of the game in the current position: "1-0", "0-1", "1/2-1/2", or "*" while it goes on.
const char* game_result() {
    if (!has_legal_move()) {
        build_attack_maps();
        if (!in_check()) return "1/2-1/2";
        return (ply & 1) == 0 ? "0-1" : "1-0";
    }
    return ply >= GAME_PLY_LIMIT ? "1/2-1/2" : "*";
}

// Movetext words written to a stream, wrapped before TEXT_WIDTH.
struct TextSink {
    FILE* out;
    int column;

    void word(const char* text) {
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
    void end_line() {
        if (column > 0) fputc('\n', out);
        column = 0;
    }
};

// The comment that opens a record begun in the middle of a game.
const char* origin_comment() {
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

// Writes the numbered moves and the result. The moves are taken back and played again one by one,
// so that each is written in SAN in the position it was played from; the position, the undo log
// and ply end as they were.
void write_movetext(TextSink& sink, bool with_comment) {
    const GameRecord& r = game_record;
    if (with_comment && origin_comment() != nullptr) sink.word(origin_comment());
    const int n = ply - r.start_ply;
    for (int i = 0; i < n; i++) retract_move();
    for (int i = 0; i < n; i++) {
        const Move m = r.moves[ply];
        const int number = r.first_move_number + (ply - r.start_ply + (r.start_ply & 1)) / 2;
        // A move number stays on the line of its move.
        char text[32];
        int used = 0;
        if ((ply & 1) == 0)
            used = snprintf(text, sizeof text, "%d. ", number);
        else if (i == 0)
            used = snprintf(text, sizeof text, "%d... ", number);
        san_text(m, text + used);
        sink.word(text);
        apply_move(m);
    }
}

// Who played a side's moves, for the PGN tags.
const char* player_name(int side) {
    bool computer = false, person = false;
    for (int i = game_record.start_ply; i < ply; i++) {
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

bool write_pgn(FILE* out) {
    char date[16] = "????.??.??";
    const time_t now = time(nullptr);
    struct tm local {};
    if (localtime_r(&now, &local) != nullptr) strftime(date, sizeof date, "%Y.%m.%d", &local);
    const char* result = game_result();

    fprintf(out, "[Event \"Tarvok game\"]\n");
    fprintf(out, "[Site \"?\"]\n");
    fprintf(out, "[Date \"%s\"]\n", date);
    fprintf(out, "[Round \"-\"]\n");
    fprintf(out, "[White \"%s\"]\n", player_name(0));
    fprintf(out, "[Black \"%s\"]\n", player_name(1));
    fprintf(out, "[Result \"%s\"]\n", result);
    if (knightmate_mode) fprintf(out, "[Variant \"knightmate\"]\n");
    if (game_record.origin != RECORD_NEW) {
        fprintf(out, "[SetUp \"1\"]\n");
        fprintf(out, "[FEN \"%s\"]\n", game_record.start_fen);
    }
    fprintf(out, "\n");
    TextSink sink{out, 0};
    write_movetext(sink, true);
    sink.word(result);
    sink.end_line();
    fprintf(out, "\n");
    return !ferror(out);
}

// Writes the game to out and closes it: 0, or the number of the error that stopped it.
int write_and_close(FILE* out) {
    const bool written = write_pgn(out) && fflush(out) == 0;
    int error = written ? 0 : (errno != 0 ? errno : EIO);
    if (written && fsync(fileno(out)) != 0 && errno != EINVAL) error = errno;
    if (fclose(out) != 0 && error == 0) error = errno;
    return error;
}

// Saves the game as name through a scratch file beside it, moved into place once complete: a
// write that fails leaves no partial game, and a file it was to replace stays whole. A device or
// FIFO has no contents to spoil and is written directly. Returns 0 or the error's number (EEXIST
// when name exists and replace is not set).
int save_pgn(const char* name, bool replace) {
    struct stat st {};
    const bool exists = stat(name, &st) == 0;
    if (exists && !replace) return EEXIST;
    if (exists && S_ISDIR(st.st_mode)) return EISDIR;
    errno = 0;
    if (exists && !S_ISREG(st.st_mode)) {
        FILE* out = fopen(name, "w");
        return out == nullptr ? errno : write_and_close(out);
    }
    // A link stays a link: the file it leads to is the one replaced.
    char target[PATH_MAX];
    if (exists && realpath(name, target) == nullptr) return errno;
    if (!exists && snprintf(target, sizeof target, "%s", name) >= int(sizeof target))
        return ENAMETOOLONG;
    const char* slash = strrchr(target, '/');
    const int dir_length = slash == nullptr ? 0 : int(slash - target) + 1;
    char scratch[PATH_MAX + 32];
    snprintf(scratch, sizeof scratch, "%.*s.%s.XXXXXX", dir_length, target, target + dir_length);
    const int fd = mkstemp(scratch);
    if (fd < 0 && exists && errno == EACCES) {
        // A file one may write in a directory one may not: only in place.
        FILE* out = fopen(name, "w");
        return out == nullptr ? errno : write_and_close(out);
    }
    if (fd < 0) return errno;
    // The mode a plain create would give, or the replaced file's.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, exists ? st.st_mode & 07777 : 0666 & ~mask);
    FILE* out = fdopen(fd, "w");
    int error = 0;
    if (out == nullptr) {
        error = errno;
        close(fd);
    } else {
        errno = 0;
        error = write_and_close(out);
    }
    // Without replace, link refuses a name that has appeared meanwhile, where rename would not.
    if (error == 0 && (replace ? rename(scratch, target) : link(scratch, target)) != 0)
        error = errno;
    unlink(scratch);
    return error;
}

}  // namespace

// The record describes the game exactly when the undo log holds one segment per recorded move
// above those it began with, and each move led to the position whose hash the game path holds.
bool record_intact() {
    const GameRecord& r = game_record;
    if (ply < r.start_ply || ply >= HASH_HISTORY_SIZE) return false;
    if (undo_segments() != r.base_segments + ply - r.start_ply) return false;
    for (int i = r.start_ply; i < ply; i++) {
        if (r.hash_after[i] != hash_history[i + 1]) return false;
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

GameCounters game_counters() {
    check_record();
    const GameRecord& r = game_record;
    // Plies since the last capture or pawn move: the segments above the last one that set the
    // last-irreversible cell, or all of them and the clock the record began with.
    int since = 0, top = undo_top;
    bool found = false;
    while (top > 0 && !found) {
        while (int8_t(undo_log[top - 1]) >= 0) {
            if (undo_log[top - 1] == CELL_LAST_IRREVERSIBLE) found = true;
            top -= 2;
        }
        top--;
        if (!found) since++;
    }
    const int halfmove = found ? since : since + r.start_halfmove;
    return {halfmove, r.first_move_number + (ply - r.start_ply + (r.start_ply & 1)) / 2};
}

void record_restart(RecordOrigin origin, GameCounters counters) {
    start_record(origin, counters.halfmove_clock, counters.move_number);
}

void record_move(Move m, bool by_computer) {
    const int i = ply - 1;
    if (i >= 0 && i < HASH_HISTORY_SIZE) {
        game_record.moves[i] = m;
        game_record.hash_after[i] = hash_history[ply];
        game_record.by_computer[i] = uint8_t(by_computer);
    }
    if (board_display && !xboard_mode) print_diagram();
}

void current_fen(char* text) {
    const GameCounters c = game_counters();
    fen_from_board(text, c.halfmove_clock, c.move_number);
}

void cmd_moves(const char*) {
    check_record();
    if (origin_comment() != nullptr) printf("%s\n", origin_comment());
    if (game_record.origin != RECORD_NEW) printf("fen %s\n", game_record.start_fen);
    TextSink sink{stdout, 0};
    write_movetext(sink, false);
    const char* result = game_result();
    if (strcmp(result, "*") != 0) sink.word(result);
    if (sink.column == 0) sink.word("no moves");
    sink.end_line();
}

void cmd_pgn(const char* line) {
    char name[LINE_SIZE], option[LINE_SIZE];
    const int fields = sscanf(line, "%*s %127s %127s", name, option);
    if (fields < 1 || (fields == 2 && strcmp(option, "force") != 0)) {
        printf("error: %s\n", "usage: pgn FILE [force]");
        return;
    }
    check_record();
    const int error = save_pgn(name, fields == 2);
    if (error == EEXIST) {
        printf("error: %s exists; 'pgn %s force' overwrites it\n", name, name);
        return;
    }
    if (error != 0) {
        printf("error: cannot write %s: %s\n", name, strerror(error));
        return;
    }
    printf("game saved in %s\n", name);
}
