/*
 * Drives a rotary speaker module through its speed modes and checks how fast the two rotors turn,
 * how they change speed and what they do to a sound. The mode sets target_speed (-1 stopped, 0
 * slow, 1 fast), rendering moves treble_speed_now and bass_speed_now towards it, and update_speed
 * turns these into phase increments per sample. Manual mode runs two motor speeds in rpm instead.
 * As rotor speeds change only while audio is rendered, the tests measure time by counting rendered
 * samples, and some set the speeds by hand and call update_speed to skip a ramp.
 */
#include "dsp/effects/rotary_speaker_audio_module.h"
#include "tests/dsp/effects/module_render.h"
#include "tests/dsp/effects/param_record.h"
#include "tests/dsp/signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using effects::rotary_speaker_audio_module;
using zov::test::makeNoise;
using zov::test::makePreparedModule;
using zov::test::renderModule;
using zov::test::allFinite;
using zov::test::Stereo;
using zov::test::stereoConstant;
using zov::test::stereoNoise;
using rotary_type = rotary_speaker_audio_module;

std::unique_ptr<rotary_type> makeModuleInMode(float mode) {
    auto m = makePreparedModule<rotary_type>();
    m->values[rotary_type::par_speed] = mode;
    // Writing the value alone does not switch the mode; this call puts it in force and sets the
    // target speed.
    m->params_changed();
    return m;
}

// Seconds of silence, in calls of `slice` samples at 48 kHz, until `done`
// holds (at most `limit` seconds).
template <class Done>
double secondsUntil(rotary_type& m, Done done, int slice, double limit) {
    int calls = 0;
    // The condition is tested before each call, so the result is a multiple of the slice: 480
    // samples give steps of 10 ms, and the callers' tolerances are just above one step. A
    // condition that never holds gives a result of about `limit` rather than a failure, so the
    // caller has to check the time or the state afterwards.
    while (!done() && calls * slice < limit * 48000) {
        renderModule(m, stereoConstant(static_cast<std::size_t>(slice)));
        ++calls;
    }
    return static_cast<double>(calls) * slice / 48000;
}

TEST(RotarySpeakerModule, MetadataAndTable) {
    const rotary_type m;
    zov::test::expectStereoEffect(m, {"rotary_speaker", "rotaryspeaker", "Rotary Speaker", 23, 33923,
                                      "RotarySpeaker", "SimulatorPlugin", true});
    const auto table = zov::test::joinRecords(
        std::to_array<zov::test::ParamRecord>({
            {"vib_speed", "Speed Mode", 5, 0, 5, 1.01f, 0x403},
            {"spacing", "Tap Spacing", 0.5f, 0, 1, 0, 0x140},
            {"shift", "Tap Offset", 0.5f, 0, 1, 0, 0x140},
            {"mod_depth", "FM Depth", 0.6f, 0, 1, 0, 0x140},
            {"treble_speed", "Treble Motor", 36, 10, 600, 0, 0x4b000120},
            {"bass_speed", "Bass Motor", 30, 10, 600, 0, 0x4b000120},
            {"mic_distance", "Mic Distance", 0.7f, 0, 1, 101, 0x140},
            {"reflection", "Reflection", 0.3f, 0, 1, 101, 0x140},
            {"am_depth", "AM Depth", 0.6f, 0, 1, 0, 0x140},
            {"test", "Test", 0, 0, 1, 0, 0x140},
            {"meter_l", "Low rotor", 0, 0, 1, 0, 0x280800},
            {"meter_h", "High rotor", 0, 0, 1, 0, 0x280800},
            {"bypass", "Bypass", 0, 0, 1, 0, 0x302},
            {"level_in", "Input Gain", 1, 0.015625f, 64, 0, 0x1010130},
            {"level_out", "Output Gain", 2, 0.015625f, 64, 0, 0x1010130},
        }),
        zov::test::stereoMeterRecords);
    zov::test::expectTable(m, table);
    EXPECT_EQ(rotary_type::param_props[23].short_name, nullptr);
    // The position of a name is the number of its mode, so a changed order would make stored
    // settings select another mode.
    const char* const* speeds = m.get_param_props(rotary_type::par_speed)->choices;
    const char* expected[] = {"Off", "Chorale", "Tremolo", "HoldPedal", "ModWheel", "Manual"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_STREQ(speeds[i], expected[i]);
    }
}

