#include "platform/audioengine/sound_hold.h"

#include <algorithm>
#include <atomic>

namespace platform::audioengine {

namespace {

std::atomic<std::int64_t> rendered_frames{0};
std::atomic<std::int64_t> limit_frames{SoundHold::kFree};
// Moves with every change of the limit and every wake(), so that a thread
// that waits for one (a futex, not a lock) misses none that came after it
// looked.
std::atomic<std::uint32_t> changes{0};

}  // namespace

std::int64_t SoundHold::rendered() noexcept { return rendered_frames.load(); }

std::int64_t SoundHold::limit() noexcept { return limit_frames.load(); }

void SoundHold::holdAt(std::int64_t frames) noexcept {
    limit_frames.store(frames);
    wake();
}

std::uint32_t SoundHold::generation() noexcept { return changes.load(); }

platform::audiounit::AUAudioFrameCount SoundHold::allowed(platform::audiounit::AUAudioFrameCount wanted) noexcept {
    const std::int64_t limit = limit_frames.load();
    if (limit == kFree) {
        return wanted;
    }
    const std::int64_t left = limit - rendered_frames.load();
    return static_cast<platform::audiounit::AUAudioFrameCount>(std::clamp<std::int64_t>(left, 0, wanted));
}

void SoundHold::didRender(platform::audiounit::AUAudioFrameCount frames) noexcept { rendered_frames.fetch_add(frames); }

void SoundHold::waitForChange(std::uint32_t seen) noexcept { changes.wait(seen); }

void SoundHold::wake() noexcept {
    changes.fetch_add(1);
    changes.notify_all();
}

}  // namespace platform::audioengine
