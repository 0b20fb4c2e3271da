// Tarvok chess engine.
// Position set-up from FEN text.
#pragma once

#include "position/board.h"

// What the latest failed set-up found wrong: the character (1 = the first of the FEN, after
// leading blanks) and a short description such as "'9' is not a piece, a digit 1-8 or '/'".
struct FenFailure {
    int at;
    char reason[96];
};
extern FenFailure fen_failure;

// board_from_fen: replaces the position by the FEN text; empties the stacks and records the hash.
// A castling right whose king or rook is not on its first square is dropped.
// A text that cannot be read fills fen_failure and leaves the position, ply, the stacks and the
// hash history exactly as they were. Returns true on success.
bool board_from_fen(Position& pos, const char* text);

// position_reset: normal chess at the start position, with the keys and step tables drawn afresh
// from random_state (init_tables) and the stacks empty. Prints nothing.
void position_reset(Position& pos);
