/*
 * Runs noise through a ring modulator module and compares the output with modulator waves worked
 * out from their formulas. A test that alters a setting writes it into values and then calls
 * params_changed, which carries it to the oscillators mod_l, mod_r, lfo1 and lfo2. Rendering
 * advances those oscillators and writes the LFO activity back into values, so the tests read
 * results both from the audio and from the module's own fields. Each test builds its own module,
 * and expected phases follow from the number of samples rendered at 48 kHz.
 */
#include "dsp/effects/ringmodulator_audio_module.h"
#include "tests/dsp/effects/module_render.h"
#include "tests/dsp/effects/param_record.h"
#include "tests/dsp/signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

using effects::ringmodulator_audio_module;
using zov::test::makeNoise;
using zov::test::makePreparedModule;
using zov::test::renderModule;
using zov::test::allFinite;
using zov::test::Stereo;
using zov::test::stereoConstant;
using zov::test::stereoNoise;
using ringmodulator_type = ringmodulator_audio_module;

TEST(RingModulatorModule, MetadataAndTable) {
    const ringmodulator_type m;
    zov::test::expectStereoEffect(
        m, {"ringmodulator", "ringmodulator", "Ring Modulator", 37, 34068, "RingModulator", "ModulatorPlugin"});
    const auto table = zov::test::joinRecords(
        std::to_array<zov::test::ParamRecord>({
            {"bypass", "Bypass", 0, 0, 1, 0, 0x302},
            {"level_in", "Input Gain", 1, 0.015625f, 64, 0, 0x1010130},
            {"level_out", "Output Gain", 1, 0.015625f, 64, 0, 0x1010130},
        }),
        zov::test::stereoMeterRecords,
        std::to_array<zov::test::ParamRecord>({
            {"mod_mode", "Modulator", 0, 0, 4, 0, 0x403},
            {"mod_freq", "Mod Freq", 1000, 1, 20000, 0, 0x3000120},
            {"mod_amount", "Mod Amount", 0.5f, 0, 1, 0, 0x40},
            {"mod_phase", "Mod Phase", 0.5f, 0, 1, 0, 0x2000140},
            {"mod_detune", "Mod Detune", 0, -200, 200, 401, 0x6000110},
            {"mod_listen", "Listen", 0, 0, 1, 0, 0x302},
            {"lfo1_mode", "LFO 1", 0, 0, 4, 0, 0x403},
            {"lfo1_freq", "LFO 1 Freq", 0.1f, 0.01f, 10, 0, 0x3000120},
            {"lfo1_reset", "Reset 1", 0, 0, 1, 2, 0x602},
            {"lfo1_mod_freq_lo", "Mod Freq LO", 100, 1, 20000, 0, 0x3000120},
            {"lfo1_mod_freq_hi", "Mod Freq HI", 10000, 1, 20000, 0, 0x3000120},
            {"lfo1_mod_freq_active", "Mod Freq Active", 0, 0, 1, 0, 0x302},
            {"lfo1_mod_detune_lo", "Mod Detune LO", -100, -200, 200, 401, 0x6000110},
            {"lfo1_mod_detune_hi", "Mod Detune HI", 100, -200, 200, 401, 0x6000110},
            {"lfo1_mod_detune_active", "Mod Detune Active", 0, 0, 1, 0, 0x302},
            {"lfo1_activity", "Activity 1", 0, 0, 1, 0, 0x280800},
            {"lfo2_mode", "LFO 2", 0, 0, 4, 0, 0x403},
            {"lfo2_freq", "LFO 2 Freq", 0.2f, 0.01f, 10, 0, 0x3000120},
            {"lfo2_reset", "Reset 2", 0, 0, 1, 2, 0x602},
            {"lfo2_lfo1_freq_lo", "LFO Freq LO", 0.05f, 0.01f, 10, 0, 0x3000120},
            {"lfo2_lfo1_freq_hi", "LFO Freq HI", 0.5f, 0.01f, 10, 0, 0x3000120},
            {"lfo2_lfo1_freq_active", "LFO 1 Freq Active", 0, 0, 1, 0, 0x302},
            {"lfo2_mod_amount_lo", "Mod Amount LO", 0.3f, 0, 1, 0, 0x40},
            {"lfo2_mod_amount_hi", "Mod Amount HI", 0.6f, 0, 1, 0, 0x40},
            {"lfo2_mod_amount_active", "Mod Amount Active", 0, 0, 1, 0, 0x302},
            {"lfo2_activity", "Activity 2", 0, 0, 1, 0, 0x280800},
        }));
    zov::test::expectTable(m, table);
    // Index 37 is one past the last parameter. The entry there has a null short name, so a walk
    // over the table can stop without knowing the count.
    EXPECT_EQ(ringmodulator_type::param_props[37].short_name, nullptr);
    // The three mode selectors must keep the square at position 2, because modes are stored as
    // plain numbers. A later test writes 2 into mod_mode to get it.
    for (const int i : {ringmodulator_type::par_mod_mode, ringmodulator_type::par_lfo1_mode, ringmodulator_type::par_lfo2_mode}) {
        EXPECT_STREQ(m.get_param_props(i)->choices[2], "Square");
    }
}

