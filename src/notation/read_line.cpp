// Tarvok chess engine.
// Reading one text line from a stream.
#include "notation/read_line.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr int MAX_CONSECUTIVE_ERRORS = 16;  // then the stream is taken as ended

// Without error, read errors go to report and reading goes on; with it, the first one ends the
// reading and is handed back instead.
int read_rest(char* buffer, int count, FILE* stream, int size, ReadErrorSink report, int* error) {
    int errors = 0;
    for (;;) {
        errno = 0;
        const int c = getc(stream);
        if (c == EOF) {
            if (errno == 0 && !ferror(stream)) return -1;
            if (error != nullptr) {
                *error = errno != 0 ? errno : EIO;
                return -1;
            }
            if (report != nullptr) report(strerror(errno != 0 ? errno : EIO));
            clearerr(stream);
            if (++errors >= MAX_CONSECUTIVE_ERRORS) return -1;
            continue;
        }
        errors = 0;
        if (c == '\n') break;
        if (count < size - 1) buffer[count++] = char(c);
    }
    buffer[count] = '\0';
    return count;
}

}  // namespace

ReadErrorSink read_error_output;

int read_line(char* buffer, FILE* stream, ReadErrorSink errors) {
    return read_rest(buffer, 0, stream, LINE_SIZE, errors, nullptr);
}

int finish_line(char* buffer, int count, FILE* stream, int size, ReadErrorSink report) {
    return read_rest(buffer, count, stream, size, report, nullptr);
}

int read_file_line(char* buffer, FILE* stream, int& error) {
    error = 0;
    return read_rest(buffer, 0, stream, LINE_SIZE, nullptr, &error);
}
