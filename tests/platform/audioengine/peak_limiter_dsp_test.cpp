/*
 * Checks the limiter's arithmetic on plain sample vectors, without an audio unit around it. Tests
 * that process samples call prepare() with the rate and channel count, then set the times and
 * pre-gain, and then let process() overwrite the samples in place. They compare the result with a
 * kept copy of the input or with values worked out from the exponential attack and decay. Since
 * state carries over between calls to process(), each test or case uses a limiter of its own.
 */
#include "platform/audioengine/peak_limiter_dsp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using platform::audioengine::PeakLimiterDSP;

std::vector<float> sine(double frequency, double amplitude, double sampleRate, std::size_t frames) {
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        // The phase is computed from the index rather than summed up, so that rounding errors do
        // not grow over a long signal.
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / sampleRate));
    }
    return out;
}

// Runs the limiter over a stereo signal in blocks of `block` frames.
void limit(PeakLimiterDSP& dsp, std::vector<float>& left, std::vector<float>& right, std::size_t block = 512) {
    for (std::size_t start = 0; start < left.size(); start += block) {
        // The last block may be shorter: 48000 frames in blocks of 512 make 93 full blocks and one
        // of 384.
        const std::size_t n = std::min(block, left.size() - start);
        float* channels[] = {left.data() + start, right.data() + start};
        dsp.process(channels, static_cast<std::uint32_t>(n));
    }
}

// Normalised correlation of two equally long stretches.
double correlation(const float* a, const float* b, std::size_t n) {
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    // The result is 1 for any positively scaled copy, whatever the scale, so it judges shape and
    // not level. Neither stretch may be all zeros, or this divides by zero.
    return ab / std::sqrt(aa * bb);
}

// The amplitude factor of +12 dB, about 3.98.
const double kPlus12dB = std::pow(10.0, 12.0 / 20.0);

TEST(PeakLimiterDSP, APlus12DecibelSineNeverPassesTheCeilingAndSettlesIntoAScaledSine) {
    struct Case {
        double sampleRate;
        float attack, decay, preGain;
        double frequency;
    };
    const Case cases[] = {
        {48000.0, 0.03f, 0.06f, -0.01f, 1000.0},  // what the product asks for, after clamping
        {48000.0, 0.001f, 0.024f, 0.0f, 1000.0},  // fastest attack
        {44100.0, 0.012f, 0.024f, 0.0f, 220.0},   // the limiter's defaults
        {96000.0, 0.03f, 0.06f, 0.0f, 5000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sampleRate);
        SCOPED_TRACE(c.frequency);
        PeakLimiterDSP dsp;
        dsp.prepare(c.sampleRate, 2);
        dsp.setAttackTime(c.attack);
        dsp.setDecayTime(c.decay);
        dsp.setPreGain(c.preGain);
        const std::size_t frames = static_cast<std::size_t>(c.sampleRate);  // one second
        const auto input = sine(c.frequency, kPlus12dB, c.sampleRate, frames);
        auto left = input;
        auto right = input;
        limit(dsp, left, right, 500);  // blocks that do not divide the signal evenly

        // Taken over the whole second, including the attack, when the gain has not yet come down
        // far enough and only the clamp keeps the samples within 1.
        float peak = 0.0f;
        for (std::size_t i = 0; i < frames; ++i) {
            peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
        }
        EXPECT_LE(peak, 1.0f);
        // The last 0.2 s: gain reduction, not clipping, shapes the output.
        const std::size_t tail = frames / 5;
        const float* out = left.data() + frames - tail;
        // A sine of amplitude 3.98 merely cut off at the ceiling would be nearly a square wave and
        // stay well below this bound.
        EXPECT_GT(correlation(out, input.data() + frames - tail, tail), 0.999);
        // Compared by magnitude, so that a negative peak counts as well.
        const float tailPeak = std::fabs(*std::max_element(out, out + tail, [](float a, float b) {
            return std::fabs(a) < std::fabs(b);
        }));
        // The limiter must not turn the signal down further than the ceiling asks.
        EXPECT_GT(tailPeak, 0.95f);
    }
}

// Comparing for equality works only because the gain stays at exactly 1 and the pre-gain is 0 dB
// by default; a gain merely close to 1 would change the samples.
TEST(PeakLimiterDSP, SignalsBelowTheCeilingPassBitForBit) {
    PeakLimiterDSP dsp;
    dsp.prepare(48000.0, 2);
    const auto input = sine(440.0, 0.99, 48000.0, 4800);
    auto left = input;
    auto right = input;
    limit(dsp, left, right);
    EXPECT_EQ(left, input);
    EXPECT_EQ(right, input);
    EXPECT_EQ(dsp.gain(), 1.0f);
}

TEST(PeakLimiterDSP, BothChannelsGetTheSameGain) {
    PeakLimiterDSP dsp;
    dsp.prepare(48000.0, 2);
    auto left = sine(1000.0, kPlus12dB, 48000.0, 48000);
    // At 0.25 this channel would need no reduction by itself, so any it shows comes from the loud
    // one.
    auto right = sine(1000.0, 0.25, 48000.0, 48000);
    const auto loud = left;
    const auto quiet = right;
    limit(dsp, left, right);
    // Only the last 1000 frames, long after the attack. Samples near zero are skipped because
    // their quotients are imprecise, and clamped ones because their quotient is no longer the
    // gain.
    for (std::size_t i = 47000; i < 48000; ++i) {
        if (std::fabs(loud[i]) > 0.5f && std::fabs(left[i]) < 1.0f) {  // not at the clamp
            EXPECT_NEAR(left[i] / loud[i], right[i] / quiet[i], 1e-5);
        }
    }
}