TEST(RingModulatorModule, DefaultsTakeTheTableExceptModPhaseAndModFreqHi) {
    const ringmodulator_type m;
    for (int i = 0; i < ringmodulator_type::param_count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.params[i], &m.values[i]);
        // The table says 0.5, half a cycle between the channels, but a new module starts at 0 with
        // both modulators in phase. The amount test depends on this when it uses one sine for both
        // sides.
        if (i == ringmodulator_type::par_mod_phase) {
            EXPECT_EQ(m.values[i], 0.f);
        } else if (i == ringmodulator_type::par_lfo1_mod_freq_hi) {
            // The table's default is 10000. The lower start equals the plain modulator frequency,
            // and the sweep test expects it at the top of its sweep.
            EXPECT_EQ(m.values[i], 1000.f);
        } else {
            EXPECT_EQ(m.values[i], ringmodulator_type::param_props[i].default_value);
        }
    }
    // No call to params_changed comes before these checks, so construction itself has to hand the
    // starting values to the oscillators.
    EXPECT_TRUE(m.active);
    EXPECT_EQ(m.mod_l.freq, 1000.f);
    EXPECT_EQ(m.mod_r.offset, 0.f);
    EXPECT_EQ(m.lfo2.freq, 0.2f);
}

TEST(RingModulatorModule, TheAmountMixesRingModulationWithTheDrySignal) {
    const Stereo in = stereoNoise(4800);
    for (const float amount : {0.f, 0.25f, 1.f}) {
        SCOPED_TRACE(amount);
        auto m = makePreparedModule<ringmodulator_type>();
        m->values[ringmodulator_type::par_mod_amount] = amount;
        // Input gain 2 and output gain 0.5 cancel, so the expected value needs no gain term, while
        // leaving out either one would double or halve the output.
        m->values[ringmodulator_type::par_level_in] = 2;
        m->values[ringmodulator_type::par_level_out] = 0.5f;
        m->params_changed();
        const Stereo out = renderModule(*m, in, 300);
        // The modulators: 1 kHz sines, in phase (Mod Phase starts at 0).
        for (std::size_t i = 0; i < in.left.size(); ++i) {
            const double mod = std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(i) / 48000);
            // The amount fades from dry to modulated. At 0.25 the gain swings between 0.5 (mod =
            // -1) and 1 (mod = 1); at 0 it stays 1, and at 1 it is the bare sine.
            const double gain = amount * mod + 1 - amount;
            // The oscillators keep their phase in float: allow for its rounding.
            ASSERT_NEAR(out.left[i], in.left[i] * gain, 2e-3) << i;
            ASSERT_NEAR(out.right[i], in.right[i] * gain, 2e-3) << i;
        }
    }
}

TEST(RingModulatorModule, DetuneSplitsTheModulatorsAroundTheFrequency) {
    auto m = makePreparedModule<ringmodulator_type>();
    m->values[ringmodulator_type::par_mod_detune] = 200;
    m->params_changed();
    // The detune is the distance between the two modulators in cents, half of it to each side. 200
    // gives the left +100 cents, about 1059.46 Hz, and the right -100 cents, about 943.87 Hz.
    EXPECT_NEAR(m->mod_l.freq, 1000 * std::pow(2.0, 100.0 / 1200), 1e-2);
    EXPECT_NEAR(m->mod_r.freq, 1000 * std::pow(2.0, -100.0 / 1200), 1e-2);
}

TEST(RingModulatorModule, HalfACycleOfModPhaseSwitchesTheChannelsOppositely) {
    auto m = makePreparedModule<ringmodulator_type>();
    m->values[ringmodulator_type::par_mod_mode] = 2;  // square
    m->values[ringmodulator_type::par_mod_phase] = 0.5f;
    // Full amount removes the dry part, so each sample is the input multiplied by +1 or -1. That
    // is why the magnitudes below can be compared exactly.
    m->values[ringmodulator_type::par_mod_amount] = 1;
    m->params_changed();
    const std::vector<float> x = makeNoise(4800, 3);
    const Stereo out = renderModule(*m, Stereo{x, x}, 256);
    int opposite = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        ASSERT_EQ(std::fabs(out.left[i]), std::fabs(x[i])) << i;
        // Adds 1 for each sample where the channels are exact negatives. Both get the same input,
        // so a sign difference can come only from the modulators.
        opposite += out.left[i] == -out.right[i];
    }
    // All but the samples where the right square meets the end of its cycle.
    EXPECT_GE(opposite, 4790);
}

