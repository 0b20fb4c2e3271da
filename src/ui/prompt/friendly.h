// Tarvok chess engine.
// The talking prompt: what a person at a terminal gets beside the engine's plain lines: moves
// echoed in SAN with their numbers, the board after each move, check named, the end of the game
// with its reason, what the move reader made of loose text, and hints. Nothing of it appears on
// pipes or under a GUI unless the Friendly setting says on.
#pragma once

#include <cstdint>

#include "position/board.h"

// friendly_detect: notes, at start-up, whether standard input and output are both terminals and
// what the terminal shows: UTF-8 from the locale variables, colour from TERM and NO_COLOR.
void friendly_detect();

// friendly_active: the talking prompt is on: Friendly=on, or auto at a terminal; never under
// xboard.
bool friendly_active();

// friendly_lenient: says what the move reader made of line when it left text after the move unread
// (e4 e5, Kz9). m is the move read, consumed the characters it took; call before m is played.
void friendly_lenient(const char* line, int consumed, Move m);

// friendly_before_move: notes m (legal in the current position) in SAN with its move number,
// for the report after it is played.
void friendly_before_move(Move m);

// report_move_played: after a move at the prompt: the move noted before, echoed ("12. Nf3+",
// "12... Kg8"), the board when it is shown after moves, and check named.
void report_move_played();

// friendly_game_end: after the game-over lines, the reason: checkmate, stalemate or the ply
// limit; resigned says the computer resigned.
void friendly_game_end(bool resigned);

// friendly_refused: after a line that was neither a command nor a playable move: says that the
// game is over when it is.
void friendly_refused();

// friendly_print_board: the board, rank 8 at the top: Unicode pieces and colour when the terminal
// has them, else the plain diagram; in Knightmate a line saying what its letters mean.
void friendly_print_board();

// cmd_hint: the talking prompt's hint, the move the engine would play here, in SAN; elsewhere the
// line is taken as before (a person's unknown word, a GUI's unhandled command).
void cmd_hint(const char* line);

// friendly_person_side: the side the person plays (0 White, 1 Black): the one the computer does not
// play, or, while it plays neither or both, the one it last was.
int friendly_person_side();

// friendly_before_take_back: notes the last plies moves, before they are taken back.
void friendly_before_take_back(int plies);

// friendly_report_take_back: after the take-back: the moves taken back, the board, and when the
// computer has stopped playing (computer_stopped), how to start it again.
void friendly_report_take_back(bool computer_stopped);

// friendly_new_game and friendly_set_up: a line that says what new and fen have set up.
void friendly_new_game();
void friendly_set_up();

// friendly_show_board: the board command's board at the talking prompt: the one shown after moves.
// False elsewhere, where the plain diagram is printed.
bool friendly_show_board();

// friendly_help_notes: after help's list, what the talking prompt adds to it.
void friendly_help_notes();

// friendly_reset: as the program starts, the terminal as detected.
void friendly_reset();
