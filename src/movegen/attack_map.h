// Tarvok chess engine.
// Per-colour attacker counts, king squares and pawn files, rebuilt from scratch on demand.
#pragma once

#include <cstdint>

struct AttackMap {
    uint8_t attacks[64];    // number of this colour's pieces attacking each square (defenders included)
    int32_t king_square;    // square of this colour's king (highest one if several); 0 when none
    uint8_t pawn_files[10]; // cell f + 1: this colour's pawns on file f; cells 0 and 9 stay 0
};

extern AttackMap attack_maps[2];  // index 0 white, 1 black
extern AttackMap* stm_map;        // the side to move when the maps were last built
extern AttackMap* opp_map;        // the other side

// build_attack_maps: rewrites both maps from board, ply and knightmate_mode.
void build_attack_maps();

// in_check: the side to move's king is attacked; valid right after build_attack_maps.
inline bool in_check() { return opp_map->attacks[stm_map->king_square] != 0; }