TEST(RingModulatorModule, ListenOutputsTheModulatorsAlone) {
    auto m = makePreparedModule<ringmodulator_type>();
    m->values[ringmodulator_type::par_mod_listen] = 1;
    m->values[ringmodulator_type::par_mod_mode] = 3;  // saw up
    m->values[ringmodulator_type::par_mod_amount] = 0.5f;
    m->values[ringmodulator_type::par_level_out] = 2;
    m->params_changed();
    const Stereo out = renderModule(*m, stereoNoise(96), 32);
    // Covers one cycle. Amount 0.5 and output gain 2 cancel, so the ramp runs from -1 at sample 0
    // through 0 at sample 24 to about 0.958 at sample 47. Any of the noise input leaking through
    // would break the match.
    for (std::size_t i = 0; i < 48; ++i) {
        // 1 kHz saw at 48 kHz: 48 samples per cycle.
        const double expected = (2 * static_cast<double>(i) / 48 - 1) * 0.5 * 2;
        ASSERT_NEAR(out.left[i], expected, 1e-4) << i;
        ASSERT_NEAR(out.right[i], expected, 1e-4) << i;
    }
}

TEST(RingModulatorModule, SweepsMoveTheModulatorAndReportActivity) {
    auto m = makePreparedModule<ringmodulator_type>();
    m->values[ringmodulator_type::par_lfo1_mod_freq_active] = 1;
    m->values[ringmodulator_type::par_lfo1_freq] = 10;
    m->values[ringmodulator_type::par_lfo1_mode] = 1;  // triangle: from the middle up
    m->params_changed();
    // At 10 Hz a cycle is 4800 samples, so 1200 take the triangle from its middle to its peak.
    renderModule(*m, stereoNoise(1200), 1200);  // a quarter of LFO 1's cycle
    // At the top of the sweep: Mod Freq HI starts at 1000 Hz.
    EXPECT_NEAR(m->mod_l.freq, 1000, 1);
    EXPECT_NEAR(m->values[ringmodulator_type::par_lfo1_activity], 1, 1e-3);
    // LFO 2 still runs at its default 0.2 Hz and has covered only 0.005 of a cycle, so it is asked
    // merely to have risen past the middle.
    EXPECT_GT(m->values[ringmodulator_type::par_lfo2_activity], 0.5f);
    // params_changed puts the plain frequency back.
    m->values[ringmodulator_type::par_lfo1_mod_freq_active] = 0;
    m->params_changed();
    EXPECT_EQ(m->mod_l.freq, 1000.f);
    m->values[ringmodulator_type::par_lfo1_mod_freq_hi] = 5000;
    m->values[ringmodulator_type::par_lfo1_mod_freq_active] = 1;
    m->params_changed();
    // Another 2400 samples are half a cycle, from peak to trough. This works only because the
    // params_changed calls in between leave the LFO phase alone. At the trough the frequency is
    // Mod Freq LO, 100 Hz, so the new upper limit of 5000 has no effect on it.
    renderModule(*m, stereoNoise(2400), 600);  // on to the bottom of the triangle
    EXPECT_NEAR(m->mod_r.freq, 100, 3);
}

TEST(RingModulatorModule, ResetButtonsRestartTheirLfos) {
    auto m = makePreparedModule<ringmodulator_type>();
    renderModule(*m, stereoNoise(1000));
    m->values[ringmodulator_type::par_lfo1_reset] = 1;
    m->values[ringmodulator_type::par_lfo2_reset] = 1;
    m->params_changed();
    EXPECT_EQ(m->lfo1.phase, 0.f);
    EXPECT_EQ(m->lfo2.phase, 0.f);
    // The buttons must not touch the modulators. 1000 samples at 1 kHz are about 20.83 cycles, so
    // an untouched phase is clearly above 0.
    EXPECT_GT(m->mod_l.phase, 0.f);
    // The buttons stay pressed in values until params_reset sets them back to 0 and clears
    // reset_pending. It comes after params_changed, which has to see them pressed.
    m->params_reset();
    EXPECT_EQ(m->values[ringmodulator_type::par_lfo1_reset], 0.f);
    EXPECT_EQ(m->values[ringmodulator_type::par_lfo2_reset], 0.f);
    EXPECT_FALSE(m->reset_pending);
}

TEST(RingModulatorModule, BypassedTheInputPassesTheActivityIsZeroAndTheOscillatorsRunOn) {
    auto m = makePreparedModule<ringmodulator_type>();
    m->values[ringmodulator_type::par_bypass] = 1;
    m->params_changed();
    const Stereo in = stereoNoise(4800);
    const Stereo out = renderModule(*m, in, 256, false);
    // The first 1024 samples are left out, so only the settled bypass has to equal the input
    // exactly.
    EXPECT_TRUE(std::equal(in.left.begin() + 1024, in.left.end(), out.left.begin() + 1024));
    EXPECT_TRUE(std::equal(in.right.begin() + 1024, in.right.end(), out.right.begin() + 1024));
    EXPECT_EQ(m->values[ringmodulator_type::par_lfo1_activity], 0.f);
    EXPECT_EQ(m->values[ringmodulator_type::par_lfo2_activity], 0.f);
    EXPECT_NEAR(m->lfo2.phase, 0.02f, 1e-5f);  // 4800 samples at 0.2 Hz
    // 100 cycles at 1 kHz: back at the start of a cycle.
    EXPECT_LT(std::min(m->mod_l.phase, 1 - m->mod_l.phase), 1e-3f);
}

}  // namespace
