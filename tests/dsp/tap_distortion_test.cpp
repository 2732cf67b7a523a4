/*
 * Tests the oversampler on its own and then the distortion that runs on top of it. The oversampler
 * turns one input into several slots, which the caller alters in place and hands back for
 * filtering down to one sample. The distortion tests mostly compare two instances given the same
 * input, one of them disturbed, and expect equal or nearly equal output. Sample rate, activation
 * and parameters are set in that order before any processing.
 */
#include "dsp/resample_n.h"
#include "dsp/tap_distortion.h"
#include "tests/support/noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

namespace {

std::unique_ptr<dsp::tap_distortion> makeDistortion(unsigned int rate, float blend, float drive) {
    auto d = std::make_unique<dsp::tap_distortion>();
    d->set_sample_rate(rate);
    d->activate();
    d->set_params(blend, drive);
    return d;
}

std::vector<float> sine(std::size_t n, double hz, double rate, float amplitude) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    }
    return v;
}

// Amplitude of the component at hz in x (a whole number of periods long).
double amplitudeAt(const std::vector<float>& x, double hz, double rate) {
    std::complex<double> sum = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Correlates with a rotating phasor. A sine of amplitude A sums to A * n / 2 in magnitude,
        // hence the factor 2 / n below; over a partial period other components would leak in.
        sum += double{x[i]} * std::polar(1.0, -2 * std::numbers::pi * hz * static_cast<double>(i) / rate);
    }
    return 2 * std::abs(sum) / static_cast<double>(x.size());
}

std::vector<float> run(dsp::tap_distortion& d, const std::vector<float>& in) {
    std::vector<float> out;
    for (const float x : in) {
        // One sample per call, with the state staying in d, so a later run continues where this
        // one ended.
        out.push_back(d.process(x));
    }
    return out;
}

TEST(ResampleN, SettingsAreHeldToTheirRanges) {
    struct Case {
        unsigned int rate;
        int factor, filters;
        unsigned int srate;
        int applied_factor, applied_filters;
    };
    // The factor is held to 1..16, the filter count to 1..4 and the rate to at least 2; a rate of
    // 0 becomes 2.
    const Case cases[] = {
        {48000, 2, 2, 48000, 2, 2}, {48000, 20, 9, 48000, 16, 4}, {48000, 0, 0, 48000, 1, 1},
        {0, -3, -1, 2, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " " << c.factor << " " << c.filters);
        dsp::resampleN r;
        r.set_params(c.rate, c.factor, c.filters);
        EXPECT_EQ(r.srate, c.srate);
        EXPECT_EQ(r.factor, c.applied_factor);
        EXPECT_EQ(r.filters, c.applied_filters);
    }
}

