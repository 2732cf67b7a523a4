/*
 * Checks the wavetable oscillator's shared tables, its setters and its instance count, and the
 * rate limits of the noise oscillator. The tables are static and get filled when an instance is
 * constructed, so a test that reads them creates a Modulator first, even if it never uses the
 * object again. Tables and count outlive each test, so whatever a test changes in them has to be
 * put back.
 */
#include "dsp/oscillators/modulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

namespace {

using dsp::Modulator;

// Note n has the frequency 440 * 2^((n - 69) / 12), so note 60 gives 261.63 Hz. The factors are
// ratios to note 60, hence 1 there and 2 an octave up at 72.
TEST(Modulator, NoteFrequenciesAndRatios) {
    const Modulator m;
    EXPECT_NEAR(Modulator::freqTable[0], 8.1758f, 1e-4);
    EXPECT_FLOAT_EQ(Modulator::freqTable[69], 440.f);
    EXPECT_NEAR(Modulator::freqTable[60], 261.6256f, 1e-3);
    EXPECT_NEAR(Modulator::freqTable[127], 12543.85f, 0.01);
    EXPECT_EQ(Modulator::freqFactors[60], 1.f);
    EXPECT_FLOAT_EQ(Modulator::freqFactors[72], 2.f);
}

TEST(Modulator, GeneratedCurvesAtTheirLandmarks) {
    const Modulator m;
    struct Case {
        const char* name;
        float value;
        float expected;
    };
    // The generated curves run from 0 to 1, so a sine starts at its midpoint, 0.5. The exponential
    // ramps are cubes: 0.5^3 is 0.125 halfway, and the falling one starts at index 4095 of the
    // rising one, just short of 1. wave100 climbs five octaves in half a table, 13.75 * 32 = 440,
    // and maxFrequency lies five more above that.
    const Case cases[] = {
        {"sine 0", Modulator::waveSine[0], 0.5f},
        {"sine quarter", Modulator::waveSine[1024], 1.f},
        {"saw 0", Modulator::waveSaw[0], 1.f},
        {"saw half", Modulator::waveSaw[2048], 0.5f},
        {"lin up half", Modulator::waveRampLinUp[2048], 0.5f},
        {"lin down 0", Modulator::waveRampLinDown[0], 1.f},
        {"expon up half", Modulator::waveRampExponUp[2048], 0.125f},
        {"expon down 0", Modulator::waveRampExponDown[0], std::pow(4095.f / 4096.f, 3.f)},
        {"square sine quarter", Modulator::waveSineSquar[1024], 1.f},
        {"square sine 0", Modulator::waveSineSquar[0], 0.5f},
        {"quad sine quarter", Modulator::waveSineQuad[1024], 1.f},
        {"wave100 0", Modulator::wave100[0], 13.75f},
        {"wave100 half", Modulator::wave100[2048], 440.f},
        {"log up 0", Modulator::waveRampLogUp[0], 0.f},
        {"log down last", Modulator::waveRampLogDown[4095], 0.f},
        {"max frequency", Modulator::maxFrequency, 14080.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tolerance is relative above 1, about 0.014 for 14080, and absolute below, so that an
        // expected 0 still has some room.
        EXPECT_NEAR(c.value, c.expected, 1e-6f * std::max(1.f, c.expected));
    }
    // The logarithmic ramp is 2^(10 i / 4096 - 10) * i / 4096, rising steeply.
    for (int i = 1; i < 4096; i += 97) {
        const double x = i / 4096.0;
        EXPECT_NEAR(Modulator::waveRampLogUp[i], std::pow(2.0, 10 * x - 10) * x, 1e-6) << i;
    }
}

// Unlike the generated curves, the stored waveforms swing around zero, with a peak of 1 and no DC
// offset.
TEST(Modulator, StoredWaveformsArePeriodicAndCentred) {
    const Modulator m;
    EXPECT_NEAR(Modulator::table_sine[0], 0.f, 1e-6);
    EXPECT_NEAR(Modulator::table_sine[1024], 1.f, 1e-6);
    for (int n = 0; n < Modulator::stored_count; ++n) {
        SCOPED_TRACE(n);
        const float* t = Modulator::stored_tables[n];
        float peak = 0.f;
        double sum = 0.0;
        for (int i = 0; i < 4096; ++i) {
            peak = std::max(peak, std::fabs(t[i]));
            sum += t[i];
        }
        EXPECT_NEAR(peak, 1.f, 1e-3);
        EXPECT_NEAR(sum / 4096, 0.0, 1e-3);
    }
}

TEST(Modulator, FrequencyScalingFollowsTheLogCurve) {
    const Modulator m;  // the tables exist before anyone reads them
    struct Case {
        float x;
        float expected;
    };
    // The curve is odd and clamped at both ends. An input of 0.5 reads entry 2048, which is 2^-5 *
    // 0.5 = 0.015625, and an input of 1 gives exactly 1 although entry 4095 is only about 0.998.
    // NaN has to come out as 0.
    const Case cases[] = {
        {0.5f, Modulator::waveRampLogUp[2048]},
        {-0.5f, -Modulator::waveRampLogUp[2048]},
        {0.f, 0.f},
        {1.f, 1.f},
        {2.f, 1.f},
        {-7.f, -1.f},
        {std::numeric_limits<float>::infinity(), 1.f},
        {std::numeric_limits<float>::quiet_NaN(), 0.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(Modulator::getValueFrequencyScaled(c.x), c.expected);
    }
}

TEST(Modulator, NewInstanceAndItsSetters) {
    Modulator m;
    EXPECT_EQ(m.getMode(), 1);
    EXPECT_EQ(m.getFrequency(), 1.f);
    EXPECT_EQ(m.getGain(), 0.5f);
    EXPECT_EQ(m.getPhase(), 0.f);
    EXPECT_EQ(m.table_shift, 12);
    EXPECT_EQ(m.table_a, Modulator::waveSine);
    // One cycle is 2^24 phase steps, so 1 Hz at 48 kHz advances by about 349.5 steps a sample. The
    // table shift of 12 turns such a phase into an index into 4096 entries.
    EXPECT_EQ(m.phase_step_scale, 16777216.f / 48000);

    m.setFrequency(48000);
    EXPECT_EQ(m.getFrequency(), 47999.f);
    m.setFrequency(-5);
    EXPECT_EQ(m.getFrequency(), 0.f);
    m.setGain(3.f);
    EXPECT_EQ(m.getGain(), 1.f);
    m.setShape(-1.f);
    EXPECT_EQ(m.getShape(), 0.f);
    m.setPhase(0.25f);
    EXPECT_EQ(m.getPhase(), 0.25f);
    m.setPhase(-1.f);
    EXPECT_EQ(m.getPhase(), 0.f);
    m.setPhase(1e30f);  // saturates instead of overflowing
    EXPECT_GT(m.getPhase(), 1e11f);
    m.setSamplerate(0);
    EXPECT_EQ(m.samplerate, 48000.f);
}

TEST(Modulator, TableSelection) {
    Modulator m;
    m.setTable(0);
    EXPECT_EQ(m.table_a, Modulator::table_sine);
    EXPECT_EQ(m.table_b, Modulator::table_tri);
    m.setTable(64);
    EXPECT_EQ(m.table_b, Modulator::stored_tables[64]);
    for (const int n : {65, 70, -1}) {
        m.setTable(n);
        EXPECT_EQ(m.table_a, Modulator::waveSine);
        EXPECT_EQ(m.table_b, Modulator::waveSine);
    }
    float small[256];
    m.setTables(small, small, 256);
    // The shift is 24 minus the base-2 logarithm of the size: 256 entries give 24 - 8 = 16, and a
    // single entry gives 24.
    EXPECT_EQ(m.table_shift, 16);
    m.setTables(small, small, 1);
    EXPECT_EQ(m.table_shift, 24);
    // A rejected size must leave both the pointers and the shift of the previous call in place. A
    // size of 2^25 is a power of two but would need a shift of -1.
    for (const int bad : {0, -4, 3, 1 << 25}) {
        m.setTables(nullptr, nullptr, bad);  // not a power of two up to 2^24
        EXPECT_EQ(m.table_a, small);
        EXPECT_EQ(m.table_shift, 24);
    }
}

// Counts are compared with the value on entry, as other instances may be alive. Constructing a
// guarantees that the tables exist; the marker written to entry 17 then shows whether constructing
// b fills them again. The original entry is restored because later tests read the same table.
TEST(Modulator, CountsLiveInstancesAndBuildsTablesOnce) {
    const auto before = Modulator::count.load();
    {
        Modulator a;
        const float sentinel = Modulator::waveSine[17];
        Modulator::waveSine[17] = -3.f;
        Modulator b;
        EXPECT_EQ(Modulator::count.load(), before + 2);
        EXPECT_EQ(Modulator::waveSine[17], -3.f);  // not rebuilt
        Modulator::waveSine[17] = sentinel;
    }
    EXPECT_EQ(Modulator::count.load(), before);
}

// The effective rate is the sample rate times a frequency of at most 1: 48000 * 0.25 = 12000.
// Setting the sample rate keeps the result at 1 or more.
TEST(NoiseOscillator, RateLimits) {
    dsp::NoiseOscillator n;
    EXPECT_EQ(n.seed, 33333u);
    EXPECT_EQ(n.rate, 44100.f);
    n.setFrequency(2.f);
    EXPECT_EQ(n.frequency, 1.f);
    n.setSamplerate(0.5f);
    EXPECT_EQ(n.rate, 1.f);
    n.setSamplerate(48000);
    n.setFrequency(0.25f);
    EXPECT_EQ(n.rate, 12000.f);
    n.setFrequency(-1.f);
    EXPECT_EQ(n.rate, 0.f);  // no lower limit here
}

}  // namespace
