#pragma once

#include "platform/audiounit/audio_time_stamp.h"
#include "platform/audiounit/render_blocks.h"
#include "unit/buffered_audio_bus.h"

#include <cstdint>

namespace zov {

// The input bus: pulls the host's input into its buffer once per cycle.
class BufferedInputBus : public BufferedAudioBus {
public:
    // Render thread. Restores the mutable list from the original and pulls
    // `frameCount` frames of input bus `inputBusNumber` into it through
    // `pullInputBlock`; returns the block's status, or
    // kAudioUnitErr_NoConnection when there is no block, and
    // kAudioUnitErr_Uninitialized when no buffer is allocated.
    platform::audiounit::AUAudioUnitStatus pullInput(
        platform::audiounit::AudioUnitRenderActionFlags* actionFlags,
        const platform::audiounit::AudioTimeStamp* timestamp, platform::audiounit::AUAudioFrameCount frameCount,
        std::int64_t inputBusNumber, const platform::audiounit::AURenderPullInputBlock* pullInputBlock) noexcept;

    // Render thread. Points the mutable list back at the buffer (a pull
    // block may have pointed it at memory of its own for a cycle), each
    // buffer with its full capacity as byte size.
    void prepareInputBufferList() noexcept;

    // Render thread. The same, then the first `frameCount` frames of every
    // buffer (at most its capacity) hold silence: the input of a cycle that
    // has nothing to pull, so that no earlier input or output plays again.
    void prepareSilentInput(platform::audiounit::AUAudioFrameCount frameCount) noexcept;
};

}  // namespace zov
