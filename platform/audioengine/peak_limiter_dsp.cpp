#include "platform/audioengine/peak_limiter_dsp.h"

#include <algorithm>
#include <cmath>

namespace platform::audioengine {

namespace {

// Peaks count up to +120 dB over the ceiling: an infinite peak would hold
// the envelope (and silence the output) for ever, and the gain never falls
// below -120 dB, so it stays a normal float.
constexpr float kMaximumPeak = 1e6f;

// The peak to follow: NaN counts as silence, anything above kMaximumPeak
// (infinity too) as kMaximumPeak.
inline float boundedPeak(float peak) noexcept {
    if (peak < kMaximumPeak) {
        return peak;
    }
    return peak >= kMaximumPeak ? kMaximumPeak : 0.0f;
}

// The one-pole coefficient that covers 1 - 1/e of a step in `seconds`.
float onePoleCoefficient(float seconds, double sampleRate) {
    return static_cast<float>(std::exp(-1.0 / (static_cast<double>(seconds) * sampleRate)));
}

// Into [-ceiling, ceiling]; NaN becomes silence.
inline float clampToCeiling(float y) noexcept {
    constexpr float c = PeakLimiterDSP::kCeiling;
    if (y > c) {
        return c;
    }
    if (y < -c) {
        return -c;
    }
    return y == y ? y : 0.0f;
}

}  // namespace

void PeakLimiterDSP::prepare(double sampleRate, std::uint32_t channels) {
    if (std::isfinite(sampleRate) && sampleRate > 0.0) {
        sample_rate_hz_ = sampleRate;
    }
    channels_ = std::clamp(channels, 1u, kMaxChannels);
    updateCoefficients();
    reset();
}

void PeakLimiterDSP::setAttackTime(float seconds) noexcept {
    if (std::isfinite(seconds)) {
        attack_s_ = std::clamp(seconds, kAttackRange.lowest, kAttackRange.highest);
        updateCoefficients();
    }
}

void PeakLimiterDSP::setDecayTime(float seconds) noexcept {
    if (std::isfinite(seconds)) {
        decay_s_ = std::clamp(seconds, kDecayRange.lowest, kDecayRange.highest);
        updateCoefficients();
    }
}

void PeakLimiterDSP::setPreGain(float decibels) noexcept {
    if (std::isfinite(decibels)) {
        pre_gain_db_ = std::clamp(decibels, kPreGainRange.lowest, kPreGainRange.highest);
        updateCoefficients();
    }
}

void PeakLimiterDSP::updateCoefficients() noexcept {
    attack_coefficient_ = onePoleCoefficient(attack_s_, sample_rate_hz_);
    decay_coefficient_ = onePoleCoefficient(decay_s_, sample_rate_hz_);
    // Exactly 1 at 0 dB, so a signal below the ceiling passes bit for bit.
    pre_gain_linear_ = pre_gain_db_ == 0.0f ? 1.0f : static_cast<float>(std::pow(10.0, pre_gain_db_ / 20.0));
}

void PeakLimiterDSP::process(float* const* channels, std::uint32_t frames) noexcept {
    if (channels_ == 2) {
        processFrames<true>(channels[0], channels[1], frames);
    } else {
        processFrames<false>(channels[0], channels[0], frames);
    }
}

template <bool Stereo>
void PeakLimiterDSP::processFrames(float* left, float* right, std::uint32_t frames) noexcept {
    const float preGain = pre_gain_linear_;
    const float attack = attack_coefficient_;
    const float decay = decay_coefficient_;
    float envelope = envelope_;
    float gain = gain_;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const float l = left[i] * preGain;
        const float r = Stereo ? right[i] * preGain : l;
        const float peak = boundedPeak(std::fmax(std::fabs(l), std::fabs(r)));
        envelope = std::max({peak, envelope * decay, kCeiling});
        const float target = kCeiling / envelope;
        gain = target < gain ? target + (gain - target) * attack : target;
        left[i] = clampToCeiling(l * gain);
        if constexpr (Stereo) {
            right[i] = clampToCeiling(r * gain);
        }
    }
    envelope_ = envelope;
    gain_ = gain;
}

}  // namespace platform::audioengine
