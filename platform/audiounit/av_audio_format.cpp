/*
 * Builds PCM format values and derives their channel layout, settings and text from four stored
 * fields. The public factories both go through make(), which refuses unusable arguments before the
 * private constructor stores them unchecked, so the other methods rely on a positive finite rate
 * and a channel count within the buffer list's capacity. The settings hold numbers only, and both
 * kinds of text print them through the same helper.
 */
#include "platform/audiounit/av_audio_format.h"

#include "platform/audiounit/audio_buffer_list.h"
#include "platform/audiounit/component_description.h"

#include <charconv>
#include <cmath>

namespace platform::audiounit {

namespace {

// A number as the platform prints it inside a description: whole numbers
// without a fraction ("48000"), others in their shortest form ("44100.5").
std::string numberText(double value) {
    // The bound of 1e15 keeps the cast within 64-bit range, where a conversion that overflows
    // would be undefined. 48000.0 passes and prints as "48000"; 1e15 itself, infinities and NaN
    // take the path below.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
        return std::to_string(static_cast<std::int64_t>(value));
    }
    // The shortest form of a double takes at most 24 characters, so 32 always suffice and the
    // error code needs no test. to_chars writes no terminating null, hence the length taken from
    // `result.ptr`.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::uint32_t bitDepth(AVAudioCommonFormat format) {
    switch (format) {
        case AVAudioCommonFormat::pcmFormatFloat32: return 32;
        case AVAudioCommonFormat::pcmFormatFloat64: return 64;
        case AVAudioCommonFormat::pcmFormatInt16: return 16;
        case AVAudioCommonFormat::pcmFormatInt32: return 32;
        case AVAudioCommonFormat::otherFormat: break;
    }
    return 0;
}

}  // namespace

std::string description(AVAudioCommonFormat format) {
    switch (format) {
        case AVAudioCommonFormat::pcmFormatFloat32: return "pcmFormatFloat32";
        case AVAudioCommonFormat::pcmFormatFloat64: return "pcmFormatFloat64";
        case AVAudioCommonFormat::pcmFormatInt16: return "pcmFormatInt16";
        case AVAudioCommonFormat::pcmFormatInt32: return "pcmFormatInt32";
        case AVAudioCommonFormat::otherFormat: break;
    }
    return "otherFormat";
}

AVAudioFormat::AVAudioFormat(AVAudioCommonFormat commonFormat, double sampleRate, std::uint32_t channels,
                             bool interleaved)
    : common_format_(commonFormat), sample_rate_hz_(sampleRate), channels_(channels), interleaved_(interleaved) {}

std::optional<AVAudioFormat> AVAudioFormat::standardFormat(double sampleRate, std::uint32_t channels) {
    return make(AVAudioCommonFormat::pcmFormatFloat32, sampleRate, channels, false);
}

std::optional<AVAudioFormat> AVAudioFormat::make(AVAudioCommonFormat commonFormat, double sampleRate,
                                                 std::uint32_t channels, bool interleaved) {
    // The finiteness test is needed beside the comparison: NaN <= 0.0 is false, so NaN would
    // otherwise get through, as would positive infinity.
    if (commonFormat == AVAudioCommonFormat::otherFormat || !std::isfinite(sampleRate) || sampleRate <= 0.0 ||
        channels == 0 || channels > kAudioBufferListCapacity) {
        return std::nullopt;
    }
    return AVAudioFormat(commonFormat, sampleRate, channels, interleaved);
}

bool AVAudioFormat::isStandard() const {
    return common_format_ == AVAudioCommonFormat::pcmFormatFloat32 && !interleaved_;
}

std::optional<AVAudioChannelLayout> AVAudioFormat::channelLayout() const {
    if (channels_ <= 2) {
        return std::nullopt;
    }
    // The tag constant's lower 16 bits are zero, so the OR puts the count there: for 6 channels,
    // 9633792 | 6 gives 9633798.
    return AVAudioChannelLayout{kAudioChannelLayoutTag_DiscreteInOrder | channels_, channels_};
}

std::map<std::string, double> AVAudioFormat::settings() const {
    const bool isFloat = common_format_ == AVAudioCommonFormat::pcmFormatFloat32 ||
                         common_format_ == AVAudioCommonFormat::pcmFormatFloat64;
    // Every value is a double, so flags become 1.0 or 0.0; the format code, a 32-bit integer,
    // converts without loss.
    return {
        {"AVFormatIDKey", static_cast<double>(fourCharCode("lpcm"))},
        {"AVSampleRateKey", sample_rate_hz_},
        {"AVNumberOfChannelsKey", static_cast<double>(channels_)},
        {"AVLinearPCMBitDepthKey", static_cast<double>(bitDepth(common_format_))},
        {"AVLinearPCMIsFloatKey", isFloat ? 1.0 : 0.0},
        {"AVLinearPCMIsBigEndianKey", 0.0},
        {"AVLinearPCMIsNonInterleaved", interleaved_ ? 0.0 : 1.0},
    };
}

std::string AVAudioFormat::description() const {
    // Indexed by the enumerator's value, so the order must follow AVAudioCommonFormat:
    // pcmFormatInt16 is 3 and picks "Int16".
    static constexpr const char* kSampleTypes[] = {"Other", "Float32", "Float64", "Int16", "Int32"};
    return "<AVAudioFormat: " + std::to_string(channels_) + " ch, " + numberText(sample_rate_hz_) + " Hz, " +
           kSampleTypes[static_cast<std::uint32_t>(common_format_)] + ", " +
           (interleaved_ ? "interleaved" : "deinterleaved") + ">";
}

std::string description(const std::map<std::string, double>& settings) {
    std::string text = "[";
    for (const auto& [key, value] : settings) {
        // Longer than the opening bracket means an entry is already there, so a separator is due;
        // an empty map gives "[]".
        if (text.size() > 1) {
            text += ", ";
        }
        text += key + ": " + numberText(value);
    }
    return text + "]";
}

}  // namespace platform::audiounit
