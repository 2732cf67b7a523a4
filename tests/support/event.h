#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zov::test {

// Something that happens once, for other threads to wait on. A wait gives
// up after a minute only so that a test whose threads wait on one another
// ends and fails: that long passes on no machine, however busy, otherwise.
class Event {
public:
    void set() {
        {
            const std::lock_guard lock(mutex_);
            set_ = true;
        }
        changed_.notify_all();
    }

    // False when the event did not happen within the minute.
    bool wait() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [this] { return set_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

}  // namespace zov::test
