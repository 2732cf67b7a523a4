#pragma once

#include "platform/audiounit/av_audio_channel_layout.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace platform::audiounit {

// Sample formats an AVAudioFormat can describe.
enum class AVAudioCommonFormat : std::uint32_t {
    otherFormat = 0,
    pcmFormatFloat32 = 1,
    pcmFormatFloat64 = 2,
    pcmFormatInt16 = 3,
    pcmFormatInt32 = 4,
};
std::string description(AVAudioCommonFormat format);

// A linear PCM audio format: sample type, sample rate, channel count and
// layout in memory. The standard format, which buses and renderers use, is
// 32-bit float with one buffer per channel (deinterleaved). A value type.
class AVAudioFormat {
public:
    // The standard format; absent for a sample rate that is not a positive
    // finite number or a channel count outside 1 to kAudioBufferListCapacity.
    static std::optional<AVAudioFormat> standardFormat(double sampleRate, std::uint32_t channels);

    // Any common format, interleaved or not; absent under the same conditions,
    // and for otherFormat.
    static std::optional<AVAudioFormat> make(AVAudioCommonFormat commonFormat, double sampleRate,
                                             std::uint32_t channels, bool interleaved);

    double sampleRate() const { return sample_rate_hz_; }
    std::uint32_t channelCount() const { return channels_; }
    AVAudioCommonFormat commonFormat() const { return common_format_; }
    bool isInterleaved() const { return interleaved_; }
    // 32-bit float and deinterleaved.
    bool isStandard() const;
    std::optional<AVAudioChannelLayout> channelLayout() const;
    // The format as settings keys: AVFormatIDKey, AVSampleRateKey,
    // AVNumberOfChannelsKey, AVLinearPCMBitDepthKey, AVLinearPCMIsFloatKey,
    // AVLinearPCMIsBigEndianKey, AVLinearPCMIsNonInterleaved.
    std::map<std::string, double> settings() const;

    // "<AVAudioFormat: 2 ch, 48000 Hz, Float32, deinterleaved>"
    std::string description() const;

    friend bool operator==(const AVAudioFormat&, const AVAudioFormat&) = default;

private:
    AVAudioFormat(AVAudioCommonFormat commonFormat, double sampleRate, std::uint32_t channels, bool interleaved);

    AVAudioCommonFormat common_format_;
    double sample_rate_hz_;
    std::uint32_t channels_;
    bool interleaved_;
};

// The settings dictionary as text: "[AVFormatIDKey: 1819304813, ...]".
std::string description(const std::map<std::string, double>& settings);

}  // namespace platform::audiounit
