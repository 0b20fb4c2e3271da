// Tarvok chess engine.
// The modern search's move-ordering and evaluation statistics, one set per worker: the butterfly
// and continuation histories of quiet moves, the counter moves, and the correction of the static
// evaluation by what searches found it to miss; with the rules that update them. The killers are
// the search stack's (Frame). The worker's members that read and reward them by the stack are
// in worker.h and history.cpp.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "position/board.h"
#include "search/search.h"

namespace modern {

constexpr int MATE_WIN = MATE_SCORE - 256;  // beyond this a score is a mate

// What searches found the static evaluation to miss, in 1/256 of a centipawn, by side to move
// and three keys: the pawns, white's other pieces and black's. Their sum corrects it.
constexpr int CORRECTION_SIZE = 16384;
constexpr int CORRECTION_GRAIN = 256;
constexpr int CORRECTION_LIMIT = 64 * CORRECTION_GRAIN;

inline int correction_index(uint64_t k) {
    return int(((k ^ (k >> 29)) * 0xBF58476D1CE4E5B9ull) >> 50);
}
static_assert(CORRECTION_SIZE == 1 << 14);

// A history entry moved towards bonus, less the more it already holds.
inline void update_history(int16_t& h, int bonus) {
    h = int16_t(h + bonus - h * std::abs(bonus) / 16384);
}

struct Histories {
    int16_t butterfly[2][4096];  // by side to move and the move's squares
    int32_t correction[2][3][CORRECTION_SIZE];
    // By the previous move's piece and target, then this one's.
    int16_t continuation[13 * 64][13][64];
    Move counter_moves[13][64];  // the quiet reply that cut off, by the previous move's piece and
                                 // target

    // clear: every statistic empty (a new game, Clear Hash).
    void clear();
    // clear_correction: the correction alone emptied, for a new evaluation.
    void clear_correction();

    // The current position's correction entries: by its pawns, by white's other pieces and by
    // black's.
    void correction_entries(const Position& pos, int32_t* (&e)[3]) {
        static constexpr uint64_t mult[6] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full,
                                             0x165667B19E3779F9ull, 0xD6E8FEB86659FD93ull,
                                             0xFF51AFD7ED558CCDull, 0xC4CEB9FE1A85EC53ull};
        uint64_t white = 0, black = 0;
        for (int i = 0; i < 5; i++) {
            white ^= pos.piece_bb[WHITE_KING + i] * mult[i];
            black ^= pos.piece_bb[WHITE_KING + BLACK_OFFSET + i] * mult[i];
        }
        const uint64_t pawns =
            pos.piece_bb[WHITE_PAWN] * mult[5] ^ pos.piece_bb[BLACK_PAWN] * mult[0];
        int32_t(&side)[3][CORRECTION_SIZE] = correction[pos.ply & 1];
        e[0] = &side[0][correction_index(pawns)];
        e[1] = &side[1][correction_index(white)];
        e[2] = &side[2][correction_index(black)];
    }

    // corrected: the static evaluation raw of the current position, corrected.
    int corrected(const Position& pos, int raw) {
        int32_t* e[3];
        correction_entries(pos, e);
        const int c = (*e[0] + *e[1] + *e[2]) / CORRECTION_GRAIN;
        return std::clamp(raw + c, -MATE_WIN + 1, MATE_WIN - 1);
    }

    // update_correction: moves each entry towards what a search of depth found beyond the
    // corrected evaluation, the deeper the more.
    void update_correction(const Position& pos, int raw, int found, int depth) {
        int32_t* e[3];
        correction_entries(pos, e);
        const int weight = std::min(depth + 1, 16);
        const int miss = found - (raw + (*e[0] + *e[1] + *e[2]) / CORRECTION_GRAIN);
        for (int32_t* c : e) {
            *c = std::clamp(*c + miss * CORRECTION_GRAIN * weight / 256, -CORRECTION_LIMIT,
                            CORRECTION_LIMIT);
        }
    }
};

}  // namespace modern
