// Tarvok chess engine.
// Sanity checks of the whole position state, for the fuzzers and the long-running tests.
#pragma once

#include <cstdint>

#include "position/board.h"

// position_invariant_violation: nullptr when board, ply and the stacks are sane, else a short text
// naming the first fault found. Cells 0-63 hold piece codes, the castling cell only the four bits,
// the en-passant cell 0 or a square on the fourth or fifth rank; ply and the tops lie inside their
// arrays; the undo log is a well-formed chain of segments, one per ply since the last set-up, whose
// replay gives sane values only; the derived bitboards and key sum agree with the squares. With
// between_commands, also what holds whenever the command loop waits: move_top 0 and ply within
// the game limit.
const char* position_invariant_violation(Position& pos, bool between_commands = false);

// The state a command that fails must leave alone, for before/after comparisons.
struct PositionSnapshot {
    uint8_t board[BOARD_CELLS];
    int ply;
    int undo_top;
    int move_top;

    bool operator==(const PositionSnapshot& other) const;
    bool operator!=(const PositionSnapshot& other) const { return !(*this == other); }
};

PositionSnapshot take_snapshot(Position& pos);
