/*
 * Runs a two-channel cascade of biquad stages through its modes and checks the coefficients it
 * designs, the gain it reports and the samples it renders. The order of use is the sample rate,
 * then calculate_filter, then filter_activate to clear the history, then process_channel block by
 * block. History carries over between calls, so references are copied or rebuilt to start from the
 * same state. Output buffers are often prefilled with a marker value, which tells a call that
 * writes nothing from one that writes silence.
 */
#include "dsp/biquad_filter_module.h"
#include "dsp/effects/filter_choices.h"
#include "tests/dsp/signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using zov::test::makeImpulse;

constexpr int kFilterRate = 48000;

// Returns a filter ready to render at 48 kHz. The rate goes in before calculate_filter because the
// design depends on it, and activation comes last so that the filter starts without history.
dsp::biquad_filter_module makeFilter(int mode, float freq = 1000, float q = 0.707f) {
    dsp::biquad_filter_module f;
    f.srate = kFilterRate;
    f.calculate_filter(freq, q, mode);
    f.filter_activate();
    return f;
}

TEST(BiquadFilterModule, ModesSetTheKindStagesAndQ) {
    // One mode with the number of stages it must use, the response of a stage and the Q given to
    // that stage.
    struct Case {
        int mode;
        int order;
        char kind;  // l, h, b, r, a
        float section_q;
    };
    const float q = 0.707f;
    // Low-, high- and band-pass modes give a stage the order-th root of q, so the product over the
    // stages is q again: for 0.707, two stages get 0.841 and three get 0.891. Band-reject modes
    // use 0.1 * order * q instead, and the all-pass ignores q and takes 1. Mode 40 shows that
    // numbers past 12 also select the all-pass.
    const Case cases[] = {
        {0, 1, 'l', q},
        {1, 2, 'l', std::pow(q, 0.5f)},
        {2, 3, 'l', std::pow(q, 1.f / 3)},
        {3, 1, 'h', q},
        {5, 3, 'h', std::pow(q, 1.f / 3)},
        {6, 1, 'b', q},
        {7, 2, 'b', std::pow(q, 0.5f)},
        {9, 1, 'r', 0.1f * q},
        {10, 2, 'r', 0.2f * q},  // 0.1414
        {11, 3, 'r', 0.3f * q},
        {12, 3, 'a', 1},
        {40, 3, 'a', 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const dsp::biquad_filter_module f = makeFilter(c.mode, 1000, q);
        EXPECT_EQ(f.order, c.order);
        dsp::biquad_coeffs expected;
        switch (c.kind) {
        case 'l': expected.set_lp_rbj(1000, c.section_q, kFilterRate); break;
        case 'h': expected.set_hp_rbj(1000, c.section_q, kFilterRate); break;
        case 'b': expected.set_bp_rbj(1000, c.section_q, kFilterRate); break;
        case 'r': expected.set_br_rbj(1000, c.section_q, kFilterRate); break;
        default: expected.set_allpass(1000, 1, kFilterRate); break;
        }
        for (int s = 0; s < c.order; ++s) {
            // Both channels must carry the same design, or the two sides would sound different.
            for (const dsp::biquad_d1* section : {&f.left[s], &f.right[s]}) {
                EXPECT_NEAR(section->a0, expected.a0, 1e-6);
                EXPECT_NEAR(section->a2, expected.a2, 1e-6);
                EXPECT_NEAR(section->b1, expected.b1, 1e-6);
                EXPECT_NEAR(section->b2, expected.b2, 1e-6);
            }
        }
    }
    // The labels are indexed by mode number, so reordering the list without the modes would make a
    // label select the wrong filter.
    EXPECT_STREQ(effects::filter_choices[0], "12dB/oct Lowpass");
    EXPECT_STREQ(effects::filter_choices[10], "12dB/oct Bandreject");
    EXPECT_STREQ(effects::filter_choices[12], "Allpass");
}

TEST(BiquadFilterModule, ANegativeModeChangesNothing) {
    // Mode 4 has two stages. The call below passes another frequency and Q as well, so an
    // unchanged order and a0 show that the whole request was dropped.
    dsp::biquad_filter_module f = makeFilter(4);
    const double a0 = f.left[0].a0;
    f.calculate_filter(300, 2, -1);
    EXPECT_EQ(f.order, 2);
    EXPECT_EQ(f.left[0].a0, a0);
}

TEST(BiquadFilterModule, ProcessFollowsFreqGainWithTheLevels) {
    // With input the channel reports its input bit while the output is not
    // silent.
    dsp::biquad_filter_module g = makeFilter(0);
    std::vector<float> one(16, 1.f);
    // Channel 1 owns bit 1 of the mask, hence the value 2 both passed in and returned. Input and
    // output are the same buffer here.
    EXPECT_EQ(g.process_channel(1, one.data(), one.data(), 16, 2, 1, 1), 2);

    for (const int mode : {1, 5, 7, 10}) {
        SCOPED_TRACE(mode);
        dsp::biquad_filter_module f = makeFilter(mode, 2000);
        for (const double hz : {200.0, 2000.0, 8000.0}) {
            SCOPED_TRACE(hz);
            // A quarter second of the sine, measured over whole periods after
            // a quarter second of settling.
            const double w = 2 * std::numbers::pi * hz / kFilterRate;
            std::vector<float> x(24000);
            for (std::size_t n = 0; n < x.size(); ++n) {
                x[n] = static_cast<float>(std::sin(w * static_cast<double>(n)));
            }
            std::vector<float> y(x.size());
            f.process_channel(1, x.data(), y.data(), 24000, 2, 0.5f, 3.f);
            // Correlating with a complex exponential picks out this one frequency whatever its
            // phase. The 12000 samples hold 50 periods at 200 Hz and 2000 at 8 kHz, so no partial
            // period leaks into the sum.
            std::complex<double> sum = 0;
            for (std::size_t n = 12000; n < y.size(); ++n) {
                sum += static_cast<double>(y[n]) * std::exp(std::complex<double>(0, -w * static_cast<double>(n)));
            }
            // A sine of amplitude A sums to A * 12000 / 2, which the factor 2 / 12000 undoes. The
            // 1.5 is the input level 0.5 times the output level 3.
            EXPECT_NEAR(2 * std::abs(sum) / 12000, 1.5 * f.freq_gain(0, static_cast<float>(hz), kFilterRate), 2e-4);
        }
    }
}

TEST(BiquadFilterModule, WithoutInputTheTailRunsOutThenNothingIsWritten) {
    for (const int mode : {0, 4, 8}) {
        SCOPED_TRACE(mode);
        // The low corner and a Q of 4 make the filter ring well past the 64 samples of the
        // impulse, so there is a tail to follow.
        dsp::biquad_filter_module f = makeFilter(mode, 200, 4);
        const std::vector<float> impulse = makeImpulse(64);
        std::vector<float> out(64);
        f.process_channel(0, impulse.data(), out.data(), 64, 1, 1, 1);

        // The same filter fed zeros as input gives the reference tail.
        dsp::biquad_filter_module reference = f;
        const std::vector<float> zeros(48000, 0.f);
        std::vector<float> expected(48000);
        reference.process_channel(0, zeros.data(), expected.data(), 48000, 1, 1, 1);

        std::vector<float> tail(48000, 9.f);
        // A mask of 0 means no input, and the input pointer may then be null. The channel still
        // returns its bit because the tail is sounding.
        EXPECT_EQ(f.process_channel(0, nullptr, tail.data(), 480, 0, 1, 1), 1);
        for (std::size_t n = 0; n < 480; ++n) {
            ASSERT_NEAR(tail[n], expected[n], 1e-6f) << n;
        }
        int calls = 0;
        // A return of 0 marks the end of the tail. The limit allows 99 sounding calls of 4800
        // samples, 9.9 seconds, so a tail that never ends fails instead of hanging the test.
        while (f.process_channel(0, nullptr, tail.data(), 4800, 0, 1, 1) != 0) {
            ASSERT_LT(++calls, 100);
        }
        // The marker is put back because the tail has overwritten part of the buffer. A finished
        // channel must leave it alone, so callers cannot expect zeros there.
        std::fill(tail.begin(), tail.end(), 9.f);
        EXPECT_EQ(f.process_channel(0, nullptr, tail.data(), 4800, 0, 1, 1), 0);
        EXPECT_EQ(tail, std::vector<float>(48000, 9.f));
    }
}

TEST(BiquadFilterModule, SlopesFollowTheModeNames) {
    // Far from the corner every low- or high-pass stage adds 12 dB per
    // octave, every band-pass stage 6 on either side.
    struct Case {
        int mode;
        float corner;
        float at;  // the lower frequency of the octave measured
        double db_per_octave;
    };
    // The octaves lie far from the corner, where the slope has nearly reached its limit: 400 to
    // 800 Hz is three octaves or more above 50 Hz, and 200 to 400 Hz is over four below 8 kHz.
    const Case cases[] = {
        {0, 50, 400, -12}, {1, 50, 400, -24},  {2, 50, 400, -36},
        {3, 8000, 200, 12}, {4, 8000, 200, 24}, {5, 8000, 200, 36},
        {6, 4000, 40, 6},   {7, 4000, 40, 12},  {8, 4000, 40, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const dsp::biquad_filter_module f = makeFilter(c.mode, c.corner);
        // The gain ratio across one octave in decibels is the slope itself. Two low-pass stages
        // divide the gain by about 16, which gives -24.08 dB, well within the tolerance.
        const double db = 20 * std::log10(f.freq_gain(0, 2 * c.at, kFilterRate) / f.freq_gain(0, c.at, kFilterRate));
        EXPECT_NEAR(db, c.db_per_octave, 0.4);
    }
}

TEST(BiquadFilterModule, TheBandRejectNotchesAndTheAllPassKeepsEveryLevel) {
    for (const int mode : {9, 10, 11}) {
        SCOPED_TRACE(mode);
        // The small stage Q makes the notch wide, so the gain is checked two decades below the
        // centre, at 10 Hz, where it must have recovered.
        const dsp::biquad_filter_module f = makeFilter(mode, 1000);
        EXPECT_LT(f.freq_gain(0, 1000, kFilterRate), 1e-4f);
        EXPECT_GT(f.freq_gain(0, 10, kFilterRate), 0.9f);
    }
    const dsp::biquad_filter_module all = makeFilter(12, 1000);
    for (const float hz : {20.f, 1000.f, 15000.f}) {
        EXPECT_NEAR(all.freq_gain(0, hz, kFilterRate), 1.f, 1e-5f) << hz;
    }
}

TEST(BiquadFilterModule, BlocksMayBeCutAnywhereAndActivateSilencesTheTail) {
    const std::vector<float> x = zov::test::makeNoise(3000, 4);
    dsp::biquad_filter_module whole = makeFilter(8, 1500, 2);
    // The copy is taken before either filter runs, so both start from the same empty history and
    // the same coefficients.
    dsp::biquad_filter_module cut = whole;
    std::vector<float> expected(x.size());
    whole.process_channel(1, x.data(), expected.data(), 3000, 1, 1, 1);
    // In place, seven samples at a time.
    std::vector<float> y = x;
    for (std::size_t at = 0; at < y.size(); at += 7) {
        // 3000 is not a multiple of 7: after 428 full blocks the last one holds 4 samples.
        const auto n = static_cast<unsigned int>(std::min<std::size_t>(7, y.size() - at));
        cut.process_channel(1, y.data() + at, y.data() + at, n, 1, 1, 1);
    }
    // Equality is exact, so anything done at the end of a call must not disturb a history that is
    // still sounding.
    EXPECT_EQ(y, expected);

    // Activation drops the history, so the call without input finds no tail, returns 0 and leaves
    // the marker in place.
    cut.filter_activate();
    std::vector<float> out(64, 5.f);
    EXPECT_EQ(cut.process_channel(1, nullptr, out.data(), 64, 0, 1, 1), 0);
    EXPECT_EQ(out, std::vector<float>(64, 5.f));
}

// The cookbook sections become unstable at and above half the rate: 20 kHz
// at 22.05 kHz once turned noise into infinities within a few hundred
// samples in every mode but the all-pass.
TEST(BiquadFilterModule, EveryModeStaysFiniteOverTheWholeFrequencyRange) {
    const std::vector<float> noise = zov::test::makeNoise(4096, 5);
    std::vector<float> out(noise.size());
    for (const unsigned int rate : {22050u, 44100u, 48000u, 192000u}) {
        // Half the rate and 20 kHz are listed by hand because the sweep, which multiplies by 1.6
        // from 1 Hz up to twice the rate, would step over them.
        std::vector<float> freqs = {0.5f * rate, 20000.f};
        for (float f = 1; f < 2.f * rate; f *= 1.6f) {
            freqs.push_back(f);
        }
        for (int mode = 0; mode < dsp::biquad_filter_module::mode_count; ++mode) {
            for (const float q : {0.707f, 8.f}) {
                for (const float freq : freqs) {
                    SCOPED_TRACE(testing::Message() << rate << " Hz, mode " << mode << ", " << freq << " Hz, q " << q);
                    // The filter is set up by hand because makeFilter always uses 48 kHz.
                    dsp::biquad_filter_module f;
                    f.srate = rate;
                    f.calculate_filter(freq, q, mode);
                    f.filter_activate();
                    f.process_channel(0, noise.data(), out.data(), static_cast<unsigned int>(noise.size()), 1, 1, 1);
                    const float loudest = *std::max_element(out.begin(), out.end(), [](float a, float b) {
                        return !(std::fabs(a) >= std::fabs(b));  // a NaN wins
                    });
                    ASSERT_LT(std::fabs(loudest), 1e3f);
                    // The gain is asked for at the requested frequency, which may lie above half
                    // the rate, and must still be a finite number.
                    ASSERT_TRUE(std::isfinite(f.freq_gain(0, freq, static_cast<float>(rate))));
                }
            }
        }
    }
}

TEST(BiquadFilterModule, AFrequencyAtOrAboveHalfTheRateIsDesignedBelowIt) {
    // Half of this rate is 11025 Hz, so 20 kHz cannot be represented. It must give the same
    // coefficients as 0.45 * 22050 = 9922.5 Hz.
    constexpr unsigned int rate = 22050;
    for (const int mode : {0, 4, 7, 11}) {
        SCOPED_TRACE(mode);
        dsp::biquad_filter_module above;
        above.srate = rate;
        above.calculate_filter(20000, 0.707f, mode);
        dsp::biquad_filter_module below;
        below.srate = rate;
        below.calculate_filter(0.45f * rate, 0.707f, mode);
        EXPECT_EQ(above.left[0].b1, below.left[0].b1);
        EXPECT_EQ(above.left[0].b2, below.left[0].b2);
        EXPECT_EQ(above.left[0].a0, below.left[0].a0);

        // A second of noise through the whole cascade stays finite.
        const std::vector<float> noise = zov::test::makeNoise(48000, 6);
        std::vector<float> out(noise.size());
        above.filter_activate();
        above.process_channel(1, noise.data(), out.data(), 48000, 1, 1, 1);
        EXPECT_EQ(std::count_if(out.begin(), out.end(), [](float v) { return !std::isfinite(v); }), 0);
    }
}

TEST(BiquadFilterModule, OnlyChannelsZeroAndOneExist) {
    dsp::biquad_filter_module f = makeFilter(0);
    const std::vector<float> in(16, 1.f);
    std::vector<float> out(16, 5.f);
    // Another channel number returns 0 even with input present, writes no output and leaves both
    // histories empty.
    EXPECT_EQ(f.process_channel(2, in.data(), out.data(), 16, 1, 1, 1), 0);
    EXPECT_EQ(out, std::vector<float>(16, 5.f));
    EXPECT_TRUE(f.left[0].empty());
    EXPECT_TRUE(f.right[0].empty());
}

constexpr float kFilterNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kFilterInf = std::numeric_limits<float>::infinity();

// `in` through channel 0 in calls of `block` samples from call `first` on.
std::vector<float> renderBlocks(dsp::biquad_filter_module& f, const std::vector<float>& in, unsigned int block,
                                std::size_t first = 0) {
    // The result is as long as the input, and the samples before the first rendered call stay
    // zero.
    std::vector<float> out(in.size());
    for (std::size_t at = first * block; at < in.size(); at += block) {
        const auto n = static_cast<unsigned int>(std::min<std::size_t>(block, in.size() - at));
        f.process_channel(0, &in[at], &out[at], n, 1, 1, 1);
    }
    return out;
}

// The largest magnitude among samples first..last; anything not finite
// counts as infinite.
float loudestOf(std::vector<float>::const_iterator first, std::vector<float>::const_iterator last) {
    float top = 0;
    for (; first != last; ++first) {
        // The finite check comes first because std::max(top, NaN) returns top, which would hide a
        // NaN.
        top = std::max(top, std::isfinite(*first) ? std::fabs(*first) : kFilterInf);
    }
    return top;
}

// One sample that is not finite once stayed in the stages' history for good:
// 47,900 of the next 48,000 outputs were NaN, and a tail run without input
// went on for ever. From the next call on the channel renders as a freshly
// activated one.
TEST(BiquadFilterModule, ABadSampleIsForgottenFromTheNextCall) {
    constexpr unsigned int block = 256;
    const std::vector<float> noise = zov::test::makeNoise(12 * block, 7);
    for (const int mode : {0, 4, 8, 10, 12}) {
        for (const float bad : {kFilterNaN, kFilterInf, -kFilterInf}) {
            // The first, a middle and the last sample of a block are tried, as the history left at
            // the end of the call differs between them.
            for (const unsigned int at : {0u, 100u, block - 1}) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << bad << " at " << at);
                std::vector<float> in = noise;
                // The bad sample falls in call 3, counted from 0: with at = 100 it is sample 868,
                // and the next call starts at 1024.
                in[3 * block + at] = bad;
                dsp::biquad_filter_module f = makeFilter(mode, 1000, 4);
                const std::vector<float> out = renderBlocks(f, in, block);
                dsp::biquad_filter_module fresh = makeFilter(mode, 1000, 4);
                // The reference skips calls 0 to 3 and so never meets the bad sample. Only the
                // range from call 4 on is compared, as its earlier samples are just the zeros of a
                // new buffer.
                const std::vector<float> expected = renderBlocks(fresh, in, block, 4);
                EXPECT_TRUE(std::equal(out.begin() + 4 * block, out.end(), expected.begin() + 4 * block));

                // The bad sample in the last call with input: the tail that
                // follows is silent at once.
                dsp::biquad_filter_module g = makeFilter(mode, 1000, 4);
                std::vector<float> x(noise.begin(), noise.begin() + block);
                x[at] = bad;
                g.process_channel(1, x.data(), x.data(), block, 1, 1, 1);
                std::vector<float> tail(block, 5.f);
                // With a Q of 4 a clean block would leave a ringing tail. Getting 0 here shows
                // that the history was already cleared by the end of the previous call.
                EXPECT_EQ(g.process_channel(1, nullptr, tail.data(), block, 0, 1, 1), 0);
                EXPECT_EQ(tail, std::vector<float>(block, 5.f));
            }
        }
    }
}

