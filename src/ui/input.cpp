// Tarvok chess engine.
// Input that arrives while the engine thinks.
#include "ui/input.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "notation/read_line.h"

namespace {

// The command loop's input: one per process, as standard input.
struct Input {
    FILE* stream;
    char queue[INPUT_QUEUE_LINES][LONG_LINE_SIZE];
    int queue_head, queue_size;
    char partial[LONG_LINE_SIZE];  // the start of a line whose newline has not arrived
    int partial_count;
    bool ended;
    int line_size;  // characters a line keeps, terminator included

    // Not constexpr (stdin is not a constant), so the buffers are zero-filled at start-up rather
    // than stored in the program.
    Input() : stream(stdin), line_size(LINE_SIZE) {}
};
Input input;

bool byte_waiting(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

char* queue_slot(int i) { return input.queue[(input.queue_head + i) % INPUT_QUEUE_LINES]; }

}  // namespace

void input_attach(FILE* stream) {
    input.stream = stream;
    input.queue_head = input.queue_size = 0;
    input.partial_count = 0;
    input.ended = false;
}

void input_poll() {
    const int fd = fileno(input.stream);
    if (fd < 0) return;
    while (!input.ended && input.queue_size < INPUT_QUEUE_LINES && byte_waiting(fd)) {
        errno = 0;
        const int c = getc(input.stream);
        if (c == EOF) {
            if (errno == 0 && !ferror(input.stream)) input.ended = true;
            // A read error is left for the blocking reader, which reports it.
            else
                clearerr(input.stream);
            return;
        }
        if (c != '\n') {
            if (input.partial_count < input.line_size - 1)
                input.partial[input.partial_count++] = char(c);
            continue;
        }
        input.partial[input.partial_count] = '\0';
        memcpy(queue_slot(input.queue_size++), input.partial, size_t(input.partial_count) + 1);
        input.partial_count = 0;
    }
}

int input_queued() { return input.queue_size; }

const char* input_queued_line(int i) { return queue_slot(i); }

void input_drop(int i) {
    for (; i + 1 < input.queue_size; i++) {
        const char* next = queue_slot(i + 1);
        memmove(queue_slot(i), next, strlen(next) + 1);
    }
    input.queue_size--;
}

bool input_ended() { return input.ended; }

void input_allow_long_lines() { input.line_size = LONG_LINE_SIZE; }

bool input_wait() {
    const int fd = fileno(input.stream);
    if (fd < 0 || input.ended) return false;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    return true;
}

int input_line_size() { return input.line_size; }

int input_next_line(char* buffer, int size) {
    // A buffer smaller than the lines keeps their start, as a short line size would.
    const int keep = std::min(size, input.line_size) - 1;
    if (input.queue_size > 0) {
        const char* line = queue_slot(0);
        const int count = std::min(int(strlen(line)), keep);
        memcpy(buffer, line, size_t(count));
        buffer[count] = '\0';
        input.queue_head = (input.queue_head + 1) % INPUT_QUEUE_LINES;
        input.queue_size--;
        return count;
    }
    // An unfinished last line is dropped, as read_line drops it.
    if (input.ended) return -1;
    const int count = std::min(input.partial_count, keep);
    memcpy(buffer, input.partial, size_t(count));
    input.partial_count = 0;
    return finish_line(buffer, count, input.stream, keep + 1);
}
