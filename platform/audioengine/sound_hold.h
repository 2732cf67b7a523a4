#pragma once

#include "platform/audiounit/render_blocks.h"

#include <cstdint>
#include <limits>

namespace platform::audioengine {

// How far the file output may render. A host that runs a session in real
// time into a file holds its sound while it does what the session's
// commands ask (a screenshot drawn, a demo loop opened) and lets it go on
// for as long as a wait asks, to the frame: the file then holds what the
// session asked, however long the commands took, as an offline rendering
// does. While held, the file output renders nothing, and the while is left
// out of the sound clock as a while the output was held up. Free (the
// default) it renders as the clock goes.
//
// Counted in frames of the file output (kFileOutputSampleRate), over all
// its starts in the process. A sound card is never held. Any thread.
class SoundHold {
public:
    static constexpr std::int64_t kFree = std::numeric_limits<std::int64_t>::max();

    // The frames the file output has rendered so far.
    static std::int64_t rendered() noexcept;
    // How far it may render: kFree, or a frame count.
    static std::int64_t limit() noexcept;
    // From now on it renders no further than `frames` in all, its cycle that
    // would pass them cut there, then waits for the limit to move.
    static void holdAt(std::int64_t frames) noexcept;
    // Holds it where it is now; a cycle it is rendering still ends.
    static void holdHere() noexcept { holdAt(rendered()); }
    // It renders freely again.
    static void release() noexcept { holdAt(kFree); }

    // The file output's rendering thread. Never allocate, lock or print.
    // How the limit stands, to wait on (see waitForChange()).
    static std::uint32_t generation() noexcept;
    // Of `wanted` frames, how many it may render now; 0 while it is held.
    static platform::audiounit::AUAudioFrameCount allowed(platform::audiounit::AUAudioFrameCount wanted) noexcept;
    // It has rendered `frames` more.
    static void didRender(platform::audiounit::AUAudioFrameCount frames) noexcept;
    // Waits until the limit has moved since `seen`, or wake() was called.
    static void waitForChange(std::uint32_t seen) noexcept;
    // The output's stop: a rendering thread that waits goes on.
    static void wake() noexcept;
};

}  // namespace platform::audioengine
