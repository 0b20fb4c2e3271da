// Tarvok chess engine.
// The modern search's helper threads.
#include "search/threads.h"

// Helpers sleep in park until generation_ differs from the number each last saw, run the job
// copied under mutex_, then count running_ down to release wait. Resizing joins the whole old set
// before starting a new one.
void SearchThreads::set_helpers(int n) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    ending_ = false;
    for (int i = 1; i <= n; i++) threads_.emplace_back(&SearchThreads::park, this, i, generation_);
}

void SearchThreads::start_raw(void (*run)(void* context, int index), void* context) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        run_ = run;
        context_ = context;
        // Set under the same lock as the new generation, so wait cannot see 0 before the helpers
        // are done; without helpers it is 0 and wait returns at once.
        running_ = int(threads_.size());
        generation_++;
    }
    wake_.notify_all();
}

void SearchThreads::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return running_ == 0; });
}

// seen: the jobs started before this helper was, none of which are its.
void SearchThreads::park(int index, unsigned seen) {
    for (;;) {
        void (*run)(void*, int) = nullptr;
        void* context = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return ending_ || generation_ != seen; });
            if (ending_) return;
            seen = generation_;
            run = run_;
            context = context_;
        }
        // Called without the lock, so the helpers run side by side.
        run(context, index);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (--running_ == 0) done_.notify_all();
        }
    }
}
