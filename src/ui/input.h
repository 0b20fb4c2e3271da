// Tarvok chess engine.
// Input that arrives while the engine thinks.
#pragma once

#include <cstdio>

// Outside a search the command loop blocks in read_line. While a search runs in
// a mode that listens (analysis, UCI), input_poll takes whatever has arrived without blocking and
// queues the complete lines; the command loop gets the queued lines first, in their order, then
// reads on from where the poll stopped, so no byte is lost or read twice.

constexpr int INPUT_QUEUE_LINES = 64;  // a full queue leaves further input in the stream
// UCI sends a game's moves on one line; once long lines are allowed a line keeps this many
// characters less one, and the command loop's buffer must hold LONG_LINE_SIZE.
constexpr int LONG_LINE_SIZE = 8192;

// input_allow_long_lines: lines from now on keep up to LONG_LINE_SIZE - 1 characters instead of
// LINE_SIZE - 1.
void input_allow_long_lines();

// input_attach: the stream the command loop reads; forgets any queued or partial input.
void input_attach(FILE* stream);

// input_poll: reads every byte that is available on the attached stream without blocking. A
// stream without a file descriptor is never polled, and bytes a buffered stream holds already
// wait for the next blocking read (standard input is unbuffered, so nothing waits there).
void input_poll();

// input_queued: the number of complete lines waiting; input_queued_line(i) is the i-th, oldest
// first, and input_drop(i) removes it, keeping the order of the others.
int input_queued();
const char* input_queued_line(int i);
void input_drop(int i);

// input_ended: the poll met the end of the input (the queued lines still come first).
bool input_ended();

// input_wait: blocks until a byte is available to input_poll or the input has ended. False, at
// once, when there is nothing to wait for: the input has ended, or the stream has no file
// descriptor (a string stream), so that no byte will ever come to input_poll.
bool input_wait();

// input_line_size: the characters a line keeps now, terminator included (LINE_SIZE, or
// LONG_LINE_SIZE once long lines are allowed).
int input_line_size();

// input_next_line: the command loop's next line into buffer, which holds size characters: the
// oldest queued one, or else read_line's next line (finishing a partly polled one), cut to
// size - 1 characters. Returns its length, or -1 at the end of input.
int input_next_line(char* buffer, int size);
