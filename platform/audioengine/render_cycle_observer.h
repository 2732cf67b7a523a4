#pragma once

#include "platform/audiounit/render_blocks.h"

#include <cstdint>

namespace platform::audioengine {

// Something an engine tells about every render cycle before the graph
// renders it, whichever clock drives the engine (sound card, paced file,
// manual rendering): the engine's sequencer, which schedules the cycle's
// MIDI into the units then.
class RenderCycleObserver {
public:
    virtual ~RenderCycleObserver() = default;

    // Render thread: a cycle of `frames` frames at `sampleRate` Hz starts at
    // `sampleTime` (frames since the engine started). Never allocates,
    // locks, prints or waits.
    virtual void willRenderCycle(std::int64_t sampleTime, platform::audiounit::AUAudioFrameCount frames,
                                 double sampleRate) noexcept = 0;
};

}  // namespace platform::audioengine