// A Q of 0 once made every output NaN and a negative frequency grew to 1e38;
// each is designed at the nearest end of its range.
TEST(BiquadFilterModule, FrequencyAndQAreHeldToTheirRanges) {
    // The requested values, followed by the values that the design must really use.
    struct Case {
        float freq, q;
        float held_freq, held_q;
    };
    // Frequencies are held to at least 10 Hz and Q to 0.1 through 32. NaN has no nearest end and
    // goes to the lower one, so a NaN frequency is designed at 10 Hz and a NaN Q at 0.1.
    const Case cases[] = {
        {-1000, 0.707f, 10, 0.707f}, {0, 0.707f, 10, 0.707f},    {kFilterNaN, 0.707f, 10, 0.707f},
        {1000, 0, 1000, 0.1f},       {1000, -2, 1000, 0.1f},     {1000, kFilterNaN, 1000, 0.1f},
        {1000, 100, 1000, 32},       {1000, kFilterInf, 1000, 32},     {-kFilterInf, -kFilterInf, 10, 0.1f},
    };
    const std::vector<float> noise = zov::test::makeNoise(48000, 8);
    for (const Case& c : cases) {
        for (const int mode : {0, 4, 7, 9, 12}) {
            SCOPED_TRACE(testing::Message() << c.freq << " Hz, q " << c.q << ", mode " << mode);
            dsp::biquad_filter_module f = makeFilter(mode, c.freq, c.q);
            // This one asks for values already inside the ranges, so its coefficients must match
            // exactly.
            const dsp::biquad_filter_module held = makeFilter(mode, c.held_freq, c.held_q);
            for (int s = 0; s < f.order; ++s) {
                EXPECT_EQ(f.left[s].a0, held.left[s].a0);
                EXPECT_EQ(f.left[s].a1, held.left[s].a1);
                EXPECT_EQ(f.left[s].b1, held.left[s].b1);
                EXPECT_EQ(f.right[s].b2, held.right[s].b2);
            }
            const std::vector<float> out = renderBlocks(f, noise, 480);
            EXPECT_LT(loudestOf(out.begin(), out.end()), 100.f);
        }
    }
}

