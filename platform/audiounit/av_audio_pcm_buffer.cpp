/*
 * Allocates one block of samples for all channels and keeps two buffer lists pointing into it.
 * create() checks the limits that the constructor and setFrameLength() then depend on.
 */
#include "platform/audiounit/av_audio_pcm_buffer.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace platform::audiounit {

std::unique_ptr<AVAudioPCMBuffer> AVAudioPCMBuffer::create(const AVAudioFormat& format,
                                                           AUAudioFrameCount frameCapacity) {
    if (!format.isStandard() || frameCapacity == 0 || frameCapacity > maximumFrameCapacity(format)) {
        return nullptr;
    }
    try {
        return std::unique_ptr<AVAudioPCMBuffer>(new AVAudioPCMBuffer(format, frameCapacity));
    } catch (const std::bad_alloc&) {
        return nullptr;  // a failure the caller reports as a status
    }
}

AUAudioFrameCount AVAudioPCMBuffer::maximumFrameCapacity(const AVAudioFormat& format) {
    // At least one channel is counted, which keeps the divisor from being zero. Mono gives
    // 4294967295 / 4 = 1073741823 frames.
    const std::uint64_t bytesPerFrame = sizeof(float) * std::max<std::uint32_t>(format.channelCount(), 1);
    return static_cast<AUAudioFrameCount>(UINT32_MAX / bytesPerFrame);
}

AVAudioPCMBuffer::AVAudioPCMBuffer(const AVAudioFormat& format, AUAudioFrameCount frameCapacity)
    : format_(format), frame_capacity_(frameCapacity),
      samples_(static_cast<std::size_t>(frameCapacity) * format.channelCount(), 0.0f) {
    const std::uint32_t channels = format.channelCount();
    original_.mNumberBuffers = channels;
    for (std::uint32_t c = 0; c < channels; ++c) {
        // Channels lie one after another: with a capacity of 512, channel 1 starts at sample 512.
        // Byte sizes start at 0, in step with `frame_length_`.
        channel_data_[c] = samples_.data() + static_cast<std::size_t>(c) * frameCapacity;
        original_.mBuffers[c] = {1, 0, channel_data_[c]};
    }
    mutable_ = original_;
}

void AVAudioPCMBuffer::setFrameLength(AUAudioFrameCount frames) {
    frame_length_ = std::min(frames, frame_capacity_);
    // Fits 32 bits because create() caps the capacity.
    const auto bytes = static_cast<std::uint32_t>(frame_length_ * sizeof(float));
    // The loop counts by the original list, as callers can change the mutable one; data pointers
    // they redirected stay as they are.
    for (std::uint32_t c = 0; c < original_.mNumberBuffers; ++c) {
        original_.mBuffers[c].mDataByteSize = bytes;
        mutable_.mBuffers[c].mDataByteSize = bytes;
    }
}

}  // namespace platform::audiounit
