// Tarvok chess engine.
// Per-colour attacker counts, king squares and pawn files.
#include "movegen/attack_map.h"

#include <cstring>

#include "position/board.h"

AttackMap attack_maps[2];
AttackMap* stm_map = &attack_maps[0];
AttackMap* opp_map = &attack_maps[1];

namespace {

inline void add_steps(AttackMap& map, int s, uint8_t mask, const int8_t* offset) {
    while (mask) {
        int d = mask & -mask;
        mask &= uint8_t(mask - 1);
        map.attacks[s + offset[d]]++;
    }
}

// Counts each square of the rays up to and including the first piece met.
inline void add_slides(AttackMap& map, int s, uint8_t mask) {
    while (mask) {
        int d = mask & -mask;
        mask &= uint8_t(mask - 1);
        int t = s;
        do {
            t += king_step_offset[d];
            map.attacks[t]++;
        } while (board[t] == EMPTY && (king_step_mask[t] & d));
    }
}

}  // namespace

void build_attack_maps() {
    memset(attack_maps, 0, sizeof attack_maps);
    stm_map = &attack_maps[ply & 1];
    opp_map = &attack_maps[(ply & 1) ^ 1];

    for (int s = 0; s < 64; s++) {
        int p = board[s];
        if (p == EMPTY || p > BLACK_PAWN) continue;
        AttackMap& map = attack_maps[p >= BLACK_KING];
        int file = square_file(s), rank = square_rank(s);
        switch (p > BLACK_OFFSET ? p - BLACK_OFFSET : p) {
            case WHITE_KING:
                map.king_square = s;
                if (knightmate_mode) add_steps(map, s, knight_jump_mask[s], knight_jump_offset);
                else add_steps(map, s, king_step_mask[s], king_step_offset);
                break;
            case WHITE_QUEEN: add_slides(map, s, king_step_mask[s]); break;
            case WHITE_ROOK: add_slides(map, s, king_step_mask[s] & 0x55); break;
            case WHITE_BISHOP: add_slides(map, s, king_step_mask[s] & 0xAA); break;
            case WHITE_KNIGHT:
                if (knightmate_mode) add_steps(map, s, king_step_mask[s], king_step_offset);
                else add_steps(map, s, knight_jump_mask[s], knight_jump_offset);
                break;
            case WHITE_PAWN:
                map.pawn_files[file + 1]++;
                // A pawn on its last rank attacks nothing: the next rank is off the board.
                if (p == WHITE_PAWN) {
                    if (rank == 7) break;
                    if (file < 7) map.attacks[s + 9]++;
                    if (file > 0) map.attacks[s - 7]++;
                } else {
                    if (rank == 0) break;
                    if (file < 7) map.attacks[s + 7]++;
                    if (file > 0) map.attacks[s - 9]++;
                }
                break;
        }
    }
}
