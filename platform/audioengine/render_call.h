#pragma once

#include "platform/audiounit/audio_buffer_list.h"
#include "platform/audiounit/audio_time_stamp.h"
#include "platform/audiounit/render_blocks.h"

#include <cstddef>

namespace platform::audioengine {

class RenderGraph;

// One request, on the render thread, for frames of one output bus of a node.
struct RenderCall {
    const RenderGraph* graph = nullptr;
    platform::audiounit::AudioUnitRenderActionFlags* actionFlags = nullptr;
    // mSampleTime: the first frame, counted in the bus's own rate.
    const platform::audiounit::AudioTimeStamp* timestamp = nullptr;
    platform::audiounit::AUAudioFrameCount frames = 0;
    std::size_t bus = 0;
    // Buffers in the bus's format, each with memory for `frames` frames; a
    // node may point them at memory of its own, valid until the cycle ends.
    platform::audiounit::AudioBufferList* output = nullptr;
};

// Silences the first `frames` frames of every buffer of `list`.
void zeroBuffers(platform::audiounit::AudioBufferList& list, platform::audiounit::AUAudioFrameCount frames) noexcept;

}  // namespace platform::audioengine
