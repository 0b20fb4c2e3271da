// Tarvok chess engine.
// Bench tool: tarvok-bench [DEPTH] [NAME=VALUE ...]
// Searches a fixed set of positions to a fixed depth and prints the total node count, the bench
// signature, and the speed.
#include <chrono>
#include <cstdio>

#include "arguments.h"
#include "bench/bench.h"
#include "game/settings.h"

namespace {

// The deepest limit the engine sets itself (under a GUI's clock); far beyond what finishes here.
constexpr int BENCH_MAX_DEPTH = 32;

// The caller picks the stream: requested help goes to standard output and ends with status 0,
// while a usage text after a bad argument goes to standard error.
void print_usage(FILE* out, const char* program) {
    fprintf(out,
            "usage: %s [DEPTH] [NAME=VALUE ...]\n"
            "Searches %d fixed positions DEPTH plies deep (1 to %d, default %d) and prints the\n"
            "nodes of each, the speed and the total node count as \"Bench: N\"; then the modern\n"
            "search six plies deeper over the same positions, \"Modern bench: N\". Settings\n"
            "(as the engine takes them, e.g. Eval=net) apply to the modern search.\n",
            program, BENCH_POSITION_COUNT, BENCH_MAX_DEPTH, BENCH_DEFAULT_DEPTH);
}

}  // namespace

int main(int argc, char** argv) {
    // Help is looked for in a pass of its own, so it wins wherever it stands and no setting has
    // been applied or bad argument reported before it.
    for (int i = 1; i < argc; i++) {
        if (is_help_request(argv[i])) {
            print_usage(stdout, argv[0]);
            return 0;
        }
    }
    int depth = BENCH_DEFAULT_DEPTH;
    // Counts the arguments that are not settings, so that a second one is refused even if it is a
    // valid number.
    int depths = 0;
    for (int i = 1; i < argc; i++) {
        char message[SETTING_ERROR_SIZE];
        // Settings are sorted out first, so they may stand before or after the depth. With "12
        // Eval=net 14", 12 is read while depths goes from 0 to 1, the setting is applied, and 14
        // then finds depths at 1 and ends the run.
        if (is_setting_argument(argv[i])) {
            if (!set_setting_text(argv[i], message)) {
                fprintf(stderr, "%s: %s\n", argv[0], message);
                return 2;
            }
        } else if (depths++ > 0) {
            fprintf(stderr, "%s: one depth at most\n", argv[0]);
            print_usage(stderr, argv[0]);
            // The depth keeps its default unless the whole text is a number in range, so 0, 33 and
            // "12x" all end here.
            return 2;
        } else if (!read_whole_number(argv[i], 1, BENCH_MAX_DEPTH, depth)) {
            fprintf(stderr, "%s: bad depth: %s\n", argv[0], argv[i]);
            print_usage(stderr, argv[0]);
            return 2;
        }
    }

    using clock = std::chrono::steady_clock;
    bench_start();
    uint64_t total = 0;
    double total_seconds = 0;
    for (int i = 0; i < BENCH_POSITION_COUNT; i++) {
        // The clock runs around the search alone, which keeps the printing out of the speed.
        const auto start = clock::now();
        const uint64_t nodes = bench_position(i, depth);
        const double seconds = std::chrono::duration<double>(clock::now() - start).count();
        // A count of zero is the sign that the position could not be set up. The run stops with
        // status 1, apart from the 2 used for bad arguments.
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

    // The modern search over the same positions, deeper.
    const int modern_depth = depth + MODERN_BENCH_EXTRA_DEPTH;
    bench_start();
    uint64_t modern_total = 0;
    double modern_seconds = 0;
    for (int i = 0; i < BENCH_POSITION_COUNT; i++) {
        const auto start = clock::now();
        modern_total += bench_position_modern(i, modern_depth);
        modern_seconds += std::chrono::duration<double>(clock::now() - start).count();
    }
    printf("modern depth %d, time %.3f s, %.0f nodes/s\n", modern_depth, modern_seconds,
           modern_seconds > 0 ? static_cast<double>(modern_total) / modern_seconds : 0.0);
    printf("Modern bench: %llu\n", static_cast<unsigned long long>(modern_total));
    return 0;
}
