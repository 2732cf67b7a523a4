#pragma once

#include <cstdint>
#include <string>

namespace platform::audioengine {

// A moment in the audio timeline: a host time, a sample time at a sample
// rate, or both. A value type.
class AVAudioTime {
public:
    static AVAudioTime timeWithHostTime(std::uint64_t hostTime);
    static AVAudioTime timeWithSampleTime(std::int64_t sampleTime, double sampleRate);

    bool isHostTimeValid() const { return host_time_valid_; }
    std::uint64_t hostTime() const { return host_time_; }
    bool isSampleTimeValid() const { return sample_time_valid_; }
    std::int64_t sampleTime() const { return sample_time_; }
    double sampleRate() const { return sample_rate_hz_; }

    // "<AVAudioTime: host time 0, sample time invalid>"
    std::string description() const;

private:
    std::uint64_t host_time_ = 0;
    bool host_time_valid_ = false;
    std::int64_t sample_time_ = 0;
    bool sample_time_valid_ = false;
    double sample_rate_hz_ = 0.0;
};

}  // namespace platform::audioengine
