// Tarvok chess engine.
// The tables filled once at start-up (and again by `new`): the Zobrist keys, the step offsets and
// the castling masks.
#include "position/tables.h"

#include "position/board.h"
#include "position/hash.h"
#include "position/random.h"

int8_t king_step_offset[129];
int8_t knight_jump_offset[129];
uint8_t castling_mask[64];

void init_tables(Position& pos) {
    // One generator step per key byte, least significant byte first, piece code 1 first.
    for (int p = 1; p <= 12; p++) {
        for (int s = 0; s < 64; s++) {
            uint32_t key = 0;
            for (int k = 0; k < 4; k++) key |= uint32_t(next_random() & 0xFF) << (8 * k);
            zobrist_key[p][s] = key;
        }
    }

    static constexpr int8_t KING_OFFSETS[8] = {1, 9, 8, 7, -1, -9, -8, -7};
    static constexpr int8_t KNIGHT_OFFSETS[8] = {-6, 10, 17, 15, -10, 6, -15, -17};
    for (int d = 0; d < 8; d++) {
        king_step_offset[1 << d] = KING_OFFSETS[d];
        knight_jump_offset[1 << d] = KNIGHT_OFFSETS[d];
    }

    for (int s = 0; s < 64; s++) castling_mask[s] = 0;
    castling_mask[SQ_A1] = WHITE_QUEENSIDE;
    castling_mask[SQ_E1] = WHITE_KINGSIDE | WHITE_QUEENSIDE;
    castling_mask[SQ_H1] = WHITE_KINGSIDE;
    castling_mask[SQ_A8] = BLACK_QUEENSIDE;
    castling_mask[SQ_E8] = BLACK_KINGSIDE | BLACK_QUEENSIDE;
    castling_mask[SQ_H8] = BLACK_KINGSIDE;

    refresh_derived_state(pos);  // the board's key sum under the new keys
}
