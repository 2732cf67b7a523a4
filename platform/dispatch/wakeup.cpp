#include "platform/dispatch/wakeup.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <ctime>

namespace platform::dispatch {

namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the futex is the atomic word itself");

std::uint32_t* futexWord(std::atomic<std::uint32_t>& word) noexcept {
    return reinterpret_cast<std::uint32_t*>(&word);
}

}  // namespace

void Wakeup::signal() noexcept {
    // A read-modify-write, not a load: it orders the caller's earlier
    // publication of its work against a sleeper's prepare(), which is one
    // too. Either this sees the sleeper, or the sleeper's look for work
    // sees the work.
    if (sleepers_.fetch_add(0, std::memory_order_acq_rel) == 0) {
        return;
    }
    word_.fetch_add(1, std::memory_order_acq_rel);
    ::syscall(SYS_futex, futexWord(word_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

std::uint32_t Wakeup::prepare() noexcept {
    sleepers_.fetch_add(1, std::memory_order_acq_rel);
    return word_.load(std::memory_order_acquire);
}

void Wakeup::cancel() noexcept { sleepers_.fetch_sub(1, std::memory_order_acq_rel); }

void Wakeup::sleep(std::uint32_t seen, std::int64_t timeoutNanos) noexcept {
    if (timeoutNanos > 0) {
        // A day at most: the kernel refuses nothing shorter, and the caller
        // looks again after any wake-up.
        const std::int64_t nanos = std::min<std::int64_t>(timeoutNanos, 86'400'000'000'000);
        const timespec timeout{static_cast<time_t>(nanos / 1'000'000'000), static_cast<long>(nanos % 1'000'000'000)};
        // Returns at once when the word moved since prepare(); an
        // interruption or a spurious return only ends the sleep early.
        ::syscall(SYS_futex, futexWord(word_), FUTEX_WAIT_PRIVATE, seen, &timeout, nullptr, 0);
    }
    cancel();
}

void Wakeup::sleep(std::uint32_t seen) noexcept {
    ::syscall(SYS_futex, futexWord(word_), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
    cancel();
}

}  // namespace platform::dispatch