TEST(ResampleN, LowPassIsAt25kHzOrHalfTheBaseRateWhicheverIsHigher) {
    struct Case {
        unsigned int rate;
        int factor;
        float cutoff;
    };
    const Case cases[] = {
        {44100, 2, 25000}, {48000, 2, 25000}, {96000, 2, 48000}, {192000, 4, 96000},
        // Always below half the oversampled rate, where the sections would
        // run away: 0.45 of it.
        {22050, 2, 19845}, {8000, 4, 14400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        dsp::resampleN r;
        r.set_params(c.rate, c.factor, 3);
        dsp::biquad_coeffs expected;
        // The filters run at the oversampled rate, so that is the rate their coefficients are
        // computed for. At 22050 Hz and factor 2 it is 44100, and 0.45 of it gives the cutoff of
        // 19845.
        expected.set_lp_rbj(c.cutoff, 0.8f, static_cast<float>(c.rate * c.factor));
        // First and last of the three sections in use, for the upsampling side [0] and the
        // downsampling side [1].
        for (const auto& section : {r.filter[0][0], r.filter[0][2], r.filter[1][0], r.filter[1][2]}) {
            EXPECT_EQ(section.a0, expected.a0);
            EXPECT_EQ(section.b1, expected.b1);
            EXPECT_EQ(section.b2, expected.b2);
        }
    }
}

TEST(ResampleN, UpsamplingHoldsTheInputIntoEachSectionAndDownsamplingCascades) {
    dsp::resampleN r;
    r.set_params(48000, 4, 2);
    dsp::biquad_d2 held;  // one section fed the held input
    held.copy_coeffs(r.filter[0][0]);
    dsp::biquad_d2 first, second;  // two sections in cascade
    first.copy_coeffs(r.filter[1][0]);
    second.copy_coeffs(r.filter[1][1]);
    for (int n = 0; n < 200; ++n) {
        const double x = std::sin(n * 0.3) + (n == 7 ? 1.0 : 0.0);
        double* slots = r.upsample(x);
        for (int k = 0; k < 4; ++k) {
            // The expected slots come from a single section although two are configured: each gets
            // the held input x, not the output of the one before, and their coefficients are
            // equal.
            ASSERT_EQ(slots[k], held.process(x)) << n << " " << k;
        }
        double expected[4];
        for (int k = 0; k < 4; ++k) {
            slots[k] *= 0.5;
            // Computed before downsample() is called, since that call overwrites the slots with
            // their filtered values. The halving stands for the work a caller does between the two
            // calls.
            expected[k] = second.process(first.process(slots[k]));
        }
        // The first of the four filtered slots is the one returned, but all four go through the
        // cascade to keep its state in step.
        ASSERT_EQ(r.downsample(slots), expected[0]) << n;
        for (int k = 0; k < 4; ++k) {
            ASSERT_EQ(slots[k], expected[k]);
        }
    }
}

TEST(ResampleN, AtFactorOnePassesSamplesThrough) {
    dsp::resampleN r;
    r.set_params(96000, 1, 2);
    for (const double x : {0.3, -1.0, 0.0, 2.5}) {
        double* slots = r.upsample(x);
        EXPECT_EQ(slots[0], x);
        // Exact equality shows that the sections are bypassed at factor 1, even with two of them
        // configured.
        EXPECT_EQ(r.downsample(slots), x);
    }
}

TEST(TapDistortion, OversamplesTwiceUpTo48kHz) {
    struct Case {
        unsigned int rate;
        int over;
    };
    // 48000 still counts as low and is doubled; 48001 is the first rate that is not.
    for (const Case c : {Case{22050, 2}, Case{44100, 2}, Case{48000, 2}, Case{48001, 1}, Case{96000, 1}}) {
        SCOPED_TRACE(c.rate);
        dsp::tap_distortion d;
        d.set_sample_rate(c.rate);
        EXPECT_EQ(d.over, c.over);
        EXPECT_EQ(d.resampler.factor, c.over);
    }
}

TEST(TapDistortion, IsSilentUntilAPositiveDriveAndKeepsItsCurvesForOthers) {
    auto silent = makeDistortion(48000, 0, 0);
    for (const float x : sine(500, 440, 48000, 0.8f)) {
        ASSERT_EQ(silent->process(x), 0.f);
    }

    auto d = makeDistortion(48000, 2, 4);
    auto twin = makeDistortion(48000, 2, 4);
    const std::vector<float> in = sine(2000, 440, 48000, 0.8f);
    const std::vector<float> reference = run(*twin, in);
    std::vector<float> out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (i == 1000) {
            // Refused settings arrive in mid-stream, so any effect on the curves or the filter
            // state would show up against the twin, which never receives them.
            for (const float drive : {0.f, -2.f, std::nanf("")}) {
                d->set_params(2, drive);
            }
            d->set_params(10.5f, 4);  // the negative curve's pole
        }
        out.push_back(d->process(in[i]));
    }
    EXPECT_EQ(out, reference);
}

TEST(TapDistortion, UnchangedSettingsRecomputeNothing) {
    auto d = makeDistortion(48000, 1, 3);
    const float norm = d->norm;
    // A marker: it survives as long as set_params() skips the calculation and is overwritten once
    // a setting differs. Returning to 3 must then reproduce the original norm.
    d->norm = 5.f;
    d->set_params(1, 3);
    EXPECT_EQ(d->norm, 5.f);
    d->set_params(1, 3.5f);
    EXPECT_NE(d->norm, 5.f);
    d->set_params(1, 3);
    EXPECT_EQ(d->norm, norm);
}

TEST(TapDistortion, AsymmetricCurvesAddEvenHarmonicsAndNoOffset) {
    const double rate = 48000;
    auto d = makeDistortion(48000, 5, 6);
    const std::vector<float> out = run(*d, sine(96000, 1000, rate, 0.9f));
    // Drops the first second as settling time. The second one holds exactly 1000 periods of the
    // fundamental, as amplitudeAt() needs.
    const std::vector<float> settled(out.begin() + 48000, out.end());
    const double fundamental = amplitudeAt(settled, 1000, rate);
    EXPECT_GT(fundamental, 0.1);
    EXPECT_GT(amplitudeAt(settled, 2000, rate), fundamental * 0.01);
    EXPECT_GT(amplitudeAt(settled, 3000, rate), fundamental * 0.001);
    double mean = 0;
    for (const float v : settled) {
        mean += v;
    }
    // Unequal curves for the two half-waves would shift the average, so a mean near zero shows
    // that the offset is removed.
    EXPECT_LT(std::fabs(mean / static_cast<double>(settled.size())), 1e-3);
}

