// Tarvok chess engine.
// Position set-up from FEN text.
#pragma once

// board_from_fen: replaces the position by the FEN text; empties the stacks and records the hash.
// On a bad placement it prints "fen error" and an empty line, keeps the squares read so far, clears
// the three state cells and leaves ply and the stacks untouched. Returns true on success.
bool board_from_fen(const char* text);
