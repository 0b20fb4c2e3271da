// Tarvok chess engine.
// The moves and pgn commands: the game record shown and saved.
#pragma once

// cmd_moves: prints the record in SAN with move numbers (the set-up FEN first).
void cmd_moves(const char* line);

// cmd_pgn: "pgn FILE [force]": writes the record as a PGN game; an existing file only with force.
void cmd_pgn(const char* line);
