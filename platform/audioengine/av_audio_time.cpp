/*
 * Builds time stamps from either a host time or a sample position. Each factory sets the valid
 * flag only for the half it was given, so a real zero can be told from a value that was not
 * supplied.
 */
#include "platform/audioengine/av_audio_time.h"

namespace platform::audioengine {

AVAudioTime AVAudioTime::timeWithHostTime(std::uint64_t hostTime) {
    AVAudioTime time;
    time.host_time_ = hostTime;
    time.host_time_valid_ = true;
    return time;
}

AVAudioTime AVAudioTime::timeWithSampleTime(std::int64_t sampleTime, double sampleRate) {
    AVAudioTime time;
    time.sample_time_ = sampleTime;
    time.sample_time_valid_ = true;
    time.sample_rate_hz_ = sampleRate;
    return time;
}

std::string AVAudioTime::description() const {
    const std::string host = host_time_valid_ ? std::to_string(host_time_) : "invalid";
    // The cast drops the fraction of the rate: 44100.5 prints as 44100 Hz.
    const std::string sample =
        sample_time_valid_ ? std::to_string(sample_time_) + " at " + std::to_string(static_cast<std::int64_t>(sample_rate_hz_)) + " Hz"
                           : "invalid";
    return "<AVAudioTime: host time " + host + ", sample time " + sample + ">";
}

}  // namespace platform::audioengine
