/*
 * Checks the phaser against figures worked out separately: the tuning is read back from the
 * all-pass coefficient, the gain comes from the transfer function, and the rendered samples are
 * compared with both. The tests work on a Phaser whose constructor stops the LFO and settles the
 * levels, so those that need a moving sweep switch the LFO on again. Where a formula needs the
 * tuning at once, control_step() follows the setters and no audio has to be rendered first.
 */
#include "dsp/simple_phaser.h"
#include "tests/dsp/settled_levels.h"
#include "tests/dsp/signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using zov::test::makeImpulse;
using zov::test::makeNoise;

constexpr int kPhaserRate = 48000;

// A phaser with its own state arrays, set up at `rate`, LFO stopped, levels
// settled.
struct Phaser {
    // Both arrays must stay declared ahead of p: members are initialised in declaration order, and
    // p is handed pointers to them. Tests read the stages' state directly from here.
    float x1[12] = {};
    float y1[12] = {};
    zov::test::settled_levels<dsp::simple_phaser> p{12, x1, y1};

    explicit Phaser(int rate = kPhaserRate, float dry = 0.f, float wet = 1.f) {
        p.setup(rate);
        p.set_lfo_active(0);
        p.set_dry(dry);
        p.set_wet(wet);
        // Has to come after the two level setters. Tests that expect an exact x * 0.5f from the
        // very first sample depend on the gains not moving.
        p.settle_levels();
    }

    std::vector<float> run(std::vector<float> x, bool active = true) {
        // Renders in place on the by-value copy, so the caller's input survives. Filter and LFO
        // state carry over, which makes successive calls one continuous stream.
        p.process(x.data(), x.data(), static_cast<int>(x.size()), active, 1.f, 1.f);
        return x;
    }
};

// The frequency the all-pass is tuned to, read back from its coefficient:
// a0 = (tan w - 1) / (tan w + 1) with w = freq * pi / 2 / rate.
double tunedFrequency(const dsp::simple_phaser& p) {
    const double a0 = p.allpass.a0;
    // Solving the formula for tan w gives (1 + a0) / (1 - a0). With a0 = 0 that is 1, so w = pi /
    // 4 and the result is half the sample rate.
    return std::atan((1 + a0) / (1 - a0)) / (std::numbers::pi / 2) * p.get_sample_rate();
}

