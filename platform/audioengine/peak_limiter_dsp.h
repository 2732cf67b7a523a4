#pragma once

#include <cstdint>

namespace platform::audioengine {

// The signal path of the system peak limiter: a zero-latency, stereo-linked
// peak limiter with a hard ceiling at 0 dBFS.
//
// Per frame: the pre-gain is applied; the larger magnitude of the channels
// is the peak; a peak envelope jumps up to every new peak and falls back
// exponentially with the decay time; the gain that brings the envelope down
// to the ceiling is the target; the running gain falls towards the target
// through a one-pole filter with the attack time and rises with it at once
// (the envelope's decay already paces the recovery); the output is the
// pre-gained input times the running gain, clamped to the ceiling. Holding
// the peak keeps the gain steady across a waveform's cycle, so the gain, not
// the clamp, does the limiting once the attack has passed; the clamp catches
// what the gain cannot during the attack, so no output sample ever leaves
// [-1, 1]. Both channels get the same gain, which keeps the stereo image.
// Non-finite input comes out as silence (NaN) or at the ceiling (infinity).
//
// prepare() and the setters run off the render thread or at the start of a
// cycle on it; process() runs on the render thread and never allocates.
class PeakLimiterDSP {
public:
    static constexpr std::uint32_t kMaxChannels = 2;
    static constexpr float kCeiling = 1.0f;  // 0 dBFS

    // What the setters accept, and where a new limiter starts.
    struct Range {
        float lowest;
        float highest;
        float initial;
    };
    static constexpr Range kAttackRange{0.001f, 0.03f, 0.012f};  // seconds
    static constexpr Range kDecayRange{0.001f, 0.06f, 0.024f};   // seconds
    static constexpr Range kPreGainRange{-40.0f, 40.0f, 0.0f};   // decibels

    // Channels are clamped to 1 or 2; a sample rate that is not a positive
    // finite number is ignored.
    void prepare(double sampleRate, std::uint32_t channels);
    // Back to unity gain, with no peak held.
    void reset() noexcept {
        envelope_ = kCeiling;
        gain_ = 1.0f;
    }

    // Clamped to kAttackRange; a non-finite value is ignored.
    void setAttackTime(float seconds) noexcept;
    // Clamped to kDecayRange; a non-finite value is ignored.
    void setDecayTime(float seconds) noexcept;
    // Clamped to kPreGainRange; a non-finite value is ignored.
    void setPreGain(float decibels) noexcept;

    float attackTime() const noexcept { return attack_s_; }
    float decayTime() const noexcept { return decay_s_; }
    float preGain() const noexcept { return pre_gain_db_; }
    // The running gain, 1 when nothing is being limited.
    float gain() const noexcept { return gain_; }

    // Limits `frames` frames in place; `channels` holds one pointer per
    // prepared channel.
    void process(float* const* channels, std::uint32_t frames) noexcept;

private:
    template <bool Stereo>
    void processFrames(float* left, float* right, std::uint32_t frames) noexcept;
    void updateCoefficients() noexcept;

    double sample_rate_hz_ = 44100.0;
    std::uint32_t channels_ = 2;
    float attack_s_ = kAttackRange.initial;
    float decay_s_ = kDecayRange.initial;
    float pre_gain_db_ = kPreGainRange.initial;
    float attack_coefficient_ = 0.0f;
    float decay_coefficient_ = 0.0f;
    float pre_gain_linear_ = 1.0f;
    float envelope_ = kCeiling;  // never below the ceiling: lower levels ask for no gain change
    float gain_ = 1.0f;
};

}  // namespace platform::audioengine
