#pragma once

#include "platform/audioengine/audio_output.h"

#include <cstdint>

namespace platform::audioengine {

// The work of one device callback, apart from PortAudio so that it can run
// without a device: renders `frames` frames into the device's channel
// buffers, in cycles of at most kOutputFramesPerCycle frames; silence where
// rendering fails. Real-time safe.
void renderSoundCardCycle(AudioOutput::Render render, void* context, float* const* channels,
                          std::uint32_t channelCount, unsigned long frames) noexcept;

}  // namespace platform::audioengine