// Retuned to random frequencies every few samples, the cascades once grew
// without bound (to 1e30 and then infinity) whatever the Q. A cascade that
// runs away starts over within the call; once the retuning stops, it rings
// out like any filter.
TEST(BiquadFilterModule, ACascadeRetunedFasterThanItCanFollowIsCaught) {
    for (const unsigned int rate : {22050u, 192000u}) {
        for (int mode = 0; mode < dsp::biquad_filter_module::mode_count; ++mode) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, mode " << mode);
            dsp::biquad_filter_module f;
            f.srate = rate;
            // The Q of 100 is held to 32. A single low-pass stage gets all of it, while three
            // stages get the cube root, about 3.17.
            f.calculate_filter(1000, 100, mode);
            f.filter_activate();
            constexpr unsigned int step = 16;
            float top = 0;
            for (std::uint64_t n = 0; n < rate; n += step) {
                // This position is mapped to a frequency on a logarithmic scale: 0 gives 10 Hz and
                // 1 gives 0.45 times the rate. At 22050 Hz a position of 0.5 lands on 315 Hz, the
                // geometric mean of 10 and 9922.5.
                const float where = 0.5f + 0.5f * zov::test::noiseAt(11, n);
                f.calculate_filter(10 * std::pow(0.45f * static_cast<float>(rate) / 10, where), 100, mode);
                float x[step];
                for (unsigned int i = 0; i < step; ++i) {
                    x[i] = 0.5f * zov::test::noiseAt(12, n + i);
                }
                f.process_channel(0, x, x, step, 1, 1, 1);
                // The block is copied because loudestOf takes vector iterators.
                const std::vector<float> y(x, x + step);
                top = std::max(top, loudestOf(y.begin(), y.end()));
            }
            EXPECT_LT(top, 1e6f);
            f.calculate_filter(1000, 100, mode);
            // The filter is not activated again, so it starts from whatever the retuning left
            // behind. It gets one second at a fixed design, and only the last 256 samples are
            // judged.
            const std::vector<float> settled = renderBlocks(f, zov::test::makeNoise(rate, 13), 256);
            EXPECT_LT(loudestOf(settled.end() - 256, settled.end()), 100.f);
        }
    }
}

}  // namespace
