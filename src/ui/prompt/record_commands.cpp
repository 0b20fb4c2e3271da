// Tarvok chess engine.
// The moves and pgn commands: the game record shown and saved.
#include "ui/prompt/record_commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "game/record.h"
#include "notation/read_line.h"
#include "ui/session.h"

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
    const bool force = fields == 2;
    // "x" refuses to replace an existing file, atomically.
    FILE* out = fopen(name, force ? "w" : "wx");
    if (out == nullptr) {
        if (errno == EEXIST) {
            printf("error: %s exists; 'pgn %s force' overwrites it\n", name, name);
        } else {
            printf("error: cannot write %s: %s\n", name, strerror(errno));
        }
        return;
    }
    const bool written = record_write_pgn(out, computer_plays);
    const int saved_errno = errno;
    if (fclose(out) != 0 || !written) {
        printf("error: cannot write %s: %s\n", name, strerror(written ? errno : saved_errno));
        return;
    }
    printf("game saved in %s\n", name);
}