TEST(PeakLimiterDSP, GainFollowsTheAttackAndDecayTimes) {
    constexpr double rate = 48000.0;
    PeakLimiterDSP dsp;
    dsp.prepare(rate, 1);
    dsp.setAttackTime(0.01f);
    dsp.setDecayTime(0.05f);
    // A constant level of 4 (+12 dB) asks for a gain of 0.25.
    std::vector<float> loud(480, 4.0f);  // one attack time
    float* channel[] = {loud.data()};
    dsp.process(channel, 480);
    // The gain goes from 1 towards 0.25, so after one attack time it is about 0.25 + 0.75 * 0.368
    // = 0.526.
    EXPECT_NEAR((dsp.gain() - 0.25f) / 0.75f, std::exp(-1.0), 0.01) << "1 - 1/e of the way down after the attack time";
    for (int i = 0; i < 20; ++i) {
        // process() has overwritten the block with limited samples, so the level of 4 must be
        // restored before each call.
        std::fill(loud.begin(), loud.end(), 4.0f);
        dsp.process(channel, 480);
    }
    EXPECT_NEAR(dsp.gain(), 0.25f, 1e-4);
    // The held peak falls by 1/e per decay time, and the gain rises with it.
    std::vector<float> silence(2400, 0.0f);
    float* quiet[] = {silence.data()};
    dsp.process(quiet, 2400);
    // 2400 frames are 50 ms, one decay time: the held peak falls from 4 to 4/e = 1.47, and the
    // gain rises to 1/1.47 = 0.68. After a second decay time the peak is 0.54, below the ceiling.
    EXPECT_NEAR(dsp.gain(), 0.25 * std::exp(1.0), 0.005);
    dsp.process(quiet, 2400);
    EXPECT_EQ(dsp.gain(), 1.0f) << "back at unity once the held peak is below the ceiling";
}

TEST(PeakLimiterDSP, PreGainScalesBeforeLimiting) {
    PeakLimiterDSP dsp;
    dsp.prepare(48000.0, 1);
    dsp.setPreGain(-20.0f);
    std::vector<float> samples{0.5f, -0.5f, 5.0f};
    float* channel[] = {samples.data()};
    dsp.process(channel, 3);
    EXPECT_NEAR(samples[0], 0.05f, 1e-6);
    EXPECT_NEAR(samples[1], -0.05f, 1e-6);
    // 5 * 0.1 = 0.5, so the limiter finds nothing to reduce; limiting ahead of the pre-gain would
    // give a smaller value.
    EXPECT_NEAR(samples[2], 0.5f, 1e-6) << "+14 dB over, brought below the ceiling by the pre-gain";
}

TEST(PeakLimiterDSP, SettersKeepTheirRanges) {
    struct Case {
        const char* what;
        void (PeakLimiterDSP::*set)(float);
        float (PeakLimiterDSP::*get)() const;
        float value;
        float expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"attack above", &PeakLimiterDSP::setAttackTime, &PeakLimiterDSP::attackTime, 0.1f, 0.03f},
        {"attack below", &PeakLimiterDSP::setAttackTime, &PeakLimiterDSP::attackTime, 0.0005f, 0.001f},
        {"attack inside", &PeakLimiterDSP::setAttackTime, &PeakLimiterDSP::attackTime, 0.02f, 0.02f},
        {"attack NaN kept", &PeakLimiterDSP::setAttackTime, &PeakLimiterDSP::attackTime, nan, 0.012f},
        {"decay above", &PeakLimiterDSP::setDecayTime, &PeakLimiterDSP::decayTime, 0.1f, 0.06f},
        {"decay below", &PeakLimiterDSP::setDecayTime, &PeakLimiterDSP::decayTime, 0.0f, 0.001f},
        {"pre-gain above", &PeakLimiterDSP::setPreGain, &PeakLimiterDSP::preGain, 45.0f, 40.0f},
        {"pre-gain below", &PeakLimiterDSP::setPreGain, &PeakLimiterDSP::preGain, -50.0f, -40.0f},
        {"pre-gain inside", &PeakLimiterDSP::setPreGain, &PeakLimiterDSP::preGain, -0.01f, -0.01f},
        {"pre-gain infinity kept", &PeakLimiterDSP::setPreGain, &PeakLimiterDSP::preGain,
         std::numeric_limits<float>::infinity(), 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new limiter for each case, so that a refused NaN or infinity reads back the default:
        // 0.012 for the attack, 0 for the pre-gain. Infinity is refused, not clamped to 40.
        PeakLimiterDSP dsp;
        (dsp.*c.set)(c.value);
        EXPECT_EQ((dsp.*c.get)(), c.expected);
    }
}

// NaN comes out as silence and the infinities at the ceiling with their sign. The gain must stay
// finite and above zero afterwards, or one bad sample would silence or spoil everything that
// follows.
TEST(PeakLimiterDSP, NonFiniteInputStaysInsideTheCeilingAndDoesNotPoisonTheGain) {
    PeakLimiterDSP dsp;
    dsp.prepare(48000.0, 2);
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> left{std::numeric_limits<float>::quiet_NaN(), inf, -inf, 0.5f};
    std::vector<float> right{0.0f, 0.0f, 0.0f, 0.0f};
    float* channels[] = {left.data(), right.data()};
    dsp.process(channels, 4);
    EXPECT_EQ(left[0], 0.0f);
    EXPECT_EQ(left[1], 1.0f);
    EXPECT_EQ(left[2], -1.0f);
    EXPECT_TRUE(std::isfinite(left[3]));
    EXPECT_GT(dsp.gain(), 0.0f);
    EXPECT_TRUE(std::isfinite(dsp.gain()));
}

}  // namespace
