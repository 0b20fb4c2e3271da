// Tarvok chess engine.
// The pseudo-legal move generator with ordering keys, on the shared move stack; the legality test.
#pragma once

#include <cstdint>

#include "position/board.h"

// Move-ordering values by piece code, the material part of the keys: 512 per pawn, kings 0.
// clang-format off
inline constexpr int32_t piece_value[13] = {0,
                                            0, 4608, 2560, 1536, 1536, 512,
                                            0, 4608, 2560, 1536, 1536, 512};
// clang-format on
constexpr uint16_t QUIET_KEY = 5120;         // material key of a move to an empty square
constexpr uint16_t CAPTURE_KEY_BASE = 5632;  // plus the captured piece's value

// gen_moves: appends the pseudo-legal moves of the side to move with their keys at move_top.
// Needs the attack maps of the current position. Moves whose material key is below min_key are
// left out, except castling and promotions. The caller leaves MAX_POSITION_MOVES entries free.
void gen_moves(Position& pos, int min_key);

// gen_captures: appends exactly the entries gen_moves(CAPTURE_KEY_BASE) would, in another order:
// the captures that key at least CAPTURE_KEY_BASE, every promotion and the castling moves,
// without walking the quiet squares. Sets min_key like gen_moves.
void gen_captures(Position& pos);

// gen_noisy and gen_quiets: between them the entries gen_moves(0) appends, each move once, with
// key 0 and no history read. gen_noisy lists the captures (en passant included) and every
// promotion; gen_quiets every other move, castling and the double steps with their flags. Need
// the attack maps of the current position, as gen_moves does.
void gen_noisy(Position& pos);
void gen_quiets(Position& pos);

// is_pseudo_legal: m is one of the moves gen_moves(0) lists, flags and promotion included, for
// any int m (a table's move may belong to another position). Needs the maps as gen_moves does.
bool is_pseudo_legal(Position& pos, Move m);

// push_move: appends the ordinary move from -> to unless its material key is below min_key.
int push_move(Position& pos, int from, int to);

// entry_rank: the value entries are ordered by, key above move (moves are never negative), so
// that one comparison orders by key, then by move; no list holds a move twice, so the order is
// total and any sort gives the same result.
constexpr uint32_t entry_rank(const MoveEntry& e) {
    return uint32_t(e.key) << 16 | uint16_t(e.move);
}

// entry_before: x comes before y in a sorted list (the last entry is searched first).
constexpr bool entry_before(const MoveEntry& x, const MoveEntry& y) {
    return entry_rank(x) < entry_rank(y);
}

// sort_entries: sorts move_stack[base .. move_top) by entry_before.
void sort_entries(Position& pos, int base);

// pick_best: moves the highest entry of move_stack[base .. k] to slot k, so that taking entries
// from the top with a pick before each gives the same sequence as sorting first.
void pick_best(Position& pos, int base, int k);

// next_entry: for a list generated at base .. top - 1 and taken from the top down, brings the
// highest of the entries base .. k to k, with move_top at k + 1. The first PICKED_ENTRIES come by
// selection, since most nodes cut off after a move or two; a list that goes on is sorted once.
// Either way the entries come in the order a sort of the whole list gives.
constexpr int PICKED_ENTRIES = 3;
inline void next_entry(Position& pos, int base, int k, int top) {
    const int taken = top - 1 - k;
    if (taken < PICKED_ENTRIES) {
        pick_best(pos, base, k);
    } else if (taken == PICKED_ENTRIES) {
        sort_entries(pos, base);
    }
}

// leaves_king_attacked: 1 when m leaves the mover's king attacked. The maps then describe the
// position after m.
int leaves_king_attacked(Position& pos, Move m);

// is_legal_move: m is one of the legal moves of the current position (rebuilds the attack maps).
bool is_legal_move(Position& pos, Move m);

// The legal moves of a position, for everything outside the search.
struct LegalMoves {
    Move moves[MAX_POSITION_MOVES];
    int count;
};

// legal_moves: the legal moves of the side to move, in generator order, or with by_key from the
// highest key down (the order the search tries them in). Builds the attack maps itself; they then
// describe some other position. Leaves board, ply and move_top as they were.
void legal_moves(Position& pos, LegalMoves& list, bool by_key = false);

// has_legal_move: the side to move has a legal move (rebuilds the attack maps).
bool has_legal_move(Position& pos);