TEST(SimplePhaser, TheTriangleLfoSweepsOnACentsScale) {
    struct Case {
        unsigned int phase;  // raw, 2^32 per cycle
        double lfo;
    };
    // One octave either side of 1 kHz.
    const Case cases[] = {
        {0, 0.0},
        {1u << 30, 32767.0 / 16384 - 1},  // the top, just under +1
        {1u << 31, 16383.0 / 16384 - 1},
        {3u << 30, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        Phaser ph;
        ph.p.set_base_frq(1000);
        ph.p.set_mod_depth(1200);
        ph.p.phase.set(c.phase);
        ph.p.control_step();
        // A depth of 1200 cents is one octave, so c.lfo is directly the exponent: -1 gives 500 Hz
        // and the top about 1999.92 Hz. The 0.05 tolerance is tight enough to tell that from a
        // full 2000.
        EXPECT_NEAR(tunedFrequency(ph.p), 1000 * std::pow(2.0, c.lfo), 0.05);
        EXPECT_EQ(ph.p.phase.get(), c.phase);  // the LFO is stopped
    }
}

TEST(SimplePhaser, TheSweptFrequencyIsClippedToTenHertzAndJustBelowHalfTheRate) {
    struct Case {
        float centre;
        unsigned int phase;
        double expected;
    };
    // 10800 cents are nine octaves, a factor of 512 each way. Unclipped, 20 kHz would go far
    // beyond the rate and 20 Hz would fall to about 0.04 Hz; phase 0 leaves the centre untouched
    // even at this depth.
    const Case cases[] = {
        {20000, 1u << 30, 21609},  // 0.49 x 44100 at the top of the sweep
        {20, 3u << 30, 10},
        {1000, 0, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.centre);
        Phaser ph(44100);
        ph.p.set_base_frq(c.centre);
        ph.p.set_mod_depth(10800);
        ph.p.phase.set(c.phase);
        ph.p.control_step();
        EXPECT_NEAR(tunedFrequency(ph.p), c.expected, 0.05);
    }
}

TEST(SimplePhaser, TheTuningChangesEveryThirtyTwoSamples) {
    Phaser ph;
    ph.p.set_rate(5.f);
    ph.p.set_lfo_active(1);
    ph.p.reset();
    ph.p.set_base_frq(3000);
    float x = 0.f;
    float tuned = ph.p.allpass.a0;
    for (int n = 1; n <= 128; ++n) {
        ph.p.process(&x, &x, 1, true, 1.f, 1.f);
        // The comparison works in both directions: the coefficient must move on samples 32, 64, 96
        // and 128, and must hold still on the others.
        const bool step = n % 32 == 0;
        EXPECT_EQ(ph.p.allpass.a0 != tuned, step) << "after sample " << n;
        tuned = ph.p.allpass.a0;
    }
    // Each step moved the LFO by one control period.
    EXPECT_EQ(ph.p.phase.get(), (ph.p.get_dphase() * (5 * 32)).get());
}

TEST(SimplePhaser, TheChainIsAnAllPass) {
    for (int stages = 1; stages <= 12; ++stages) {
        SCOPED_TRACE(stages);
        Phaser ph;
        ph.p.set_base_frq(700);
        ph.p.set_stages(stages);
        ph.p.control_step();
        for (const float f : {20.f, 500.f, 700.f, 5000.f, 20000.f}) {
            EXPECT_NEAR(ph.p.freq_gain(f, kPhaserRate), 1.f, 1e-5f);
        }
        // And the rendered chain keeps the energy of noise.
        const std::vector<float> in = makeNoise(48000);
        const std::vector<float> out = ph.run(in);
        double e_in = 0;
        double e_out = 0;
        for (std::size_t i = 0; i < in.size(); ++i) {
            e_in += in[i] * in[i];
            e_out += out[i] * out[i];
        }
        // The delayed tail that falls past the end of the buffer is lost, hence a tolerance far
        // wider than that of the computed gain.
        EXPECT_NEAR(e_out / e_in, 1.0, 1e-3);
    }
}

// The amplitude of a sine at f Hz (a multiple of 4 Hz) through the phaser,
// once it has settled: measured over a quarter second, a whole number of
// its periods.
double renderedGain(Phaser& ph, double f) {
    const double w = 2 * std::numbers::pi * f / kPhaserRate;
    std::vector<float> x(24000);
    for (std::size_t n = 0; n < x.size(); ++n) {
        x[n] = static_cast<float>(std::sin(w * static_cast<double>(n)));
    }
    const std::vector<float> y = ph.run(x);
    std::complex<double> sum = 0;
    // Skips the first 12000 samples as settling time. The remaining 12000 hold whole periods, 25
    // of them at 100 Hz, so the other half of the correlation cancels.
    for (std::size_t n = 12000; n < y.size(); ++n) {
        sum += static_cast<double>(y[n]) * std::exp(std::complex<double>(0, -w * static_cast<double>(n)));
    }
    return 2 * std::abs(sum) / 12000;
}

TEST(SimplePhaser, TheRenderedResponseIsDryPlusWetTimesTheFedBackChain) {
    for (const float fb : {0.f, 0.5f, -0.7f}) {
        SCOPED_TRACE(fb);
        Phaser ph(kPhaserRate, 1.f, 0.5f);
        ph.p.set_base_frq(1000);
        ph.p.set_stages(6);
        ph.p.set_fb(fb);
        ph.p.control_step();
        for (const double f : {100.0, 400.0, 1000.0, 3000.0, 9000.0}) {
            SCOPED_TRACE(f);
            // The chain's output returns to its input one sample later.
            const std::complex<double> z = 1.0 / std::exp(std::complex<double>(0, 2 * std::numbers::pi * f / kPhaserRate));
            const std::complex<double> chain = std::pow(ph.p.allpass.h_z(z), 6);
            // Dry is 1 and wet 0.5, so without feedback the gain lies between 0.5, where the chain
            // inverts the signal, and 1.5, where it returns in phase.
            const double expected = std::abs(1.0 + 0.5 * chain / (1.0 - static_cast<double>(fb) * z * chain));
            EXPECT_NEAR(renderedGain(ph, f), expected, 1e-4);
            // At zero feedback the one-sample delay of the loop drops out of the formula, and
            // freq_gain() is compared only there.
            if (fb == 0.f) {
                EXPECT_NEAR(ph.p.freq_gain(static_cast<float>(f), kPhaserRate), expected, 1e-5);
            }
        }
    }
}

TEST(SimplePhaser, WithoutStagesTheWetSignalIsTheInputPlusFeedback) {
    Phaser ph;
    ph.p.set_stages(0);
    ph.p.set_fb(0.5f);
    const std::vector<float> y = ph.run(makeImpulse(8));
    for (std::size_t n = 0; n < y.size(); ++n) {
        // Each pass through the feedback halves the impulse: 1, 0.5, 0.25 and so on. Powers of two
        // are exact in float, so equality can be asked for.
        EXPECT_EQ(y[n], std::ldexp(1.f, -static_cast<int>(n)));
    }
}

TEST(SimplePhaser, StagesSwitchedOnTakeOverTheLastStagesState) {
    Phaser ph;
    ph.p.set_stages(4);
    ph.run(makeNoise(100));
    const float x3 = ph.x1[3];
    const float y3 = ph.y1[3];
    ph.p.set_stages(6);
    EXPECT_EQ(ph.p.stages, 6);
    for (const int i : {4, 5}) {
        EXPECT_EQ(ph.x1[i], x3);
        EXPECT_EQ(ph.y1[i], y3);
    }
    // Switched off, the stages keep their state; on again, they are
    // overwritten with stage 3's once more.
    ph.run(makeNoise(100, 7));
    ph.p.set_stages(4);
    const float kept = ph.y1[5];
    ph.run(makeNoise(100, 8));
    EXPECT_EQ(ph.y1[5], kept);
    ph.p.set_stages(6);
    EXPECT_EQ(ph.y1[4], ph.y1[3]);
    EXPECT_EQ(ph.y1[5], ph.y1[3]);

    // Counts are limited to 0..12; from none, new stages keep their state.
    ph.p.set_stages(40);
    EXPECT_EQ(ph.p.stages, 12);
    ph.p.set_stages(-3);
    EXPECT_EQ(ph.p.stages, 0);
    // With no stage running there is no last stage to copy from, so stages 0 and 1 must come back
    // with the values saved here.
    const float y0 = ph.y1[0];
    const float y1 = ph.y1[1];
    ph.p.set_stages(2);
    EXPECT_EQ(ph.y1[0], y0);
    EXPECT_EQ(ph.y1[1], y1);
}

TEST(SimplePhaser, InactiveOutputIsTheDryPathWhileTheChainRunsOn) {
    Phaser on(kPhaserRate, 0.5f, 1.f);
    Phaser off(kPhaserRate, 0.5f, 1.f);
    for (Phaser* ph : {&on, &off}) {
        ph->p.set_fb(0.7f);
        ph->p.set_rate(3.f);
        ph->p.set_lfo_active(1);
    }
    const std::vector<float> x = makeNoise(1000);
    on.run(x, true);
    const std::vector<float> y = off.run(x, false);
    for (std::size_t n = 0; n < x.size(); ++n) {
        // The wet part is absent while inactive, but the checks after the loop require the same
        // internal state as in the active twin, so switching back on continues from there.
        ASSERT_EQ(y[n], x[n] * 0.5f) << n;
    }
    EXPECT_EQ(off.p.state, on.p.state);
    EXPECT_TRUE(std::equal(std::begin(off.y1), std::end(off.y1), std::begin(on.y1)));
}

TEST(SimplePhaser, SilenceAfterSoundDecaysToExactZeros) {
    Phaser ph(kPhaserRate, 1.f, 1.f);
    ph.p.set_fb(0.9f);
    ph.p.set_rate(0.5f);
    ph.p.set_lfo_active(1);
    ph.run(makeNoise(4800));
    bool subnormal = false;
    std::vector<float> y;
    // Fifty blocks are five seconds, enough for feedback of 0.9 to die out. Subnormal values are
    // looked for in all the blocks, exact zeros only in the last, which y still holds.
    for (int block = 0; block < 50; ++block) {
        y = ph.run(std::vector<float>(4800, 0.f));
        for (float s : y) {
            subnormal = subnormal || std::fpclassify(s) == FP_SUBNORMAL;
        }
    }
    EXPECT_FALSE(subnormal);
    EXPECT_TRUE(std::all_of(y.begin(), y.end(), [](float s) { return s == 0.f; }));
    EXPECT_EQ(ph.p.state, 0.f);
    EXPECT_TRUE(std::all_of(std::begin(ph.y1), std::end(ph.y1), [](float s) { return s == 0.f; }));
}

}  // namespace