TEST(RotarySpeakerModule, DefaultsStartTheOutputGainAtOne) {
    const rotary_type m;
    // The table's default for the output gain, at index 14, is 2, but a new module holds 1. The
    // other entries agree with the table.
    const float expected[23] = {5, 0.5f, 0.5f, 0.6f, 36, 30, 0.7f, 0.3f, 0.6f, 0, 0, 0,
                                0, 1,    1,    0,    0,  0,  0,    0,    0,    0, 0};
    for (int i = 0; i < 23; ++i) {
        EXPECT_EQ(m.values[i], expected[i]) << i;
        EXPECT_EQ(m.params[i], &m.values[i]) << i;
    }
    // The speed mode is in force from construction on.
    EXPECT_EQ(m.vibrato_mode, 5);
}

TEST(RotarySpeakerModule, PseudoSinePoints) {
    // The curve is 32768 + 32768 * 2.598 * (x - x^3), with x as a fraction of 2^31. It peaks at x
    // = 1/sqrt(3), where x - x^3 is about 0.385 and the result reaches 65536; the mirrored point
    // gives 0.
    const int third = static_cast<int>(std::round(2147483648.0 / std::sqrt(3.0)));
    EXPECT_EQ(effects::pseudo_sine_scl(0), 32768);
    EXPECT_NEAR(effects::pseudo_sine_scl(third), 65536, 1);
    EXPECT_NEAR(effects::pseudo_sine_scl(-third), 0, 1);
    // 1 << 30 is x = 0.5, so x - x^3 = 0.375 and the result is 32768 + 31925 = 64693.
    EXPECT_EQ(effects::pseudo_sine_scl(1 << 30), 32768 + static_cast<int>(32768 * 0.375 * 2.5980774227071963));
}

TEST(RotarySpeakerModule, RotorSpeedsAsIncrements) {
    const rotary_type m;
    struct Case {
        float rpm;
        std::uint32_t dphase;
    };
    // A full turn is 2^32 phase steps. 48 rpm are 0.8 turns a second, or 71582.8 steps per sample
    // at 48 kHz, and the result is the multiple of 4 below that, 71580. Negative speeds give 0 and
    // do not wrap to a huge unsigned increment.
    for (const Case c : {Case{48, 71580}, Case{400, 596520}, Case{40, 59652}, Case{342, 510024},
                         Case{0, 0}, Case{-5, 0}}) {
        EXPECT_EQ(m.rpm2dphase(c.rpm), c.dphase) << c.rpm;
    }
    // Stopped, slow and fast.
    rotary_type n;
    struct Speed {
        float now;
        std::uint32_t treble;
        std::uint32_t bass;
    };
    // The increments match 48 and 40 rpm for slow and 400 and 342 rpm for fast, treble first.
    for (const Speed s : {Speed{-1, 0, 0}, Speed{0, 71580, 59652}, Speed{1, 596520, 510024}}) {
        n.treble_speed_now = n.bass_speed_now = s.now;
        n.update_speed();
        EXPECT_EQ(n.treble_dphase, s.treble) << s.now;
        EXPECT_EQ(n.bass_dphase, s.bass) << s.now;
    }
}

TEST(RotarySpeakerModule, FromChoraleToTremoloTheRotorsRampUp) {
    auto m = makeModuleInMode(1);
    // Sets both rotors to slow by hand, so the ramp covers exactly 0 to 1 whatever speed the
    // prepared module had.
    m->bass_speed_now = m->treble_speed_now = 0;
    m->update_speed();
    m->values[rotary_type::par_speed] = 2;
    m->params_changed();
    EXPECT_EQ(m->target_speed, 1.f);
    const double treble = secondsUntil(*m, [&] { return m->treble_speed_now == 1; }, 480, 20);
    EXPECT_NEAR(treble, 2.0, 0.011);
    const double bass = secondsUntil(*m, [&] { return m->bass_speed_now == 1; }, 480, 20);
    // The second count starts where the first stopped, so only the sum is the bass rotor's full
    // time. The treble gains 0.5 per second and takes 2 s; the bass gains 0.14 and takes about
    // 7.14 s.
    EXPECT_NEAR(treble + bass, 1 / 0.14, 0.011);
    EXPECT_EQ(m->treble_dphase, 596520u);
    EXPECT_EQ(m->bass_dphase, 510024u);
}

