// Tarvok chess engine.
// The bench: fixed-depth searches of a fixed set of positions.
#include "bench/bench.h"

#include "book/book.h"
#include "game/game.h"
#include "notation/move_input.h"
#include "position/board.h"
#include "position/hash.h"
#include "search/modern.h"
#include "search/search.h"
#include "search/think.h"
#include "search/tt.h"

// Openings, middlegames and endgames of both variants, positions in check, mates in one and two,
// promotions and an en-passant capture. The games after some of them are the engine's own.
const BenchPosition bench_positions[BENCH_POSITION_COUNT] = {
    {START_FEN, 0, ""},
    {START_FEN, 0, "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6"},
    {"rnbqkb1r/pp2pppp/3p1n2/8/3NP3/8/PPP2PPP/RNBQKB1R w KQkq -", 0, ""},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 0, ""},
    {"r1bq1rk1/pp2bppp/2n1pn2/2pp4/2PP4/2N1PN2/PP2BPPP/R1BQ1RK1 w - -", 0, ""},
    {START_FEN, 0,
     "d2d4 d7d5 e2e3 b8c6 g1f3 d8d6 f1d3 e7e5 d4e5 c6e5 e1g1 g8f6 b1c3 c8g4 c3b5 d6e7 d3e2 g4f3 "
     "e2f3 c7c6 b5d4 a7a5 f3e2 f6e4 f2f4 e5g6 d1d3 h7h5 c2c4 d5c4"},
    {"rnbqkbnr/ppp2ppp/8/1B1pp3/4P3/8/PPPP1PPP/RNBQK1NR b KQkq -", 0, ""},
    {"6k1/5ppp/8/8/8/8/r4PPP/1R4K1 w - -", 0, ""},
    {"k7/8/2K5/8/8/8/8/7R w - -", 0, ""},
    {"8/8/8/4k3/8/8/4P3/4K3 w - -", 0, ""},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", 0, ""},
    {"8/P7/8/8/8/8/6kp/K7 w - -", 0, ""},
    {"8/6k1/8/8/3Q4/8/5K2/2q5 w - -", 0, ""},
    {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6", 0, ""},
    {START_FEN, 1, ""},
    {START_FEN, 1, "d2d4 d7d5 d1d3 e7e6 e2e4 d8h4"},
    {START_FEN, 1,
     "d2d4 d7d5 d1d3 e7e6 e2e4 d8h4 e4d5 e6d5 a2a3 e8d6 c1e3 c7c6 a3a4 f7f5 d3c3 h4e4 f1d3 e4e7 "
     "e1f3 d6f7 g1f1 e7b4 c3b4 f8b4"},
    {"3k4/2n5/8/8/8/8/2N2P2/3K4 w - -", 1, ""},
    {"R3k3/8/8/8/8/8/8/4K3 b - -", 1, ""},
    {"r3k3/pp3ppp/8/8/8/8/PP3PPP/4K2R w - -", 1, ""},
};

void bench_start() {
    random_state = 1;
    init_tables(game_position);
}

namespace {

// Plays the moves of the text as a game does.
bool play_moves(const char* text) {
    int position = 0;
    while (text[position] != '\0') {
        int consumed = 0;
        const Move m = read_move(game_position, text + position, consumed);
        if (m == 0 || !game_play(m, false)) return false;
        position += consumed;
        while (text[position] == ' ') position++;
    }
    return true;
}

// The bench position set up, its refusal kept off the stack the search then takes.
bool set_up(const BenchPosition& p) {
    SetupRefusal refusal;
    return game_setup_lenient(p.fen, false, refusal) && play_moves(p.moves);
}

}  // namespace

namespace {

uint64_t bench_one(int index, int depth, bool modern) {
    if (index < 0 || index >= BENCH_POSITION_COUNT) return 0;
    const BenchPosition& p = bench_positions[index];

    const int variant = knightmate_mode;
    game_set_variant(p.knightmate);
    const bool ok = set_up(p);

    uint64_t nodes = 0;
    if (ok) {
        // As a computer move: no book, empty tables, and only the depth ends the search. The
        // thinking lines go nowhere.
        // Each search by name, whatever the Search setting says.
        book_drop();
        tt_clear();
        SearchLimits limits;
        limits.depth = depth;
        if (modern) {
            modern_clear();
            ModernLimits m;
            m.depth = depth;
            nodes = modern_think(game_position, m).nodes;
        } else {
            think(game_position, limits);
            nodes = uint64_t(uint32_t(classic.node_count));
        }
    }
    game_set_variant(variant);
    return nodes;
}

}  // namespace

uint64_t bench_position(int index, int depth) { return bench_one(index, depth, false); }

uint64_t bench_position_modern(int index, int depth) { return bench_one(index, depth, true); }

uint64_t run_modern_bench(int depth) {
    bench_start();
    uint64_t total = 0;
    for (int i = 0; i < BENCH_POSITION_COUNT; i++) total += bench_position_modern(i, depth);
    return total;
}

uint64_t run_bench(int depth) {
    bench_start();
    uint64_t total = 0;
    for (int i = 0; i < BENCH_POSITION_COUNT; i++) total += bench_position(i, depth);
    return total;
}
