// Tarvok chess engine.
// Moves typed at the command line or sent by a GUI: played, taken back, or answered.
#pragma once

// move_entry: plays the move the line denotes and records its hash and the move
// (game_play, then typed_move_played); or reports the line: at the prompt "no such move or command:
// <line>"; under a GUI "Illegal move: <word>" when the first word is a coordinate move, nothing for
// "draw", else "Error (unknown command): <word>".
void move_entry(const char* line);

// take_back_two_plies: the GUI's "remove": takes back the last two plies when there are two.
void take_back_two_plies();

// is_protocol_word: GUI words the command table lacks; they are never read as moves.
bool is_protocol_word(const char* line);
