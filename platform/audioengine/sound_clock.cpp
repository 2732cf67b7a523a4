#include "platform/audioengine/sound_clock.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>

namespace platform::audioengine {

namespace {

using Clock = SoundClock::Clock;

constexpr std::int64_t kNoBound = std::numeric_limits<std::int64_t>::max();

std::atomic<bool> kept{false};
// Steady-clock nanoseconds. Held up: every while counted so far. Rendered:
// the sound clock's time up to which the keeper rendered, or no bound. A
// while held up moves the keeper's next cycle and the time held up alike,
// so that time stays as it was: whichever of the two a reader sees first,
// it reads the same time.
std::atomic<std::int64_t> held_up{0};
std::atomic<std::int64_t> rendered{kNoBound};

std::int64_t nanos(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

Clock::time_point soundClockNow() {
    const std::int64_t played = nanos(Clock::now()) - held_up.load();
    const std::int64_t until = rendered.load();
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(std::min(played, until))));
}

bool SoundClock::claim() noexcept {
    bool expected = false;
    return kept.compare_exchange_strong(expected, true);
}

void SoundClock::renderedUntil(Clock::time_point due) noexcept { rendered.store(nanos(due) - held_up.load()); }

void SoundClock::heldUp(Clock::duration late) noexcept {
    held_up.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(late).count());
}

void SoundClock::release(Clock::time_point due) noexcept {
    const auto late = Clock::now() - due;
    if (late > Clock::duration::zero()) {
        heldUp(late);
    }
    rendered.store(kNoBound);
    kept.store(false);
}

}  // namespace platform::audioengine
