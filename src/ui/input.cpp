// Tarvok chess engine.
// Input that arrives while the engine thinks.
#include "ui/input.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "notation/read_line.h"

namespace {

FILE* input_stream = stdin;
char queue[INPUT_QUEUE_LINES][LONG_LINE_SIZE];
int queue_head, queue_size;
char partial[LONG_LINE_SIZE];  // the start of a line whose newline has not arrived
int partial_count;
bool ended;
int line_size = LINE_SIZE;  // characters a line keeps, terminator included

bool byte_waiting(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

char* queue_slot(int i) { return queue[(queue_head + i) % INPUT_QUEUE_LINES]; }

}  // namespace

void input_attach(FILE* stream) {
    input_stream = stream;
    queue_head = queue_size = 0;
    partial_count = 0;
    ended = false;
}

void input_poll() {
    const int fd = fileno(input_stream);
    if (fd < 0) return;
    while (!ended && queue_size < INPUT_QUEUE_LINES && byte_waiting(fd)) {
        errno = 0;
        const int c = getc(input_stream);
        if (c == EOF) {
            if (errno == 0 && !ferror(input_stream)) ended = true;
            // A read error is left for the blocking reader, which reports it.
            else
                clearerr(input_stream);
            return;
        }
        if (c != '\n') {
            if (partial_count < line_size - 1) partial[partial_count++] = char(c);
            continue;
        }
        partial[partial_count] = '\0';
        memcpy(queue_slot(queue_size++), partial, size_t(partial_count) + 1);
        partial_count = 0;
    }
}

int input_queued() { return queue_size; }

const char* input_queued_line(int i) { return queue_slot(i); }

void input_drop(int i) {
    for (; i + 1 < queue_size; i++) {
        const char* next = queue_slot(i + 1);
        memmove(queue_slot(i), next, strlen(next) + 1);
    }
    queue_size--;
}

bool input_ended() { return ended; }

void input_allow_long_lines() { line_size = LONG_LINE_SIZE; }

bool input_wait() {
    const int fd = fileno(input_stream);
    if (fd < 0 || ended) return false;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    return true;
}

int input_line_size() { return line_size; }

int input_next_line(char* buffer, int size) {
    // A buffer smaller than the lines keeps their start, as a short line size would.
    const int keep = std::min(size, line_size) - 1;
    if (queue_size > 0) {
        const char* line = queue_slot(0);
        const int count = std::min(int(strlen(line)), keep);
        memcpy(buffer, line, size_t(count));
        buffer[count] = '\0';
        queue_head = (queue_head + 1) % INPUT_QUEUE_LINES;
        queue_size--;
        return count;
    }
    // An unfinished last line is dropped, as read_line drops it.
    if (ended) return -1;
    const int count = std::min(partial_count, keep);
    memcpy(buffer, partial, size_t(count));
    partial_count = 0;
    return finish_line(buffer, count, input_stream, keep + 1);
}