TEST(RotarySpeakerModule, OffBringsTheRotorsToRest) {
    auto m = makeModuleInMode(0);
    EXPECT_EQ(m->target_speed, -1.f);
    // The returned time is not used here. Had the limit been reached first, the bass increment
    // below would not be 0.
    secondsUntil(*m, [&] { return m->bass_speed_now == -1; }, 4800, 20);
    EXPECT_EQ(m->treble_dphase, 0u);
    EXPECT_EQ(m->bass_dphase, 0u);
    const float low = m->values[rotary_type::par_meter_l];
    const float high = m->values[rotary_type::par_meter_h];
    // Noise goes in, yet both meters must stay as they were: they follow the turning of the
    // rotors, not the level of the signal.
    renderModule(*m, stereoNoise(4800), 256);
    EXPECT_EQ(m->values[rotary_type::par_meter_l], low);
    EXPECT_EQ(m->values[rotary_type::par_meter_h], high);
}

TEST(RotarySpeakerModule, ANewSampleRateKeepsTheRotorsAtTheirSpeed) {
    auto m = makeModuleInMode(2);  // fast from construction on
    ASSERT_EQ(m->treble_dphase, 596520u);
    m->set_sample_rate(96000);
    // Twice the samples per second need half the increment for the same rpm, so set_sample_rate
    // has to recompute both without waiting for a speed change.
    EXPECT_EQ(m->treble_dphase, 298260u);
    EXPECT_EQ(m->bass_dphase, 255012u);
}

// The level of a steady tone through the cabinet, in 10 ms windows of the
// left output over half a second (after settling): highest over lowest.
double levelSwing(rotary_type& m) {
    Stereo tone = stereoConstant(48000);
    for (std::size_t i = 0; i < tone.left.size(); ++i) {
        tone.left[i] = tone.right[i] =
            0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(i) / 48000));
    }
    const Stereo out = renderModule(m, tone, 256);
    double highest = 0;
    double lowest = 1e9;
    // A window of 480 samples holds exactly 10 cycles of the 1 kHz tone, so a steady tone gives
    // the same sum wherever the window starts.
    for (std::size_t at = 24000; at < out.left.size(); at += 480) {
        double sum = 0;
        for (std::size_t i = at; i < at + 480; ++i) {
            sum += static_cast<double>(out.left[i]) * out.left[i];
        }
        highest = std::max(highest, sum);
        lowest = std::min(lowest, sum);
    }
    // The sums are of squares, so the root turns their ratio into one of amplitudes; 1 means no
    // swing at all.
    return std::sqrt(highest / lowest);
}

TEST(RotarySpeakerModule, RestingRotorsHoldAToneSteadyTurningOnesSwingItsLevel) {
    auto resting = makeModuleInMode(0);
    // Puts the rotors at rest at once, as the ramp down would otherwise still be changing the
    // level during the measurement.
    resting->bass_speed_now = resting->treble_speed_now = -1;
    resting->update_speed();
    EXPECT_LT(levelSwing(*resting), 1.001);

    // The temporary module lives until the end of the full expression, so the reference stays
    // valid throughout the call. At 400 rpm the treble rotor makes more than three turns in the
    // measured half second, enough to pass its loudest and quietest positions.
    const double turning = levelSwing(*makeModuleInMode(2));
    EXPECT_GT(turning, 1.2);
    // Without amplitude modulation only the moving taps remain.
    auto doppler = makeModuleInMode(2);
    doppler->values[rotary_type::par_am_depth] = 0;
    const double swing = levelSwing(*doppler);
    EXPECT_GT(swing, 1.001);
    EXPECT_LT(swing, turning);
}

TEST(RotarySpeakerModule, PedalAndWheelSwitchOnlyInTheirModes) {
    struct Case {
        float mode;
        int controller;
        int value;
        float target;
    };
    const Case cases[] = {
        {3, 64, 64, 1}, {3, 64, 63, 0}, {3, 1, 127, 0},   // HoldPedal: the sustain pedal only
        {4, 1, 64, 1},  {4, 1, 0, 0},   {4, 64, 127, 0},  // ModWheel: the wheel only
        {1, 64, 127, 0}, {2, 1, 0, 1},                    // Chorale and Tremolo ignore both
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.mode << " " << c.controller << " " << c.value);
        // A new module for each case keeps the effect of an earlier controller out. The first two
        // cases mark the threshold: 64 counts as pressed, 63 as released.
        auto m = makeModuleInMode(c.mode);
        m->control_change(5, c.controller, c.value);
        EXPECT_EQ(m->target_speed, c.target);
    }
}

