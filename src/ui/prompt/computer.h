// Tarvok chess engine.
// The computer's moves at the prompt and under xboard, and the end of the game.
#pragma once

#include "position/board.h"

// play_computer_moves: while the computer plays the side to move, plays a book or searched move;
// ends the game when there is no move or the ply limit is reached.
void play_computer_moves();

// end_game: prints "game over: " and the result (a draw when found is a move, at the ply limit),
// and hands both sides back to the user.
void end_game(Move found);

// announce_game_end_at_prompt: at the prompt, ends the game when the side to move has no move.
void announce_game_end_at_prompt();

// typed_move_played: told of each move move_entry has played: at the prompt, shows the board when
// asked to, and ends the game when the move left the user's opponent without a move and the
// computer does not play that side.
void typed_move_played(Move m);
