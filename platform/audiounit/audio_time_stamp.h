#pragma once

#include <cstdint>

namespace platform::audiounit {

// Which fields of an AudioTimeStamp hold a value.
using AudioTimeStampFlags = std::uint32_t;
inline constexpr AudioTimeStampFlags kAudioTimeStampNothingValid = 0;
inline constexpr AudioTimeStampFlags kAudioTimeStampSampleTimeValid = 1u << 0;
inline constexpr AudioTimeStampFlags kAudioTimeStampHostTimeValid = 1u << 1;
inline constexpr AudioTimeStampFlags kAudioTimeStampRateScalarValid = 1u << 2;
inline constexpr AudioTimeStampFlags kAudioTimeStampWordClockTimeValid = 1u << 3;

// The time of one render cycle. Renderers read only mSampleTime: the position
// of the cycle's first frame, in frames since the host started counting.
struct AudioTimeStamp {
    double mSampleTime = 0.0;
    std::uint64_t mHostTime = 0;
    double mRateScalar = 0.0;
    std::uint64_t mWordClockTime = 0;
    AudioTimeStampFlags mFlags = kAudioTimeStampNothingValid;
};

}  // namespace platform::audiounit
