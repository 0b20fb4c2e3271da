// Tarvok chess engine.
// Argument checks shared by the command-line tools.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>

// read_whole_number: true when text is a decimal number from low to high and nothing else, which
// is then stored in value; a sign, blanks, trailing letters or an overflow make it false.
inline bool read_whole_number(const char* text, int low, int high, int& value) {
    if (text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    const long n = strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || n < low || n > high) return false;
    value = int(n);
    return true;
}

// is_help_request: the argument asks for the usage text.
inline bool is_help_request(const char* arg) {
    return strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0;
}
