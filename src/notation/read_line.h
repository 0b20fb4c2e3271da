// Tarvok chess engine.
// Reading one text line from a stream: commands on standard input and the book file.
#pragma once

#include <cstdio>

constexpr int LINE_SIZE = 128;  // 127 characters and the terminator

// Where read errors are told (the reason, as strerror gives it); nullptr: nowhere.
using ReadErrorSink = void (*)(const char* reason);

// The sink of the command input's read errors, and of any reader not given one; the front end
// sets it.
extern ReadErrorSink read_error_output;

// read_line: reads up to the next newline, keeping the first 127 characters; returns the number
// stored, or -1 at end of input (an unfinished last line is dropped). A read error goes to errors
// and reading goes on; a stream that keeps failing counts as ended.
int read_line(char* buffer, FILE* stream, ReadErrorSink errors = read_error_output);

// finish_line: read_line for a line whose first count characters are already in buffer; size is
// the buffer's capacity, terminator included (a longer line keeps its first size - 1 characters).
int finish_line(char* buffer, int count, FILE* stream, int size = LINE_SIZE,
                ReadErrorSink report = read_error_output);

// read_file_line: read_line for a file the program reads for itself, such as the book: a read
// error is not told but ends the reading, with -1 and error set to its number (0 at the end).
int read_file_line(char* buffer, FILE* stream, int& error);
