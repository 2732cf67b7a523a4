#pragma once

#include "platform/audiounit/au_audio_unit_bus.h"
#include "platform/audiounit/audio_buffer_list.h"
#include "platform/audiounit/av_audio_format.h"
#include "platform/audiounit/av_audio_pcm_buffer.h"
#include "platform/audiounit/render_blocks.h"

#include <cstdint>
#include <memory>

namespace zov {

// A bus in `format` with at most `maxChannels` channels; null when the bus
// refuses the format.
std::shared_ptr<platform::audiounit::AUAudioUnitBus> makeBus(const platform::audiounit::AVAudioFormat& format,
                                                             std::uint32_t maxChannels);

// A bus paired with a buffer for one render cycle of the largest size: the
// buffer is made when render resources are allocated and released with
// them, so rendering itself never allocates.
//
// init and the resource calls run on the thread that owns the adapter while
// no cycle renders; the lists are used on the render thread.
class BufferedAudioBus {
public:
    BufferedAudioBus() = default;
    BufferedAudioBus(const BufferedAudioBus&) = delete;
    BufferedAudioBus& operator=(const BufferedAudioBus&) = delete;

    // A new bus in `format` with at most `maxChannels` channels, and no
    // buffer. A format the bus refuses leaves it absent.
    void init(const platform::audiounit::AVAudioFormat& format, std::uint32_t maxChannels);
    // A zeroed buffer of `frames` frames in the bus's current format. Returns
    // false, holding no buffer, when there is no bus or no such buffer can be
    // made (0 frames, or more than a buffer list can describe).
    bool allocateRenderResources(platform::audiounit::AUAudioFrameCount frames);
    // Releases the buffer; both lists become null.
    void deallocateRenderResources();

    std::shared_ptr<platform::audiounit::AUAudioUnitBus> bus;
    platform::audiounit::AUAudioFrameCount maxFrames = 0;  // the buffer's capacity
    std::unique_ptr<platform::audiounit::AVAudioPCMBuffer> pcmBuffer;
    // The buffer's lists, borrowed from pcmBuffer: the original stays as it
    // was made; the mutable one goes to the pull block and the kernel.
    const platform::audiounit::AudioBufferList* originalAudioBufferList = nullptr;
    platform::audiounit::AudioBufferList* mutableAudioBufferList = nullptr;
};

}  // namespace zov
