// Tarvok chess engine.
// The tarvok binary with its standard input held open through a pipe: the test writes whenever it
// likes and reads the output as it comes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

class EngineProcess {
public:
    using Clock = std::chrono::steady_clock;

    EngineProcess() = default;
    // Kills the program if it is still running, so that a failed test leaves nothing behind.
    ~EngineProcess();
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;

    // Starts the binary (in dir when given); false, with a test failure, when it could not.
    bool start(const std::string& dir = "");

    // Writes line and a newline, or text as it is; false, with a test failure, on a short write.
    bool send(const std::string& line);
    bool send_raw(const std::string& text);
    // Ends the program's input, as a GUI closing the pipe does.
    void close_input();

    // The next whole line, or "<timeout>" when none came within timeout_ms, or "<eof>" once the
    // output has ended (an unfinished last line comes first).
    std::string line(int timeout_ms = 20000);

    // Reads what arrives within timeout_ms onto unread(); false once the output has ended.
    bool read_some(int timeout_ms);
    // The output read so far and not yet taken by line().
    const std::string& unread() const { return buffer_; }
    // When the last piece of output was read.
    Clock::time_point last_arrival() const { return arrived_; }

    pid_t pid() const { return pid_; }

    // Waits at most timeout_ms for the program to end: its wait status, or nothing.
    std::optional<int> wait_status(int timeout_ms);
    // Its exit status, -1 when a signal ended it, -2 when it is still running after timeout_ms.
    int wait_exit(int timeout_ms = 5000);

private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    std::string buffer_;
    Clock::time_point arrived_;
};
