#pragma once

#include <cstdint>
#include <string>

namespace platform::audiounit {

// Layout tags: the kind in the upper 16 bits, the channel count in the lower.
inline constexpr std::uint32_t kAudioChannelLayoutTag_DiscreteInOrder = 147u << 16;

// How the channels of a format map onto speakers. Formats of one or two
// channels have none (mono and stereo are implied); wider standard formats
// carry discrete channels in order.
struct AVAudioChannelLayout {
    std::uint32_t layoutTag = 0;
    std::uint32_t channelCount = 0;

    std::string description() const {
        return "<AVAudioChannelLayout: tag " + std::to_string(layoutTag) + ", " + std::to_string(channelCount) + " ch>";
    }
    friend bool operator==(const AVAudioChannelLayout&, const AVAudioChannelLayout&) = default;
};

}  // namespace platform::audiounit
