// Tarvok chess engine.
// Playing levels: the Elo table and the weighted choice among the root lines.
#include "search/levels.h"

#include "movegen/movegen.h"
#include "search/options.h"

namespace {

// Anchor levels, Elo ascending; between two the values are interpolated. Fitted to 550 games
// at 1:00+0.6 against Stockfish 15.1 at 1350 to 1800 (tools/calibrate-levels.sh), with the nets:
// from 1200 up a doubling of the budget is worth about 110 Elo; below it far more, as a search of
// a few hundred nodes barely sees a capture.
struct LevelAnchor {
    int32_t elo;
    int64_t nodes;
    int32_t spread, window;
};
constexpr LevelAnchor LEVEL_ANCHORS[] = {
    {1000, 730, 420, 420},   {1200, 1200, 360, 370},  {1400, 3500, 250, 290},
    {1600, 15000, 180, 220}, {1800, 55000, 120, 160}, {LEVEL_ELO_MAX, 0, 0, 0},
};
constexpr int ANCHORS = int(sizeof LEVEL_ANCHORS / sizeof LEVEL_ANCHORS[0]);

constexpr int NOISE_STEPS = 1024;  // resolution of a draw: spread * draw / NOISE_STEPS

int64_t between(int64_t low, int64_t high, int32_t at, int32_t from, int32_t to) {
    return low + (high - low) * (at - from) / (to - from);
}

}  // namespace

Level level_for_elo(int32_t elo) {
    if (elo >= LEVEL_ELO_MAX) return {LEVEL_ELO_MAX, 0, 1, 0, 0};
    if (elo < LEVEL_ANCHORS[0].elo) elo = LEVEL_ANCHORS[0].elo;
    int i = 0;
    while (i + 2 < ANCHORS && LEVEL_ANCHORS[i + 1].elo <= elo) i++;
    const LevelAnchor& a = LEVEL_ANCHORS[i];
    const LevelAnchor& b = LEVEL_ANCHORS[i + 1];
    // The last weakened anchor's budget carries on up to full strength.
    const int64_t high_nodes = b.nodes != 0 ? b.nodes : a.nodes * 3;
    return {elo, between(a.nodes, high_nodes, elo, a.elo, b.elo), LEVEL_LINES,
            int32_t(between(a.spread, b.spread, elo, a.elo, b.elo)),
            int32_t(between(a.window, b.window, elo, a.elo, b.elo))};
}

uint64_t level_random(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

Move level_pick(const LevelRootLine* lines, int count, const Level& level, uint64_t& state) {
    if (count <= 0) return 0;
    const int64_t best_score = lines[0].score;
    Move choice = lines[0].move;
    int64_t choice_value = INT64_MIN;
    for (int i = 0; i < count; i++) {
        // Draw first, whatever the line, so that every level uses the same draws.
        const int64_t draw = int64_t(level_random(state) % NOISE_STEPS);
        if (best_score - lines[i].score > level.window) continue;
        const int64_t value = int64_t(lines[i].score) * NOISE_STEPS + level.spread * draw;
        if (value > choice_value) {
            choice_value = value;
            choice = lines[i].move;
        }
    }
    return choice;
}

Move level_choose(Position& pos, const LevelRootLine* lines, int count, Move best,
                  const Level& level, uint64_t& state) {
    LevelRootLine legal[LEVEL_LINES];
    int kept = 0;
    bool best_kept = false;
    for (int i = 0; i < count && kept < LEVEL_LINES; i++) {
        if (!is_legal_move(pos, lines[i].move)) continue;
        best_kept = best_kept || lines[i].move == best;
        legal[kept++] = lines[i];
    }
    if (!best_kept) return best;
    return level_pick(legal, kept, level, state);
}
