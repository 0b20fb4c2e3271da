// Tarvok chess engine.
// Program entry.
#include <unistd.h>

#include <cstdio>

#include "ui/engine.h"
#if TARVOK_LINE_EDITING
#include "ui/line_editor.h"
#endif

int main(int argc, char** argv) {
    engine_startup(argc, argv);
#if TARVOK_LINE_EDITING
    // A person typing gets line editing; pipes and files are read byte for byte as ever.
    if (isatty(STDIN_FILENO)) {
        line_editor_loop();
        return 0;
    }
#endif
    command_loop(stdin);
    return 0;
}
