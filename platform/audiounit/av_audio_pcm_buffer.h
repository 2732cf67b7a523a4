#pragma once

#include "platform/audiounit/audio_buffer_list.h"
#include "platform/audiounit/av_audio_format.h"
#include "platform/audiounit/render_blocks.h"

#include <array>
#include <memory>
#include <vector>

namespace platform::audiounit {

// Storage for `frameCapacity` frames of audio in the standard format: one
// zeroed float array per channel, allocated once at creation. It describes
// itself through two buffer lists, made the same at creation: the original,
// which stays as it was made, and a mutable copy that callers may point
// elsewhere for a cycle and later restore from the original.
//
// Create and destroy off the render thread; the lists and samples may be
// used on it.
class AVAudioPCMBuffer {
public:
    // Absent for a format that is not standard, a capacity of 0 or above
    // maximumFrameCapacity(), or when the memory cannot be had.
    static std::unique_ptr<AVAudioPCMBuffer> create(const AVAudioFormat& format, AUAudioFrameCount frameCapacity);
    // The largest capacity a buffer of `format` can have: its samples, all
    // channels together, take at most 2^32 - 1 bytes, the most a 32-bit byte
    // count describes (536870911 frames of stereo).
    static AUAudioFrameCount maximumFrameCapacity(const AVAudioFormat& format);

    AVAudioPCMBuffer(const AVAudioPCMBuffer&) = delete;
    AVAudioPCMBuffer& operator=(const AVAudioPCMBuffer&) = delete;

    const AVAudioFormat& format() const { return format_; }
    AUAudioFrameCount frameCapacity() const { return frame_capacity_; }

    // Frames of valid audio, 0 to frameCapacity (larger values are clamped).
    // Sets the byte size of every buffer in both lists to match.
    AUAudioFrameCount frameLength() const { return frame_length_; }
    void setFrameLength(AUAudioFrameCount frames);

    const AudioBufferList* audioBufferList() const { return &original_; }
    AudioBufferList* mutableAudioBufferList() { return &mutable_; }

    // One sample pointer per channel.
    float* const* floatChannelData() { return channel_data_.data(); }

private:
    AVAudioPCMBuffer(const AVAudioFormat& format, AUAudioFrameCount frameCapacity);

    AVAudioFormat format_;
    AUAudioFrameCount frame_capacity_;
    AUAudioFrameCount frame_length_ = 0;
    std::vector<float> samples_;
    std::array<float*, kAudioBufferListCapacity> channel_data_{};
    AudioBufferList original_;
    AudioBufferList mutable_;
};

}  // namespace platform::audiounit
