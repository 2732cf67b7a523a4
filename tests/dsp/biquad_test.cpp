#include "dsp/biquad_d1.h"
#include "dsp/biquad_d2.h"
#include "dsp/filter_sum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

namespace {

constexpr double kRate = 48000.0;

// Response of a section at f Hz, from its transfer function.
std::complex<double> response(const dsp::biquad_coeffs& c, double f) {
    return c.h_z(std::polar(1.0, -2 * std::numbers::pi * f / kRate));
}

// Steady-state amplitude of a filter driven by a unit sine at f Hz, from the
// power over one second (a whole number of periods for integer f).
template <class Filter>
double measured_gain(Filter& filter, double f) {
    const int settle = 48000;
    const int window = 48000;
    double power = 0.0;
    for (int n = 0; n < settle + window; ++n) {
        const double y = filter.process(std::sin(2 * std::numbers::pi * f * n / kRate));
        if (n >= settle) {
            power += y * y;
        }
    }
    return std::sqrt(2 * power / window);
}

TEST(Biquad, FreshSectionPassesItsInputUnchanged) {
    dsp::biquad_d2 d2;
    dsp::biquad_d1 d1;
    for (const double x : {1.0, -0.5, 0.25, 3.0}) {
        EXPECT_EQ(d2.process(x), x);
        EXPECT_EQ(d1.process(x), x);
    }
}

TEST(Biquad, BandPassPeaksAtItsCentre) {
    dsp::biquad_d2 bp;
    bp.set_bp_rbj(1000, 0.707, kRate, 1);
    EXPECT_NEAR(bp.freq_gain(1000, kRate), 1.f, 1e-6);
    EXPECT_NEAR(bp.freq_gain(10, kRate), 0.01412f, 1e-5);
    EXPECT_NEAR(measured_gain(bp, 1000), 1.0, 1e-4);
}

TEST(Biquad, ChorusBandPassCoefficients) {
    // The chorus colours its wet signal with two band-passes of Q 0.125.
    dsp::biquad_d2 low;
    dsp::biquad_d2 high;
    low.set_bp_rbj(100, 0.125, kRate, 1);
    high.set_bp_rbj(5000, 0.125, kRate, 1);
    EXPECT_NEAR(low.a0, 0.0497534, 1e-7);
    EXPECT_NEAR(low.b1, -1.9003304, 1e-7);
    EXPECT_NEAR(low.b2, 0.9004932, 1e-7);
    EXPECT_NEAR(high.a0, 0.7088831, 1e-7);
    EXPECT_NEAR(high.b1, -0.4619172, 1e-7);
    EXPECT_NEAR(high.b2, -0.4177661, 1e-7);
    EXPECT_EQ(low.a1, 0.0);
    EXPECT_EQ(low.a2, -low.a0);
}

TEST(Biquad, FilterSumOfTheChorusBandPasses) {
    struct Case {
        double f;
        double gain;
    };
    const Case cases[] = {
        {20, 0.8745}, {100, 1.0343}, {500, 1.1135}, {1000, 1.1153},
        {5000, 1.0343}, {10000, 0.9968}, {20000, 0.6030},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        dsp::filter_sum<dsp::biquad_d2, dsp::biquad_d2> sum;
        sum.f1.set_bp_rbj(100, 0.125, kRate, 1);
        sum.f2.set_bp_rbj(5000, 0.125, kRate, 1);
        const double analytic = std::abs(response(sum.f1, c.f) + response(sum.f2, c.f));
        EXPECT_NEAR(analytic, c.gain, 1e-4);
        EXPECT_NEAR(measured_gain(sum, c.f) / analytic, 1.0, 1e-4);
    }
}

TEST(Biquad, CookbookShapesAtTheirLandmarks) {
    struct Case {
        const char* name;
        void (*design)(dsp::biquad_coeffs&);
        float f;
        float gain;
        float tolerance;
    };
    const Case cases[] = {
        {"lp dc", [](dsp::biquad_coeffs& c) { c.set_lp_rbj(1000, 0.707f, 48000, 0.5f); }, 0.f, 0.5f, 1e-6f},
        {"lp fc", [](dsp::biquad_coeffs& c) { c.set_lp_rbj(1000, 0.707f, 48000); }, 1000.f, 0.707f, 1e-3f},
        {"lp nyq", [](dsp::biquad_coeffs& c) { c.set_lp_rbj(1000, 0.707f, 48000); }, 24000.f, 0.f, 1e-6f},
        {"hp dc", [](dsp::biquad_coeffs& c) { c.set_hp_rbj(1000, 0.707f, 48000); }, 0.f, 0.f, 1e-6f},
        {"hp nyq", [](dsp::biquad_coeffs& c) { c.set_hp_rbj(1000, 0.707f, 48000, 2.f); }, 24000.f, 2.f, 1e-5f},
        {"br fc", [](dsp::biquad_coeffs& c) { c.set_br_rbj(1000, 1, 48000); }, 1000.f, 0.f, 1e-4f},
        {"br dc", [](dsp::biquad_coeffs& c) { c.set_br_rbj(1000, 1, 48000); }, 0.f, 1.f, 1e-6f},
        {"ap low", [](dsp::biquad_coeffs& c) { c.set_allpass(1000, 0.5f, 48000); }, 100.f, 1.f, 1e-6f},
        {"ap high", [](dsp::biquad_coeffs& c) { c.set_allpass(1000, 0.5f, 48000); }, 15000.f, 1.f, 1e-6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dsp::biquad_coeffs coeffs;
        c.design(coeffs);
        EXPECT_NEAR(coeffs.freq_gain(c.f, 48000), c.gain, c.tolerance);
    }
}

TEST(Biquad, PrewarpStopsJustBelowNyquist) {
    EXPECT_EQ(dsp::biquad_coeffs::prewarp(30000, 48000), dsp::biquad_coeffs::prewarp(0.49f * 48000, 48000));
    EXPECT_NEAR(dsp::biquad_coeffs::prewarp(6000, 48000), std::tan(std::numbers::pi / 8), 1e-12);
    // The limit is 0.49 * sr in double, rounded to float; at these rates the
    // float product 0.49f * sr is another float.
    for (const float sr : {11.f, 30.f, 44013.f}) {
        SCOPED_TRACE(sr);
        const auto limit = static_cast<float>(static_cast<double>(sr) * 0.49);
        ASSERT_NE(limit, 0.49f * sr);
        EXPECT_EQ(dsp::biquad_coeffs::prewarp(sr, sr), std::tan(std::numbers::pi * limit / sr));
    }
}

TEST(Biquad, DirectFormTwoTreatsBadAndTinyInputsAsSilence) {
    const double bad[] = {
        std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(),
        1e-9,
    };
    for (const double x : bad) {
        SCOPED_TRACE(x);
        dsp::biquad_d2 a;
        a.set_bp_rbj(1000, 2, kRate, 1);
        a.process(1.0);
        dsp::biquad_d2 b = a;
        EXPECT_EQ(a.process(x), b.process(0.0));
        EXPECT_EQ(a.w1, b.w1);
    }
}

TEST(Biquad, DirectFormTwoDecaysToExactZero) {
    // A resonant section rings for a long time; the per-sample flush must end
    // the tail at exact zero instead of a denormal crawl.
    dsp::biquad_d2 ring;
    ring.set_bp_rbj(1000, 8, kRate, 1);
    ring.process(1.0);
    for (int n = 0; n < 200000; ++n) {
        ring.process(0.0);
    }
    EXPECT_EQ(ring.w1, 0.0);
    EXPECT_EQ(ring.w2, 0.0);
}

TEST(Biquad, BothFormsComputeTheSameFilter) {
    dsp::biquad_d1 d1;
    dsp::biquad_d2 d2;
    d1.set_lp_rbj(2000, 1.5f, 48000);
    d2.copy_coeffs(d1);
    for (int n = 0; n < 1000; ++n) {
        const double x = std::sin(n * 0.05) + (n % 7 == 0 ? 0.5 : 0.0);
        EXPECT_NEAR(d1.process(x), d2.process(x), 1e-12) << n;
    }
}

TEST(Biquad, CoefficientChangesKeepTheState) {
    dsp::biquad_d2 source;
    source.set_bp_rbj(3000, 1, kRate, 1);
    dsp::biquad_d2 running;
    running.set_bp_rbj(500, 1, kRate, 1);
    running.process(1.0);
    running.process(0.5);
    const double w1 = running.w1;
    const double w2 = running.w2;
    running.copy_coeffs(source);
    EXPECT_EQ(running.w1, w1);
    EXPECT_EQ(running.w2, w2);
    EXPECT_EQ(running.a0, source.a0);
    EXPECT_EQ(running.b2, source.b2);
    running.set_bp_rbj(800, 1, kRate, 1);
    EXPECT_EQ(running.w1, w1);
    // The next output continues from the history.
    EXPECT_NE(running.process(0.0), 0.0);
}

TEST(Biquad, FilterSumAddsTwoSectionsOnOneInput) {
    dsp::filter_sum<dsp::biquad_d2, dsp::biquad_d2> unity;
    EXPECT_EQ(unity.process(0.75), 1.5);
    EXPECT_EQ(unity.process(-2.0), -4.0);
}

TEST(Biquad, DirectFormOneHistory) {
    dsp::biquad_d1 f;
    f.set_lp_rbj(1000, 0.707f, 48000);
    EXPECT_TRUE(f.empty());
    f.process(1.0);
    EXPECT_FALSE(f.empty());
    const double x1 = f.x1;
    const double expected = -f.y1 * f.b1 - f.y2 * f.b2;
    EXPECT_EQ(f.process_zeroin(), expected);
    EXPECT_EQ(f.x1, x1);  // the input history is untouched
    f.reset();
    EXPECT_TRUE(f.empty());
    f.y1 = 1e-9;
    f.sanitize();
    EXPECT_TRUE(f.empty());
}

}  // namespace
