// Tarvok chess engine.
// What the engine tells a person or an xboard GUI, printed: moves, the legal-move listing, the
// thinking line, the book's candidates and read errors.
#pragma once

#include "book/book.h"
#include "position/board.h"
#include "search/think.h"

// write_square: prints the file letter and rank digit of a square.
void write_square(Square s);

// write_move_coord: prints m as coord_text writes it (e7e8=Q); reads the board before the move.
void write_move_coord(Move m);

// write_move_san: prints m (legal in the current position) in SAN with its "+" or "#" mark.
// Leaves board, ply and move_top as they were; the attack maps describe some other position.
void write_move_san(Move m);

// list_moves: the ls/list command: every legal move from the highest key down, then the count.
void list_moves(const char* line);

// print_thinking_line: "depth score centiseconds nodes", then with session.post_enabled, unless
// time_up, the principal variation in coordinates and the line end.
void print_thinking_line(const IterationReport& report);

// print_book_candidates: "book: (2)e4, (1)d4" and the line end, when the book was consulted.
void print_book_candidates(const BookCandidates& candidates);

// print_read_error: "error: <reason>", for read_error_output.
void print_read_error(const char* reason);
