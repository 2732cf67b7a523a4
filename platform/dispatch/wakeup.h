#pragma once

#include <atomic>
#include <cstdint>

namespace platform::dispatch {

// What a sleeping run loop waits on: a word that any thread, a real-time
// thread included, bumps to say that there is new work.
//
// The waking side never allocates, locks or waits. It costs one atomic
// read-modify-write while nobody sleeps, and one futex wake-up system call
// (which returns at once) while someone does. A real-time thread may not
// signal a condition variable, whose mutex it could wait on; this it may use.
//
// The sleeping side has to look for work between prepare() and sleep():
//
//     const auto seen = wakeup.prepare();
//     if (there is work) { wakeup.cancel(); } else { wakeup.sleep(seen, timeout); }
//
// Work made ready before prepare() is seen by that look; work made ready
// after it bumps the word, so sleep() returns at once or is woken.
class Wakeup {
public:
    Wakeup() = default;
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    // Any thread: wakes every sleeper. Call it after the work is visible
    // (after the message is posted, the block queued).
    void signal() noexcept;

    // The sleeper counts itself in and gets the word to sleep on.
    std::uint32_t prepare() noexcept;
    // Counts the sleeper out without sleeping.
    void cancel() noexcept;
    // Sleeps until a signal() after prepare() or until `timeoutNanos` have
    // passed (0 or less: not at all), then counts the sleeper out.
    void sleep(std::uint32_t seen, std::int64_t timeoutNanos) noexcept;
    // Sleeps until a signal() after prepare(), however long that takes (an
    // interruption may end it early), then counts the sleeper out.
    void sleep(std::uint32_t seen) noexcept;

private:
    std::atomic<std::uint32_t> word_{0};
    std::atomic<std::uint32_t> sleepers_{0};
};

}  // namespace platform::dispatch
