// Tarvok chess engine.
// The board diagram and the board command.
#pragma once

#include <cstdint>

// "board on" (1): a diagram after every move made at the prompt; "board off" (0): none; neither
// said yet (BOARD_DISPLAY_UNSET): the talking prompt shows its board, the plain one none.
constexpr int32_t BOARD_DISPLAY_UNSET = -1;
extern int32_t board_display;

// print_diagram: the 8x8 diagram, rank 8 at the top (rank 1 with black_below, files from h), FEN
// letters and '.' for empty squares.
void print_diagram(bool black_below = false);

// show_board_after_move: the diagram after a move, when "board on" asked for it at the prompt.
void show_board_after_move();

// cmd_board: "board" prints the diagram and the position's state and FEN; "board on" and
// "board off" switch the diagram after every move.
void cmd_board(const char* line);
