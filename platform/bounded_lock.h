#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

// A lock whose wait can be bounded, which ThreadSanitizer follows:
// std::timed_mutex's timed wait it does not (it takes the unlock that comes
// after for one of a lock not held, and reports it). Any thread but a
// render thread.
class BoundedLock {
public:
    void lock() {
        std::unique_lock guard(mutex_);
        released_.wait(guard, [this] { return !held_; });
        held_ = true;
    }

    // False when the lock was not released within `bound`.
    bool try_lock_for(std::chrono::steady_clock::duration bound) {
        std::unique_lock guard(mutex_);
        if (!released_.wait_for(guard, bound, [this] { return !held_; })) {
            return false;
        }
        held_ = true;
        return true;
    }

    void unlock() {
        {
            const std::lock_guard guard(mutex_);
            held_ = false;
        }
        released_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
};

}  // namespace platform
