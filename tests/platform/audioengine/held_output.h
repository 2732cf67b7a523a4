#pragma once

// An output that renders in real time, held up for a while in one cycle, as
// a process stopped by a signal holds its rendering thread: the sound clock
// must leave that while out.

#include "platform/audioengine/audio_output.h"
#include "platform/audioengine/sound_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace zov::test {

// Renders 0.25 in every sample; its eleventh cycle waits until released.
struct HeldRenderer {
    std::atomic<int> cycles{0};
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};

    static platform::audiounit::AUAudioUnitStatus render(void* self, platform::audiounit::AUAudioFrameCount frames,
                                                         platform::audiounit::AudioBufferList* list) noexcept {
        using namespace std::chrono_literals;
        auto& r = *static_cast<HeldRenderer*>(self);
        for (std::uint32_t c = 0; c < list->mNumberBuffers; ++c) {
            std::fill_n(static_cast<float*>(list->mBuffers[c].mData), frames, 0.25f);
        }
        if (r.cycles.fetch_add(1) == 10) {
            r.holding = true;
            while (!r.release) {
                std::this_thread::sleep_for(1ms);
            }
        }
        return 0;
    }
};

// Starts `output` with `renderer`, holds its eleventh cycle for 300 ms and
// lets it go on to its fortieth: while the cycle is held, the sound clock
// goes no further than what was rendered, and afterwards it lags the
// steady clock by the while held (at least 250 ms of it) more than before.
inline void expectAHeldCycleLeftOutOfTheSoundClock(platform::audioengine::AudioOutput& output, HeldRenderer& renderer) {
    using namespace std::chrono_literals;
    namespace ae = platform::audioengine;
    const auto lag = [] { return std::chrono::steady_clock::now() - ae::soundClockNow(); };
    const auto before = lag();
    platform::Error error;
    ASSERT_TRUE(output.start(&HeldRenderer::render, &renderer, error)) << error.localizedDescription;
    while (!renderer.holding) {
        std::this_thread::sleep_for(1ms);
    }
    const auto heldAt = ae::soundClockNow();
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(ae::soundClockNow() - heldAt, 2 * std::chrono::microseconds(10'667))
        << "the sound clock waits for the output it has rendered";
    renderer.release = true;
    while (renderer.cycles < 40) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_GE(lag() - before, 250ms) << "the while held up is left out";
}

}  // namespace zov::test
