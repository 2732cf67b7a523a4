/*
 * Tests a stereo tremolo whose two LFOs, one for each channel, drive the gain. The usual path is
 * to write into the module's values, call params_changed() to carry them into the LFOs, then
 * render or read the LFO fields directly. A value written without that call is not expected to
 * take effect. Tests build their own modules, so LFO phase and the reset latch do not carry over
 * from one test to another, but they do carry over between renders of the same module.
 */
#include "dsp/effects/pulsator_audio_module.h"
#include "dsp/periodic.h"
#include "tests/dsp/effects/module_render.h"
#include "tests/dsp/effects/param_record.h"
#include "tests/dsp/signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using effects::pulsator_audio_module;
using zov::test::makePreparedModule;
using zov::test::renderModule;
using zov::test::allFinite;
using zov::test::Stereo;
using zov::test::stereoConstant;
using zov::test::stereoNoise;
using pulsator_type = pulsator_audio_module;

TEST(PulsatorModule, MetadataAndTable) {
    const pulsator_type m;
    zov::test::expectStereoEffect(m, {"pulsator", "pulsator", "Pulsator", 23, 34068, "Pulsator", "ModulatorPlugin"});
    // The expected table is joined in port order: three common records, the stereo meters, then
    // the pulsator's own twelve. With 23 parameters in total, the meters account for eight.
    const auto table = zov::test::joinRecords(
        std::to_array<zov::test::ParamRecord>({
            {"bypass", "Bypass", 0, 0, 1, 0, 0x302},
            {"level_in", "Input Gain", 1, 0.015625f, 64, 0, 0x1010130},
            {"level_out", "Output Gain", 1, 0.015625f, 64, 0, 0x1010130},
        }),
        zov::test::stereoMeterRecords,
        std::to_array<zov::test::ParamRecord>({
            {"mode", "Mode", 0, 0, 4, 0, 0x403},
            {"amount", "Modulation", 1, 0, 1, 0, 0x40},
            {"offset_l", "Offset L", 0, 0, 1, 0, 0x40},
            {"offset_r", "Offset R", 0.5f, 0, 1, 0, 0x40},
            {"mono", "Mono-in", 0, 0, 1, 0, 0x302},
            {"reset", "Reset", 0, 0, 1, 2, 0x602},
            {"pulsewidth", "Pulse Width", 3, 0, 4, 0, 0x403},
            {"timing", "Timing", 2, 0, 3, 0, 0x403},
            {"bpm", "BPM", 120, 30, 300, 1, 0x8000110},
            {"ms", "ms", 500, 10, 2000, 1, 0x5000111},
            {"hz", "Frequency", 2, 0.01f, 100, 0, 0x3000120},
            {"bpm_host", "Host BPM", 120, 1, 300, 1, 0x18000110},
        }));
    zov::test::expectTable(m, table);
    // The entry after the last of the 23 records has a null name and marks the end of the table.
    EXPECT_EQ(pulsator_type::param_props[23].name, nullptr);
    const char* const* modes = m.get_param_props(pulsator_type::par_mode)->choices;
    EXPECT_STREQ(modes[0], "Sine");
    EXPECT_STREQ(modes[4], "Saw down");
    const char* const* widths = m.get_param_props(pulsator_type::par_pwidth)->choices;
    EXPECT_STREQ(widths[0], "8 Periods");
    EXPECT_STREQ(widths[4], "Half Period");
    const char* const* units = m.get_param_props(pulsator_type::par_timing)->choices;
    EXPECT_STREQ(units[1], "ms");
    EXPECT_STREQ(units[3], "Sync");
}

// The table gives offset_l 0 and offset_r 0.5, but a newly constructed module holds 0.5 and 0.
// Both sets are pinned, so making them agree would fail one of these two tests.
TEST(PulsatorModule, DefaultsStartWithTheOffsetsTheOtherWayRound) {
    const pulsator_type m;
    const float expected[23] = {0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0.5f, 0, 0, 0, 3, 2, 120, 500, 2, 120};
    for (int i = 0; i < 23; ++i) {
        EXPECT_EQ(m.values[i], expected[i]) << i;
        // The parameter pointers start out aimed at the module's own values, which is why writing
        // to values is enough in these tests.
        EXPECT_EQ(m.params[i], &m.values[i]) << i;
    }
    EXPECT_TRUE(m.active);
    EXPECT_TRUE(m.lfo_l.is_active);
    // The LFOs are already set up by construction: Timing 2 selects the Hz field, which holds 2,
    // and pulse width choice 3 stands for a width of 1.
    EXPECT_EQ(m.lfo_l.freq, 2.f);
    EXPECT_EQ(m.lfo_l.offset, 0.5f);
    EXPECT_EQ(m.lfo_r.offset, 0.f);
    EXPECT_EQ(m.lfo_l.pwidth, 1.f);
}