TEST(RotarySpeakerModule, ManualMotorsRunUpFromRest) {
    auto m = makeModuleInMode(4.6f);  // rounded to Manual
    EXPECT_EQ(m->vibrato_mode, 5);
    // Activating puts the manual motors back to 0 rpm, which gives the timing below a known start.
    m->activate();
    EXPECT_EQ(m->manual_treble_rpm, 0.f);
    const double bass = secondsUntil(*m, [&] { return m->manual_bass_rpm == 30; }, 48, 1);
    EXPECT_NEAR(bass, 0.15, 0.0011);
    const double treble = secondsUntil(*m, [&] { return m->manual_treble_rpm == 36; }, 48, 1);
    // Both motors gain 200 rpm per second: 30 rpm take 0.15 s and 36 rpm take 0.18 s. The bass
    // arrives first, so the second count adds only the remaining 0.03 s.
    EXPECT_NEAR(bass + treble, 0.18, 0.0011);
    EXPECT_EQ(m->treble_dphase, m->rpm2dphase(36));
    EXPECT_EQ(m->bass_dphase, m->rpm2dphase(30));
}

// Speed -inf or -3e9 once overflowed the mode arithmetic (undefined
// behaviour, which stops a sanitizer build).
TEST(RotarySpeakerModule, ASpeedModeOutsideItsRangeIsHeldToIt) {
    const struct {
        float value;
        int mode;
    } cases[] = {
        {-std::numeric_limits<float>::infinity(), 0}, {-3e9f, 0}, {-1, 0}, {0.4f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 5},  {7, 5},     {3e9f, 5},
        {std::numeric_limits<float>::infinity(), 5},  {2.4f, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        auto m = makeModuleInMode(c.value);
        EXPECT_EQ(m->vibrato_mode, c.mode);
        // Of the modes in the table, 0 aims at rest and 2 at fast, while Manual (5) leaves the
        // target at 0. NaN ends in Manual, not in Off.
        EXPECT_EQ(m->target_speed, c.mode == 0 ? -1.f : c.mode == 2 ? 1.f : 0.f);
        EXPECT_TRUE(allFinite(renderModule(*m, stereoNoise(960), 480)));
    }
}

TEST(RotarySpeakerModule, MicDistanceZeroMixesTheOutputsToMono) {
    const Stereo in = stereoNoise(4800);
    auto apart = makeModuleInMode(2);
    apart->values[rotary_type::par_micdistance] = 1;
    auto together = makeModuleInMode(2);
    together->values[rotary_type::par_micdistance] = 0;
    const Stereo a = renderModule(*apart, in, 256);
    const Stereo t = renderModule(*together, in, 256);
    double difference = 0;
    for (std::size_t i = 0; i < in.left.size(); ++i) {
        ASSERT_NEAR(t.left[i], t.right[i], 1e-6f) << i;
        // At distance 0 each output is the mean of the two outputs at distance 1. The modules get
        // the same input and start alike, so they can be compared sample by sample.
        ASSERT_NEAR(t.left[i], (a.left[i] + a.right[i]) / 2, 1e-5f) << i;
        difference += std::fabs(a.left[i] - a.right[i]);
    }
    // Guards against an empty success: if the channels at distance 1 were equal as well, the
    // checks above would hold without any mixing.
    EXPECT_GT(difference / static_cast<double>(in.left.size()), 0.01);
}

TEST(RotarySpeakerModule, BypassedTheInputPassesAndTheRotorsHold) {
    auto m = makeModuleInMode(2);
    renderModule(*m, stereoNoise(1000));
    m->values[rotary_type::par_bypass] = 1;
    const Stereo in = stereoNoise(4800);
    const Stereo out = renderModule(*m, in, 256, false);
    for (std::size_t i = 1024; i < in.left.size(); ++i) {
        ASSERT_EQ(out.left[i], in.left[i]) << i;
        ASSERT_EQ(out.right[i], in.right[i]) << i;
    }
    // Read only after 4800 bypassed samples, when the switch has settled. In the next 4800, 0.1 s,
    // a bass rotor at 342 rpm would make over half a turn, so an unchanged meter means it stands
    // still.
    const float low = m->values[rotary_type::par_meter_l];
    renderModule(*m, stereoNoise(4800), 256);
    EXPECT_EQ(m->values[rotary_type::par_meter_l], low);
}

}  // namespace
