#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zov::test {

// A lock standing for one of a host's, for tests of code that must never
// wait on a host thread while host code waits on it. tryLockForAMinute()
// gives up after a minute only so that a test whose threads wait on one
// another ends and fails: that long passes on no machine otherwise.
// (std::timed_mutex's timed wait is one ThreadSanitizer does not follow.)
class HostLock {
public:
    void lock() {
        std::unique_lock guard(mutex_);
        released_.wait(guard, [this] { return !held_; });
        held_ = true;
    }

    bool tryLockForAMinute() {
        std::unique_lock guard(mutex_);
        if (!released_.wait_for(guard, std::chrono::seconds(60), [this] { return !held_; })) {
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
        released_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
};

}  // namespace zov::test