TEST(PulsatorModule, ConvertPeriodic) {
    using dsp::convert_periodic;
    EXPECT_DOUBLE_EQ(convert_periodic(2, dsp::UNIT_HZ, dsp::UNIT_MS), 500);
    EXPECT_DOUBLE_EQ(convert_periodic(2, dsp::UNIT_HZ, dsp::UNIT_BPM), 120);
    // Sync is counted in beats per minute like BPM, so 2 Hz is 120 in both.
    EXPECT_DOUBLE_EQ(convert_periodic(2, dsp::UNIT_HZ, dsp::UNIT_SYNC), 120);
    EXPECT_DOUBLE_EQ(convert_periodic(120, dsp::UNIT_BPM, dsp::UNIT_BPM), 120);
    EXPECT_DOUBLE_EQ(convert_periodic(250, dsp::UNIT_MS, dsp::UNIT_HZ), 4);
    EXPECT_DOUBLE_EQ(convert_periodic(90, dsp::UNIT_SYNC, dsp::UNIT_HZ), 1.5);
    EXPECT_DOUBLE_EQ(convert_periodic(60, dsp::UNIT_BPM, dsp::UNIT_MS), 1000);
}

TEST(PulsatorModule, TimingReadsTheMatchingRateField) {
    struct Case {
        float timing;
        int field;
        float value;
        float hz;
    };
    // The four rate fields default to the same speed: 120 BPM, 500 ms and 2 Hz are one rate, so
    // changing Timing alone leaves the speed as it was. A fractional 3.7 still selects choice 3,
    // where 60 BPM gives 1 Hz. Timing 9 also ends at choice 3, 30 / 60 = 0.5 Hz, and -4 at choice
    // 0, 300 / 60 = 5 Hz.
    const Case cases[] = {
        {0, pulsator_type::par_bpm, 120, 2},
        {1, pulsator_type::par_ms, 500, 2},
        {2, pulsator_type::par_hz, 3.5f, 3.5f},
        {3, pulsator_type::par_bpm_host, 90, 1.5f},
        {3.7f, pulsator_type::par_bpm_host, 60, 1},
        // Outside its range Timing is limited to it, never reading beyond.
        {9, pulsator_type::par_bpm_host, 30, 0.5f},
        {-4, pulsator_type::par_bpm, 300, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timing);
        auto m = makePreparedModule<pulsator_type>();
        m->values[pulsator_type::par_timing] = c.timing;
        m->values[c.field] = c.value;
        m->params_changed();
        EXPECT_FLOAT_EQ(m->lfo_l.freq, c.hz);
        EXPECT_FLOAT_EQ(m->lfo_r.freq, c.hz);
    }
}

TEST(PulsatorModule, PulseWidthChoices) {
    // The width is one over the number of periods in the choice's name: "8 Periods" gives 0.125
    // and "Half Period" gives 2.
    const float widths[] = {0.125f, 0.25f, 0.5f, 1, 2};
    for (int choice = 0; choice < 5; ++choice) {
        auto m = makePreparedModule<pulsator_type>();
        m->values[pulsator_type::par_pwidth] = static_cast<float>(choice);
        m->params_changed();
        EXPECT_EQ(m->lfo_l.pwidth, widths[choice]) << choice;
    }
    auto m = makePreparedModule<pulsator_type>();
    // Beyond the last choice: the last choice.
    m->values[pulsator_type::par_pwidth] = 7;
    m->params_changed();
    EXPECT_EQ(m->lfo_r.pwidth, 2.f);
}

TEST(PulsatorModule, OffsetsHalfACycleApartPanBetweenTheChannels) {
    auto m = makePreparedModule<pulsator_type>();
    // The offsets are set explicitly because construction leaves them the other way round, which
    // would start the left channel half a cycle later.
    m->values[pulsator_type::par_offset_l] = 0;
    m->values[pulsator_type::par_offset_r] = 0.5f;
    m->values[pulsator_type::par_hz] = 5;
    m->params_changed();
    // With a constant input of 1 the output is the gain itself. 9600 samples are 0.2 s at 48 kHz,
    // exactly one cycle at 5 Hz.
    const Stereo out = renderModule(*m, stereoConstant(9600, 1, 1), 256);
    // The gains (w + 1) / 2 of opposite waves sum to 1; the left one follows
    // the sine from 0.5 upward.
    for (std::size_t i = 0; i < out.left.size(); ++i) {
        ASSERT_NEAR(out.left[i] + out.right[i], 1.f, 1e-5f) << i;
        // At sample 2400, a quarter of the cycle, the sine is 1 and the left gain peaks at 1. The
        // gain changes by at most about 3.3e-4 per sample, so the tolerance below allows a lag of
        // roughly nine samples.
        const double expected = (std::sin(2 * std::numbers::pi * 5 * static_cast<double>(i) / 48000) + 1) / 2;
        ASSERT_NEAR(out.left[i], expected, 3e-3) << i;
    }
}

