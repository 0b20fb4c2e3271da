// Tarvok chess engine.
// The modern search's helper threads: started once and parked between searches, so that a search
// does not pay for creating threads. The thread that starts a job takes part as thread 0; only it
// reads input and decides when the search ends.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class SearchThreads {
public:
    SearchThreads() = default;
    SearchThreads(const SearchThreads&) = delete;
    SearchThreads& operator=(const SearchThreads&) = delete;
    ~SearchThreads() { set_helpers(0); }

    // set_helpers: n parked helper threads (the ones before are ended first); not during a job.
    void set_helpers(int n);
    int helpers() const { return int(threads_.size()); }

    // start: every helper i (1 .. helpers()) runs job(i) once; returns at once. job is called
    // where it is, so it must outlive the wait that follows.
    template <typename Job>
    void start(Job& job) {
        start_raw([](void* context, int index) { (*static_cast<Job*>(context))(index); }, &job);
    }
    // wait: returns when every helper has finished the job start gave it.
    void wait();

private:
    void start_raw(void (*run)(void* context, int index), void* context);
    void park(int index, unsigned seen);

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;  // a new job or the end
    std::condition_variable done_;  // a helper finished its job
    void (*run_)(void* context, int index) = nullptr;
    void* context_ = nullptr;
    unsigned generation_ = 0;  // counts the jobs started
    int running_ = 0;          // helpers still on the current job
    bool ending_ = false;
};
