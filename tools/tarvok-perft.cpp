// Tarvok chess engine.
// Perft tool: tarvok-perft "FEN" DEPTH [normal|knightmate] [divide]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "movegen/attack_map.h"
#include "movegen/movegen.h"
#include "movegen/perft.h"
#include "notation/move_output.h"
#include "position/board.h"
#include "position/fen.h"
#include "position/hash.h"
#include "position/make_move.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s FEN DEPTH [normal|knightmate] [divide]\n", argv[0]);
        return 2;
    }
    const int depth = atoi(argv[2]);
    bool divide = false;
    for (int i = 3; i < argc; i++) {
        if (strcmp(argv[i], "knightmate") == 0) knightmate_mode = 1;
        else if (strcmp(argv[i], "divide") == 0) divide = true;
        else if (strcmp(argv[i], "normal") != 0) {
            fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    init_tables();
    if (!board_from_fen(argv[1])) return 1;

    const auto start = std::chrono::steady_clock::now();
    uint64_t total = 0;
    if (divide && depth >= 1) {
        build_attack_maps();
        gen_moves(0);
        const int n = move_top;
        for (int i = 0; i < n; i++) {
            const Move m = move_stack[i].move;
            if (leaves_king_attacked(m)) continue;
            write_move_coord(m);
            apply_move(m);
            const uint64_t count = perft(depth - 1);
            retract_move();
            printf(" %llu\n", (unsigned long long)count);
            total += count;
        }
        move_top = 0;
    } else {
        total = perft(depth);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printf("nodes %llu\n", (unsigned long long)total);
    printf("time %.3f s, %.0f nodes/s\n", seconds, seconds > 0 ? total / seconds : 0.0);
    return 0;
}
