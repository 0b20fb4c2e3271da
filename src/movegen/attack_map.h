// Tarvok chess engine.
// Per-colour attacker counts, king squares and pawn files, rebuilt from scratch on demand.
#pragma once

#include <cstdint>

#include "position/board.h"

// build_attack_maps: rewrites both maps from board, ply and knightmate_mode.
void build_attack_maps(Position& pos);

// build_attack_sets: the part of build_attack_maps the search reads: king_square, attacked and
// count_bits of both maps and the role references; attacks and pawn_files are left stale.
void build_attack_sets(Position& pos);

// build_opponent_attacks: less again, what gen_moves and in_check read: both king squares, the
// role references and attacked of the side not to move; everything else is left stale.
void build_opponent_attacks(Position& pos);

// in_check: the side to move's king is attacked; valid right after either build.
inline bool in_check(Position& pos) {
    return (pos.opp_map()->attacked >> pos.stm_map()->king_square) & 1;
}

// side_in_check: in_check without any build: the side to move's king (its highest, or a1 when
// it has none) is attacked, as the maps would count it.
bool side_in_check(Position& pos);

// mover_king_attacked: after apply_move, without any build: the king of the side that has just
// moved (its highest king, or a1 when it has none) is attacked, as the maps would count it.
bool mover_king_attacked(Position& pos);