TEST(PulsatorModule, ModulationScalesTheTremoloAndMonoSumsTheInputs) {
    auto m = makePreparedModule<pulsator_type>();
    m->values[pulsator_type::par_amount] = 0;
    m->values[pulsator_type::par_level_in] = 2;
    m->values[pulsator_type::par_level_out] = 0.5f;
    m->params_changed();
    const Stereo in = stereoNoise(2000);
    Stereo out = renderModule(*m, in, 500);
    for (std::size_t i = 0; i < in.left.size(); ++i) {
        // With Modulation at 0 the gain stays at 1. The two levels, 2 and 0.5, are powers of two
        // and cancel without rounding, so the samples can be compared exactly.
        ASSERT_EQ(out.left[i], in.left[i] * 2 * 0.5f) << i;
        ASSERT_EQ(out.right[i], in.right[i] * 2 * 0.5f) << i;
    }
    // Square wave at full depth: the gain is 0 or 1, and with Mono-in both
    // channels carry the average of the inputs.
    m->values[pulsator_type::par_amount] = 1;
    m->values[pulsator_type::par_mode] = 2;
    m->values[pulsator_type::par_mono] = 1;
    m->values[pulsator_type::par_offset_l] = 0;
    m->values[pulsator_type::par_offset_r] = 0.5f;
    m->params_changed();
    // The same module renders again, so the LFOs go on from where the first render left them. The
    // checks below hold at any phase.
    out = renderModule(*m, in, 500);
    for (std::size_t i = 0; i < in.left.size(); ++i) {
        // The first 0.5 averages the inputs after the input gain, the second is the output gain.
        // With the offsets half a cycle apart one channel is open while the other is shut, so the
        // sum of the outputs is this one value.
        const float mono = (in.left[i] * 2 + in.right[i] * 2) * 0.5f * 0.5f;
        ASSERT_EQ(out.left[i] + out.right[i], mono) << i;
        ASSERT_TRUE(out.left[i] == 0 || out.right[i] == 0) << i;
    }
}

TEST(PulsatorModule, AHeldResetRestartsTheLfosOnce) {
    auto m = makePreparedModule<pulsator_type>();
    renderModule(*m, stereoConstant(1000, 0, 0));
    // The phase must have moved first, or finding it at 0 after the reset would prove nothing.
    ASSERT_GT(m->lfo_l.phase, 0.f);
    m->values[pulsator_type::par_reset] = 1;
    m->params_changed();
    EXPECT_EQ(m->lfo_l.phase, 0.f);
    EXPECT_EQ(m->lfo_r.phase, 0.f);
    EXPECT_TRUE(m->changed);
    renderModule(*m, stereoConstant(1000, 0, 0));
    m->params_changed();  // still held: no second reset
    EXPECT_GT(m->lfo_l.phase, 0.f);
    EXPECT_FALSE(m->changed);
    m->values[pulsator_type::par_hz] = 3;  // a new rate releases the button
    m->params_changed();
    // Puts the button's value back to 0. The params_changed() that follows sees it released, and
    // afterwards the latch is clear.
    m->params_reset();
    EXPECT_EQ(m->values[pulsator_type::par_reset], 0.f);
    m->params_changed();
    EXPECT_EQ(m->reset_latch, 0);
}

TEST(PulsatorModule, BypassedTheInputPassesAndTheLfosRunOn) {
    auto m = makePreparedModule<pulsator_type>();
    m->values[pulsator_type::par_bypass] = 1;
    m->params_changed();
    const Stereo in = stereoNoise(4800);
    // Rendered into separate buffers, so the input has to be copied across; in place, a bypass
    // that did nothing would pass as well.
    const Stereo out = renderModule(*m, in, 256, false);
    // The first 1024 samples are left out, which gives the switch into bypass room to blend. From
    // there on the output must equal the input bit for bit.
    for (std::size_t i = 1024; i < in.left.size(); ++i) {
        ASSERT_EQ(out.left[i], in.left[i]) << i;
        ASSERT_EQ(out.right[i], in.right[i]) << i;
    }
    // 4800 samples at 2 Hz: a fifth of a cycle from the default offsets.
    EXPECT_NEAR(m->lfo_l.phase, 0.2f, 1e-4f);
}

}  // namespace
