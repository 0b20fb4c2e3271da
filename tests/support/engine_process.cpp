// Tarvok chess engine.
#include "support/engine_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "support/test_support.h"

namespace {

// Measured on the steady clock, so a change of the system time neither stretches nor cuts a
// timeout.
int64_t ms_since(EngineProcess::Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(EngineProcess::Clock::now() - t)
        .count();
}

}  // namespace

// Kills only a child that has not been reaped: once waitpid has collected it, the system may give
// its pid to another process.
EngineProcess::~EngineProcess() {
    if (to_ >= 0) close(to_);
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        // Collects the killed child so that no zombie stays behind; the wait is short because
        // SIGKILL cannot be caught.
        waitpid(pid_, nullptr, 0);
    }
    if (from_ >= 0) close(from_);
}

bool EngineProcess::start(const std::string& dir) {
    // Close-on-exec, so that a second engine does not hold this one's input open.
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return false;
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]), close(in[1]);
        ADD_FAILURE() << "pipe failed";
        return false;
    }
    // Made before the fork: the child only calls what is safe after it.
    const std::string threads = "Threads=" + std::to_string(test_threads());
    pid_ = fork();
    if (pid_ < 0) {
        close(in[0]), close(in[1]), close(out[0]), close(out[1]);
        ADD_FAILURE() << "fork failed";
        return false;
    }
    if (pid_ == 0) {
        // The copies dup2 makes do not carry close-on-exec, so the engine keeps these two ends
        // while the four original descriptors close at exec.
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        // A failure here or in execl comes after the fork, so start() still returns true; it shows
        // as ended output and exit status 127.
        if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
        if (test_threads() > 1)
            execl(TARVOK_BINARY, TARVOK_BINARY, threads.c_str(), static_cast<char*>(nullptr));
        else
            execl(TARVOK_BINARY, TARVOK_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent must drop the child's ends: while it held out[1] itself, read_some() would never
    // see the output end.
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    // A program that has ended makes a write fail instead of ending the test.
    signal(SIGPIPE, SIG_IGN);
    return true;
}

bool EngineProcess::send(const std::string& line) { return send_raw(line + "\n"); }

bool EngineProcess::send_raw(const std::string& text) {
    // After close_input() the descriptor is -1, so write returns -1 and the send counts as a
    // failure.
    const ssize_t n = write(to_, text.data(), text.size());
    if (n == ssize_t(text.size())) return true;
    ADD_FAILURE() << "wrote " << n << " of " << text.size() << " bytes";
    return false;
}

void EngineProcess::close_input() {
    if (to_ >= 0) close(to_);
    // Keeps the destructor from closing a number that may by then belong to another file.
    to_ = -1;
}

std::string EngineProcess::line(int timeout_ms) {
    const auto start = Clock::now();
    for (;;) {
        // The buffer is searched before the clock is checked, so a line already read is returned
        // even with a timeout of 0.
        const size_t nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string l = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return l;
        }
        // The limit covers the whole call, not each read: after 300 ms of a 1000 ms timeout, the
        // next read waits at most 700.
        const int left = timeout_ms - int(ms_since(start));
        if (left <= 0) return "<timeout>";
        if (!read_some(left)) return buffer_.empty() ? "<eof>" : std::exchange(buffer_, "");
    }
}

bool EngineProcess::read_some(int timeout_ms) {
    pollfd p{from_, POLLIN, 0};
    // A timeout also gives true, so a caller learns of new output from unread() and not from the
    // result.
    if (poll(&p, 1, timeout_ms) <= 0) return true;
    char chunk[4096];
    const ssize_t n = read(from_, chunk, sizeof chunk);
    if (n <= 0) return false;
    arrived_ = Clock::now();
    buffer_.append(chunk, size_t(n));
    return true;
}

std::optional<int> EngineProcess::wait_status(int timeout_ms) {
    // A child can be waited for only once, so the status is kept and later calls return it again.
    if (reaped_) return status_;
    // Without a child, waitpid would take whichever other one ended.
    if (pid_ <= 0) return std::nullopt;
    const auto start = Clock::now();
    for (;;) {
        if (waitpid(pid_, &status_, WNOHANG) == pid_) {
            reaped_ = true;
            return status_;
        }
        // Checked after waitpid, so that even a timeout of 0 looks once.
        if (ms_since(start) >= timeout_ms) return std::nullopt;
        usleep(2000);
    }
}

int EngineProcess::wait_exit(int timeout_ms) {
    const std::optional<int> status = wait_status(timeout_ms);
    if (!status) return -2;
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}
