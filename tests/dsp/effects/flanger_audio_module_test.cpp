/*
 * Pins down the flanger module from its table to its sound: the published metadata and parameter
 * records, the values it starts with, how params_changed converts and holds them for the left and
 * right engines, and that its dry path passes the input unchanged. Values are set directly in the
 * module's own array and take effect through params_changed.
 */
#include "dsp/effects/flanger_audio_module.h"
#include "tests/dsp/effects/module_render.h"
#include "tests/dsp/effects/param_record.h"

#include <gtest/gtest.h>

namespace {

using effects::flanger_audio_module;
using zov::test::makePreparedModule;

TEST(FlangerModule, Metadata) {
    const flanger_audio_module m;
    zov::test::expectStereoEffect(m, {"flanger", "flanger", "Flanger", 20, 33917, "Flanger", "ModulatorPlugin"});
    EXPECT_EQ(m.get_line_graph_iface(), nullptr);
}

TEST(FlangerModule, ParameterTable) {
    const auto table = zov::test::joinRecords(
        std::to_array<zov::test::ParamRecord>({
            {"min_delay", "Min delay", 0.5f, 0.1f, 10, 0, 0x5100120},
            {"mod_depth", "Mod depth", 2, 0.1f, 10, 0, 0x5000120},
            {"mod_rate", "Mod rate", 0.1f, 0.01f, 20, 0, 0x3000120},
            {"feedback", "Feedback", 0.8f, -0.99f, 0.99f, 0, 0x2000140},
            {"stereo", "Stereo phase", 90, 0, 360, 9, 0x9000110},
            {"reset", "Reset", 0, 0, 1, 2, 0x602},
            {"amount", "Amount", 0.5f, 0, 4, 0, 0x2010130},
            {"dry", "Dry Amount", 1, 0, 4, 0, 0x2010130},
            {"on", "Active", 1, 0, 1, 0, 0x302},
            {"level_in", "Input Gain", 1, 0.015625f, 64, 0, 0x1010130},
            {"level_out", "Output Gain", 1, 0.015625f, 64, 0, 0x1010130},
        }),
        zov::test::stereoMeterRecords,
        std::to_array<zov::test::ParamRecord>({
            {"lfo", "LFO", 1, 0, 1, 0, 0x302},
        }));
    // The joined table has 20 entries: 11 controls, 8 meter records and the LFO switch, in the
    // order of the values in the next test.
    const flanger_audio_module m;
    zov::test::expectTable(m, table);
    for (const effects::param_props_entry& p : flanger_audio_module::param_props) {
        EXPECT_EQ(p.choices, nullptr);
    }
}

TEST(FlangerModule, StartsWithTheTableDefaultsAndBoundPointers) {
    const flanger_audio_module m;
    const float expected[20] = {0.5f, 2, 0.1f, 0.8f, 90, 0, 0.5f, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(m.values[i], expected[i]) << i;
        // Each parameter pointer refers to the module's own storage, so writing to values is
        // enough in the tests below.
        EXPECT_EQ(m.params[i], &m.values[i]) << i;
    }
    EXPECT_TRUE(m.active);
    EXPECT_EQ(m.srate, 48000u);
    EXPECT_EQ(m.left.get_sample_rate(), 48000);
}

TEST(FlangerModule, ParametersReachBothEngines) {
    auto m = makePreparedModule<flanger_audio_module>();
    // 0.9 is cut to 0, so the LFO counts as off.
    m->values[flanger_audio_module::par_lfo] = 0.9f;  // the integer part counts
    m->params_changed();
    for (const auto* e : {&m->left, &m->right}) {
        // The phase step is a fraction of 2^32 per sample: 0.1 / 48000 * 2^32 = 8947.8, cut to
        // 8947.
        EXPECT_EQ(e->get_dphase().get(), 8947u);         // 0.1 Hz at 48 kHz
        // 0.5 ms is 24 samples, times 65536 gives 1572864. Likewise the depth of 2 ms is 96
        // samples, times 32 gives 3072.
        EXPECT_EQ(e->get_min_delay_samples(), 1572864);  // 0.5 ms, 16.16
        EXPECT_EQ(e->get_mod_depth_samples(), 3072);     // 2 ms, 1/32 samples
        EXPECT_EQ(e->fb, 0.8f);
        EXPECT_EQ(e->get_lfo_active(), 0);
        // Only the target is checked, as the smoothers ramp towards it.
        EXPECT_EQ(e->get_wet_smoother().target, 0.5f);
        EXPECT_EQ(e->get_dry_smoother().target, 1.f);
    }
    // Delays and feedback beyond their ranges are held at the range's ends.
    m->values[flanger_audio_module::par_delay] = 50;
    m->values[flanger_audio_module::par_depth] = -3;
    m->values[flanger_audio_module::par_fb] = -2;
    m->params_changed();
    // The parameter is in milliseconds and the engine keeps seconds: 50 is held to 10 ms, which is
    // 0.01.
    EXPECT_EQ(m->left.get_min_delay(), 0.01f);
    EXPECT_EQ(m->left.get_mod_depth(), static_cast<float>(0.1f / 1000.0));
    EXPECT_EQ(m->right.fb, -0.99f);
    // The held value is also written back, so later readers see 10 and not 50.
    EXPECT_EQ(m->values[flanger_audio_module::par_delay], 10.f);
}

TEST(FlangerModule, TheDryPathDoesNotDipWhenTheFirstGlideEnds) {
    // Activation starts a glide to the sweep at the plain levels; the
    // smoothers, which ramp from 0, keep time with it.
    auto m = makePreparedModule<flanger_audio_module>();
    // With the effect off, only the dry signal should be heard, so any change in the output comes
    // from the dry gain.
    m->values[flanger_audio_module::par_on] = 0;
    m->params_changed();
    // A constant input turns any dip in gain into a visible step, and different values per side
    // would reveal swapped channels.
    const zov::test::Stereo in = zov::test::stereoConstant(3000, 0.25f, -0.5f);
    const zov::test::Stereo out = zov::test::renderModule(*m, in, 128);
    // Exact equality from the first sample on: the dry gain must be 1 during the ramp as well as
    // after it.
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);
}

}  // namespace
