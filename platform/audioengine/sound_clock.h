#pragma once

#include <chrono>

namespace platform::audioengine {

// The steady clock as the sound played counts time: the steady clock less
// every while that the output rendering in real time (the sound card, or
// the file output where there is none) was held up and did not render (the
// process stopped by a signal or a debugger, or starved of processor time;
// a sound card lets such a while go by, and so does the file output, which
// never renders it after), and, while the output renders, never ahead of
// what it has rendered. A host that times what it does by this clock does
// it where it is heard, however late the output ran. While no such output
// runs, it runs as the steady clock does. Any thread.
std::chrono::steady_clock::time_point soundClockNow();

// How late an output that renders in real time may render a cycle and
// still count as on time: four cycles of 512 frames at 48 kHz. Later than
// that, it was held up, and the while is left out of the sound clock.
inline constexpr std::chrono::steady_clock::duration kSoundHeldUpAfter = std::chrono::microseconds(42'667);

// What an output that renders in real time (the file output, a sound card)
// tells the sound clock. One output at a
// time keeps the clock: the first that claims it, until it releases it.
class SoundClock {
public:
    using Clock = std::chrono::steady_clock;

    // The output that starts: whether it keeps the clock.
    static bool claim() noexcept;
    // The keeper's rendering thread, after each cycle: it has rendered the
    // sound up to `due` on the steady clock (when its next cycle is due),
    // counted by the steady clock as it was before the whiles held up.
    static void renderedUntil(Clock::time_point due) noexcept;
    // The keeper's rendering thread: it was held up for `late`, which it
    // will not render.
    static void heldUp(Clock::duration late) noexcept;
    // The keeper stops; its next cycle was due at `due`, and how late it is
    // now counts as held up.
    static void release(Clock::time_point due) noexcept;
};

}  // namespace platform::audioengine
