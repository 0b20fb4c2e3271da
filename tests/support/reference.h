// Tarvok chess engine.
// Slow, obviously correct versions of what the engine computes fast (the hash, the attack counts,
// the move list and its order, the evaluation), square by square from board alone, and a check
// that holds the fast paths to them. Shared by the tests and the fuzz targets.
#pragma once

#include <cstdint>
#include <vector>

#include "position/board.h"

// What the attack maps once held, counted ray square by ray square.
struct ReferenceMaps {
    uint8_t attacks[2][64];     // attackers of each colour (0 white, 1 black) per square
    int king_square[2];         // the highest king of each colour, 0 when none
    uint8_t pawn_files[2][10];  // pawns per file in cell f + 1
};
ReferenceMaps reference_maps();

// The squares a rook (orthogonal) or bishop (diagonal) on s reaches over occ, walked by file
// and rank.
Bitboard reference_slider(int s, Bitboard occ, bool orthogonal);

// XOR of the keys of the occupied squares, XOR 1 with white to move.
uint32_t reference_hash();

// The pseudo-legal moves of the side to move with their keys, leaving out what keys below key_floor
// as gen_moves does, in the generator's order (own pieces by ascending square, then castling, then
// en passant).
std::vector<MoveEntry> reference_moves(int key_floor);

// The entries sorted by key, then move, highest last: the order the search takes them in.
std::vector<MoveEntry> sorted_entries(std::vector<MoveEntry> entries);

// The static evaluation from pst summed square by square and the per-square counts.
int reference_eval();

// reference_violation: nullptr when every fast computation agrees with its reference in the
// current position (hash, the three attack builds, the check tests, gen_moves and gen_captures,
// lazy picking, static_eval), else a text naming the first that does not. Leaves the position,
// move_top and history as they were; the attack maps are left built.
const char* reference_violation();
