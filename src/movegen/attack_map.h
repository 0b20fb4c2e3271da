// Tarvok chess engine.
// Per-colour attacker counts, king squares and pawn files, rebuilt from scratch on demand.
#pragma once

#include <cstdint>

#include "position/board.h"

constexpr int COUNT_PLANES = 5;  // no square has more than 16 attackers of one colour

struct AttackMap {
    // The number of this colour's pieces attacking each square (defenders included).
    uint8_t attacks[64];
    int32_t king_square;     // square of this colour's king (highest one if several); 0 when none
    uint8_t pawn_files[10];  // cell f + 1: this colour's pawns on file f; cells 0 and 9 stay 0
    Bitboard attacked;       // the squares whose count is above 0
    Bitboard count_bits[COUNT_PLANES];  // bit i of every square's count, bit-sliced
};

extern AttackMap attack_maps[2];  // index 0 white, 1 black
extern AttackMap* stm_map;        // the side to move when the maps were last built
extern AttackMap* opp_map;        // the other side

// build_attack_maps: rewrites both maps from board, ply and knightmate_mode.
void build_attack_maps();

// build_attack_sets: the part of build_attack_maps the search reads: king_square, attacked and
// count_bits of both maps and the role references; attacks and pawn_files are left stale.
void build_attack_sets();

// build_opponent_attacks: less again, what gen_moves and in_check read: both king squares, the
// role references and attacked of the side not to move; everything else is left stale.
void build_opponent_attacks();

// in_check: the side to move's king is attacked; valid right after either build.
inline bool in_check() { return (opp_map->attacked >> stm_map->king_square) & 1; }

// side_in_check: in_check without any build: the side to move's king (its highest, or a1 when
// it has none) is attacked, as the maps would count it.
bool side_in_check();

// mover_king_attacked: after apply_move, without any build: the king of the side that has just
// moved (its highest king, or a1 when it has none) is attacked, as the maps would count it.
bool mover_king_attacked();
