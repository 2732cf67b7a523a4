#include "dsp/biquad_d1.h"
#include "dsp/biquad_d2.h"
#include "dsp/filter_sum.h"
#include "tests/dsp/signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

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

// A trapezoidal state-variable filter written out from its textbook
// equations, whose constant-peak band-pass output is the cookbook band-pass
// (g = tan(pi fc / sr), damping 1 / q). Its two states are what a retuned
// section carries.
struct StateVariableBandPass {
    double g = 0, k = 0, ic1 = 0, ic2 = 0;
    void tune(double fc, double q, double sr) {
        g = std::tan(std::numbers::pi * fc / sr);
        k = 1 / q;
    }
    double process(double v0) {
        const double a1 = 1 / (1 + g * (g + k));
        const double a2 = g * a1;
        const double a3 = g * a2;
        const double v3 = v0 - ic2;
        const double v1 = a1 * ic1 + a2 * v3;
        const double v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2 * v1 - ic1;
        ic2 = 2 * v2 - ic2;
        return k * v1;
    }
};

// The chorus retunes its band-passes while they sound. A retuned section
// goes on as the state-variable filter would with its states kept, except
// that the band-pass state is lowered by the ratio of the dampings when the
// new design is more damped (so that its output does not jump up).
TEST(Biquad, ARetunedSectionGoesOnAsAStateVariableFilter) {
    struct Case {
        double fc, q, sr;        // before
        double new_fc, new_q, new_sr;  // after
    };
    const Case cases[] = {
        {10, 0.125, 48000, 20000, 0.125, 48000},   // low to high: once a burst of hundreds
        {20000, 0.125, 48000, 10, 0.125, 48000},
        {100, 8, 44100, 5000, 8, 44100},
        {3000, 0.7, 48000, 3000, 8, 48000},        // less damped: the states kept
        {3000, 8, 48000, 300, 0.125, 48000},       // more damped: the band-pass state lowered
        {10, 0.125, 384000, 10, 0.125, 22050},     // a new rate
        {1000, 2, 96000, 1000, 2, 8000},
    };
    const std::vector<float> in = zov::test::makeNoise(6000, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fc << "/" << c.q << "@" << c.sr << " to " << c.new_fc << "/"
                                        << c.new_q << "@" << c.new_sr);
        dsp::biquad_d2 section;
        section.set_bp_rbj(c.fc, c.q, c.sr, 1);
        StateVariableBandPass reference;
        reference.tune(c.fc, c.q, c.sr);
        double level = 0;
        for (std::size_t i = 0; i < 3000; ++i) {
            const double y = reference.process(in[i]);
            ASSERT_NEAR(section.process(in[i]), y, 1e-9);
            level = std::max(level, std::fabs(y));
        }
        dsp::biquad_coeffs next;
        next.set_bp_rbj(c.new_fc, c.new_q, c.new_sr, 1);
        section.retune(next);
        EXPECT_EQ(section.a0, next.a0);
        EXPECT_EQ(section.b2, next.b2);
        const double damping = reference.k;
        reference.tune(c.new_fc, c.new_q, c.new_sr);
        reference.ic1 *= std::min(1.0, damping / reference.k);
        for (std::size_t i = 3000; i < in.size(); ++i) {
            const double y = reference.process(in[i]);
            ASSERT_NEAR(section.process(in[i]), y, 1e-9 * std::max(1.0, level)) << i;
        }
    }
}

TEST(Biquad, RetuningAtRestOrWithTheSamePolesChangesNoState) {
    dsp::biquad_coeffs high;
    high.set_bp_rbj(15000, 0.125, kRate, 1);
    // At rest: the new design simply applies.
    dsp::biquad_d2 resting;
    resting.set_bp_rbj(10, 0.125, kRate, 1);
    resting.retune(high);
    EXPECT_EQ(resting.w1, 0.0);
    EXPECT_EQ(resting.w2, 0.0);
    // Only the gain changes: the poles stay, so does the state, to the bit.
    dsp::biquad_d2 sounding;
    sounding.set_bp_rbj(400, 0.5, kRate, 1);
    sounding.process(0.75);
    sounding.process(-0.25);
    const double w1 = sounding.w1;
    const double w2 = sounding.w2;
    dsp::biquad_coeffs louder;
    louder.set_bp_rbj(400, 0.5, kRate, 2);
    sounding.retune(louder);
    EXPECT_EQ(sounding.w1, w1);
    EXPECT_EQ(sounding.w2, w2);
    EXPECT_EQ(sounding.a0, louder.a0);
    // Poles outside the unit circle have no state-variable form: the state
    // stays as it is.
    dsp::biquad_coeffs unstable;
    unstable.b1 = -2.5;
    unstable.b2 = 1.2;
    sounding.retune(unstable);
    EXPECT_EQ(sounding.w1, w1);
    EXPECT_EQ(sounding.w2, w2);
}

TEST(Biquad, RunawayIsTheStateBeyondWhatTheInputCouldGive) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        double fc, q;
        double w1, w2;
        double input_peak;
        bool ran_away;
    };
    const Case cases[] = {
        {"not a number", 1000, 1, nan, 0, 1, true},
        {"infinite", 1000, 1, 0, inf, 1, true},
        {"opposite infinities", 1000, 1, inf, -inf, 1, true},
        {"far beyond", 1000, 1, 1e9, -1e9, 1, true},
        {"far beyond a loud input", 1000, 1, 1e13, -1e13, 1000, true},
        {"at rest", 1000, 1, 0, 0, 0, false},
        // A low centre holds numbers thousands of times its signal in
        // direct form II; that is no runaway.
        {"a low centre at full scale", 10, 0.125, 1e7, 1e7, 1, false},
        {"loud", 1000, 1, 1e5, -1e5, 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dsp::biquad_d2 f;
        f.set_bp_rbj(c.fc, c.q, kRate, 1);
        f.w1 = c.w1;
        f.w2 = c.w2;
        EXPECT_EQ(f.ran_away(c.input_peak), c.ran_away);
        f.restart_if_ran_away([&c] { return c.input_peak; });
        EXPECT_EQ(f.w1 == 0 && f.w2 == 0, c.ran_away || (c.w1 == 0 && c.w2 == 0));
    }
    // What a resonant section holds after a second of the loudest noise is
    // far from it.
    dsp::biquad_d2 ringing;
    ringing.set_bp_rbj(10, 8, kRate, 1);
    for (const float x : zov::test::makeNoise(48000, 4)) {
        ringing.process(x);
    }
    EXPECT_FALSE(ringing.ran_away(1));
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
