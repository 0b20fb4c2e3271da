// Tarvok chess engine.
// Line editing and history for a person at a terminal (libedit); part of the program, not the
// library.
#include "ui/line_editor.h"

#include <histedit.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "notation/read_line.h"
#include "ui/engine.h"
#include "ui/input.h"
#include "ui/uci/uci.h"

namespace {

constexpr int HISTORY_LINES = 1000;

// No prompt for a GUI's protocol, as on a pipe.
bool prompting() { return !session.xboard_mode && !uci_front_end.mode; }
const char* prompt(EditLine*) { return prompting() ? "tarvo> " : ""; }

std::string history_path() {
    const char* home = getenv("HOME");
    if (home == nullptr || *home == '\0') {
        const passwd* user = getpwuid(getuid());
        home = user != nullptr ? user->pw_dir : nullptr;
    }
    return home != nullptr ? std::string(home) + "/.tarvok_history" : std::string();
}

// The history lives in a regular file, or in one yet to be made: a device such as /dev/full
// would feed the loader without end, and opening a FIFO would block until someone writes to it.
bool history_file_usable(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

// Said once, at a terminal; the session goes on with a history of this run only.
void history_not_kept(const std::string& path, const char* reason) {
    if (isatty(STDOUT_FILENO))
        printf("error: %s %s; the line history is not kept\n", path.c_str(), reason);
}

bool has_word(const char* line) {
    for (; *line != '\0'; line++) {
        if (*line != ' ' && (*line < '\t' || *line > '\r')) return true;
    }
    return false;
}

}  // namespace

// The engine's own global named history (the move-ordering counters) hides libedit's function
// of that name, so the history list is driven through its wide-character interface.
void line_editor_loop() {
    EditLine* editor = el_init("tarvok", stdin, stdout, stderr);
    HistoryW* history_list = history_winit();
    HistEventW event;
    history_w(history_list, &event, H_SETSIZE, HISTORY_LINES);
    history_w(history_list, &event, H_SETUNIQUE, 1);
    std::string path = history_path();
    if (!path.empty() && !history_file_usable(path)) {
        history_not_kept(path, "is not a regular file");
        path.clear();
    }
    if (!path.empty()) history_w(history_list, &event, H_LOAD, path.c_str());

    el_set(editor, EL_EDITOR, "emacs");
    el_wset(editor, EL_HIST, history_w, history_list);
    el_set(editor, EL_PROMPT, prompt);
    // What readline users expect: Ctrl-R searches back, Home and End in their usual spellings.
    el_set(editor, EL_BIND, "^R", "em-inc-search-prev", nullptr);
    for (const char* home : {"\\e[1~", "\\e[H", "\\eOH", "\\e[7~"})
        el_set(editor, EL_BIND, home, "ed-move-to-beg", nullptr);
    for (const char* end : {"\\e[4~", "\\e[F", "\\eOF", "\\e[8~"})
        el_set(editor, EL_BIND, end, "ed-move-to-end", nullptr);
    el_set(editor, EL_BIND, "\\e[3~", "ed-delete-next-char", nullptr);

    // Lines that arrived while the engine was thinking come first, as the command loop takes them.
    input_attach(stdin);
    while (!session.quit_requested) {
        if (input_queued() > 0 || input_ended()) {
            static char queued[LONG_LINE_SIZE];
            if (prompting()) printf("tarvo> ");
            if (input_next_line(queued, sizeof queued) < 0) break;
            dispatch_line(queued);
            continue;
        }
        fflush(stdout);
        int count = 0;
        const char* text = el_gets(editor, &count);
        if (text == nullptr || count <= 0) {
            printf("\n");  // Ctrl-D leaves the cursor after the prompt
            break;
        }

        // The line as the command loop would keep it: up to the newline, at most 127 characters
        // (UCI's long lines once they are allowed).
        static char line[LONG_LINE_SIZE];
        const int keep = input_line_size() - 1;
        int n = 0;
        for (int i = 0; i < count && text[i] != '\n'; i++) {
            if (n < keep) line[n++] = text[i];
        }
        line[n] = '\0';

        if (has_word(line)) {
            static wchar_t wide[LONG_LINE_SIZE];
            for (int i = 0; i <= n; i++) wide[i] = wchar_t(static_cast<unsigned char>(line[i]));
            history_w(history_list, &event, H_ENTER, wide);
            if (!path.empty()) {
                if (!history_file_usable(path)) {
                    history_not_kept(path, "is no longer a regular file");
                    path.clear();
                } else if (history_w(history_list, &event, H_SAVE, path.c_str()) < 0) {
                    history_not_kept(path, "cannot be written");
                    path.clear();
                }
            }
        }
        dispatch_line(line);
    }

    history_wend(history_list);
    el_end(editor);
}
