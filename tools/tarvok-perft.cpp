// Tarvok chess engine.
// Perft tool: tarvok-perft "FEN" DEPTH [normal|knightmate] [divide]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "arguments.h"
#include "movegen/attack_map.h"
#include "movegen/movegen.h"
#include "movegen/perft.h"
#include "notation/move_output.h"
#include "position/board.h"
#include "position/fen.h"
#include "position/hash.h"
#include "position/make_move.h"

namespace {

// Far beyond any count that finishes, and shallow enough that the move stack holds every level.
constexpr int PERFT_MAX_DEPTH = 20;

void print_usage(FILE* out, const char* program) {
    fprintf(out,
            "usage: %s FEN DEPTH [normal|knightmate] [divide]\n"
            "Counts the leaves of the legal move tree DEPTH plies (0 to %d) below the position\n"
            "FEN, in normal chess unless knightmate is given, and prints the speed; divide\n"
            "prints the count under each root move.\n",
            program, PERFT_MAX_DEPTH);
}

// usage_error: the reason, then the usage, on standard error; the exit status for bad arguments.
int usage_error(const char* program, const char* reason, const char* arg) {
    fprintf(stderr, "%s: %s: %s\n", program, reason, arg);
    print_usage(stderr, program);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // This comes before the count of arguments is checked, because a lone --help would otherwise
    // fail as too few arguments.
    for (int i = 1; i < argc; i++) {
        if (is_help_request(argv[i])) {
            print_usage(stdout, argv[0]);
            return 0;
        }
    }
    if (argc < 3) {
        print_usage(stderr, argv[0]);
        return 2;
    }
    int depth = 0;
    if (!read_whole_number(argv[2], 0, PERFT_MAX_DEPTH, depth)) {
        return usage_error(argv[0], "bad depth", argv[2]);
    }
    bool divide = false;
    // The options may come in any order and may repeat. The word normal changes nothing, so
    // "knightmate normal" still counts Knightmate moves.
    for (int i = 3; i < argc; i++) {
        if (strcmp(argv[i], "knightmate") == 0) {
            knightmate_mode = 1;
        } else if (strcmp(argv[i], "divide") == 0) {
            divide = true;
        } else if (strcmp(argv[i], "normal") != 0) {
            return usage_error(argv[0], "unknown option", argv[i]);
        }
    }
    Position pos;
    // The tables are set up before the FEN is read and before any move is generated.
    init_tables(pos);
    // The "fen error" line on standard output, as the engine prints it, and the reason below.
    if (!board_from_fen(pos, argv[1])) {
        printf("fen error\n\n");
        return usage_error(argv[0], "bad FEN", argv[1]);
    }

    const auto start = std::chrono::steady_clock::now();
    uint64_t total = 0;
    // Depth 0 has no root moves to list, and the branch below would pass perft a depth of -1, so
    // it takes the plain count even with divide.
    if (divide && depth >= 1) {
        build_attack_maps(pos);
        gen_moves(pos, 0);
        // The number of root moves is taken before the loop, since the searches below work on the
        // same position and its move stack. The loop relies on entries 0 to n - 1 staying as they
        // were generated.
        const int n = pos.move_top;
        for (int i = 0; i < n; i++) {
            const Move m = pos.move_stack[i].move;
            // The generated list can hold moves that leave the mover's own king attacked; they are
            // dropped here, so they are neither printed nor counted.
            if (leaves_king_attacked(pos, m)) continue;
            char text[COORD_SIZE];
            // The move's text is made while the position still stands before the move, so this
            // must stay ahead of apply_move.
            coord_text(pos, m, text);
            fputs(text, stdout);
            apply_move(pos, m);
            // One ply is used up by the root move. With DEPTH 3 each root move gets a perft of 2,
            // and the sum is the same total that the plain branch counts.
            const uint64_t count = perft(pos, depth - 1);
            retract_move(pos);
            printf(" %llu\n", static_cast<unsigned long long>(count));
            total += count;
        }
        // Drops the root moves from the stack, which the loop itself never pops.
        pos.move_top = 0;
    } else {
        total = perft(pos, depth);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printf("nodes %llu\n", static_cast<unsigned long long>(total));
    printf("time %.3f s, %.0f nodes/s\n", seconds, seconds > 0 ? double(total) / seconds : 0.0);
    return 0;
}