TEST(TapDistortion, MeterReadsTheLargestSignedOutput) {
    auto d = makeDistortion(48000, 0, 5);
    for (int i = 0; i < 100; ++i) {
        d->process(0.f);
    }
    d->process(-0.9f);
    // A meter of magnitudes would show the -0.9 sample here; one of signed values has nothing
    // above 0 to report.
    EXPECT_EQ(d->get_distortion_level(), 0.f);  // all of it negative
    for (int i = 0; i < 100; ++i) {
        d->process(0.f);
    }
    const float out = d->process(0.9f);
    EXPECT_GT(d->get_distortion_level(), 0.f);
    EXPECT_GE(d->get_distortion_level(), out);
}

TEST(TapDistortion, StaysFiniteOverItsSettings) {
    for (const unsigned int rate : {22050u, 44100u, 48000u, 96000u}) {
        const std::vector<float> in = sine(2000, 3000, rate, 1.f);
        // Steps of 2.5 are exact in float, so the loop does reach blend 10 and covers both ends of
        // the range.
        for (float blend = -10; blend <= 10; blend += 2.5f) {
            for (const float drive : {0.1f, 0.5f, 1.f, 3.f, 6.f, 10.f}) {
                SCOPED_TRACE(testing::Message() << rate << " Hz, blend " << blend << ", drive " << drive);
                auto d = makeDistortion(rate, blend, drive);
                for (const float x : in) {
                    const float y = d->process(x);
                    ASSERT_TRUE(std::isfinite(y));
                    ASSERT_LT(std::fabs(y), 20.f);
                }
            }
        }
    }
}

// One sample of 1e20 once left 1.19e9 in the output a second later (at 96
// kHz one of 1e10 left 39.8), against 0.567 for a clean run; activate()
// did not clear it either.
TEST(TapDistortion, AWildSampleLeavesNothingBehindFromTheNextBlockOn) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    const struct {
        unsigned int rate;
        float bad;
    } cases[] = {
        {48000, 1e20f}, {96000, 1e10f}, {44100, -1e30f}, {48000, inf},
        {96000, -inf},  {48000, std::numeric_limits<float>::quiet_NaN()}, {96000, 1e3f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.bad);
        auto d = makeDistortion(c.rate, 0.5f, 4);
        auto clean = makeDistortion(c.rate, 0.5f, 4);
        std::vector<float> in = sine(c.rate, 440, c.rate, 0.5f);
        const std::vector<float> expected = run(*clean, in);
        in[1000] = c.bad;
        const std::vector<float> out = run(*d, in);
        float apart = 0;
        // Starts 64 samples after the bad one, which leaves the distortion that long to recover.
        for (std::size_t i = 1000 + 64; i < out.size(); ++i) {
            // NaN has to be turned into infinity first: std::max(apart, NaN) compares false and
            // returns apart, so a NaN output would pass unnoticed.
            apart = std::max(apart, std::isfinite(out[i]) ? std::fabs(out[i] - expected[i]) : inf);
        }
        EXPECT_LT(apart, 0.01f);
        EXPECT_TRUE(std::isfinite(out[1000]));
    }
}

TEST(TapDistortion, ActivateStartsFromSilence) {
    for (const unsigned int rate : {48000u, 96000u}) {
        SCOPED_TRACE(rate);
        auto d = makeDistortion(rate, 0.5f, 4);
        std::vector<float> noise(4800);
        for (std::size_t i = 0; i < noise.size(); ++i) {
            noise[i] = zov::test::noiseAt(3, i);
        }
        run(*d, noise);
        d->activate();
        // Parameters are given again after activate(), the same order as in makeDistortion(), so
        // both instances reach the comparison by the same route.
        d->set_params(0.5f, 4);
        EXPECT_EQ(d->get_distortion_level(), 0.f);
        auto fresh = makeDistortion(rate, 0.5f, 4);
        // The silence comes first to expose any tail the noise left in the filters; the tone after
        // it would show a difference in the curves. Equality is exact, sample by sample.
        std::vector<float> in(4800, 0.f);
        const std::vector<float> tone = sine(4800, 440, rate, 0.5f);
        in.insert(in.end(), tone.begin(), tone.end());
        EXPECT_EQ(run(*d, in), run(*fresh, in));
    }
}

}  // namespace
