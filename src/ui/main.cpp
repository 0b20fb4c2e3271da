// Tarvok chess engine.
// Program entry.
#include <cstdio>

#include "ui/engine.h"

int main(int argc, char** argv) {
    engine_startup(argc, argv);
    command_loop(stdin);
    return 0;
}
