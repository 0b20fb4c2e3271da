// Tarvok chess engine.
// Bench tool: tarvok-bench [DEPTH]
// Searches a fixed set of positions to a fixed depth and prints the total node count, the bench
// signature, and the speed.
#include <chrono>
#include <cstdio>

#include "arguments.h"
#include "bench/bench.h"

namespace {

// The deepest limit the engine sets itself (under a GUI's clock); far beyond what finishes here.
constexpr int BENCH_MAX_DEPTH = 32;

void print_usage(FILE* out, const char* program) {
    fprintf(out,
            "usage: %s [DEPTH]\n"
            "Searches %d fixed positions DEPTH plies deep (1 to %d, default %d) and prints the\n"
            "nodes of each, the speed and the total node count as \"Bench: N\".\n",
            program, BENCH_POSITION_COUNT, BENCH_MAX_DEPTH, BENCH_DEFAULT_DEPTH);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        if (is_help_request(argv[i])) {
            print_usage(stdout, argv[0]);
            return 0;
        }
    }
    int depth = BENCH_DEFAULT_DEPTH;
    if (argc > 2) {
        fprintf(stderr, "%s: one argument at most\n", argv[0]);
        print_usage(stderr, argv[0]);
        return 2;
    }
    if (argc == 2 && !read_whole_number(argv[1], 1, BENCH_MAX_DEPTH, depth)) {
        fprintf(stderr, "%s: bad depth: %s\n", argv[0], argv[1]);
        print_usage(stderr, argv[0]);
        return 2;
    }

    using clock = std::chrono::steady_clock;
    bench_start();
    uint64_t total = 0;
    double total_seconds = 0;
    for (int i = 0; i < BENCH_POSITION_COUNT; i++) {
        const auto start = clock::now();
        const uint64_t nodes = bench_position(i, depth);
        const double seconds = std::chrono::duration<double>(clock::now() - start).count();
        if (nodes == 0) {
            printf("position %d cannot be set up: %s\n", i + 1, bench_positions[i].fen);
            return 1;
        }
        printf("position %2d: %10llu nodes %8.3f s %10.0f nodes/s\n", i + 1,
               static_cast<unsigned long long>(nodes), seconds,
               seconds > 0 ? static_cast<double>(nodes) / seconds : 0.0);
        total += nodes;
        total_seconds += seconds;
    }
    printf("depth %d, %d positions\n", depth, BENCH_POSITION_COUNT);
    printf("nodes %llu\n", static_cast<unsigned long long>(total));
    printf("time %.3f s, %.0f nodes/s\n", total_seconds,
           total_seconds > 0 ? static_cast<double>(total) / total_seconds : 0.0);
    printf("Bench: %llu\n", static_cast<unsigned long long>(total));
    return 0;
}
