// Tarvok chess engine.
// The moves and pgn commands: the game record shown and saved.
#include "ui/prompt/record_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/record.h"
#include "notation/read_line.h"
#include "ui/session.h"

namespace {

// Writes the game to out and closes it: 0, or the number of the error that stopped it.
int write_and_close(FILE* out) {
    const bool written = record_write_pgn(out, session.computer_plays) && fflush(out) == 0;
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

void cmd_moves(const char*) {
    record_check();
    if (record_origin_comment() != nullptr) printf("%s\n", record_origin_comment());
    if (game_record.origin != RECORD_NEW) printf("fen %s\n", game_record.start_fen);
    MovetextSink sink{stdout, 0};
    record_movetext(sink, false);
    const char* result = game_result_text();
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
    record_check();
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
