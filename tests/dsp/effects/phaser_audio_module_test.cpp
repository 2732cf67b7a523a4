/*
 * Checks the phaser module from its description down to its two engines, left and right. The first
 * tests compare metadata, parameter table and starting state with fixed values. The later ones
 * write into values and call params_changed, which carries the settings to both engines; until
 * that call the engines are not expected to follow. The last test also renders noise, because the
 * sweep moves only as audio is processed.
 */
#include "dsp/effects/phaser_audio_module.h"
#include "tests/dsp/effects/module_render.h"
#include "tests/dsp/effects/param_record.h"
#include "tests/dsp/signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using effects::phaser_audio_module;
using zov::test::makePreparedModule;

TEST(PhaserModule, Metadata) {
    const phaser_audio_module m;
    // The fields go in by position, and midi is left out, so it stays false. The count 21 is the
    // 12 controls, 8 meter and clip records and 1 LFO switch of the table below.
    zov::test::expectStereoEffect(m, {"phaser", "phaser", "Phaser", 21, 33924, "Phaser", "ModulatorPlugin"});
    EXPECT_EQ(m.get_line_graph_iface(), nullptr);
    EXPECT_EQ(m.get_phase_graph_iface(), nullptr);
    EXPECT_STREQ(m.get_plugin_info().name, "Zov Phaser");
}

TEST(PhaserModule, ParameterTableEndsWithAnEmptyRecord) {
    // Order matters, since rows are compared by index: the meters take 12 to 19, which puts the
    // LFO switch at 20.
    const auto table = zov::test::joinRecords(
        std::to_array<zov::test::ParamRecord>({
            {"base_freq", "Center Freq", 1000, 20, 20000, 0, 0x3100120},
            {"mod_depth", "Mod depth", 4000, 0, 10800, 0, 0x6000110},
            {"mod_rate", "Mod rate", 0.1f, 0.01f, 20, 0, 0x3000120},
            {"feedback", "Feedback", 0.5f, -0.99f, 0.99f, 0, 0x2000140},
            {"stages", "# Stages", 6, 1, 12, 12, 0x111},
            {"stereo", "Stereo phase", 180, 0, 360, 9, 0x9000110},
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
    const phaser_audio_module m;
    zov::test::expectTable(m, table);
    for (const effects::param_props_entry& p : phaser_audio_module::param_props) {
        EXPECT_EQ(p.choices, nullptr);
    }
    // Index 21 is one past the last parameter, so the array holds one record more than
    // get_param_count reports.
    const effects::param_props_entry& end = phaser_audio_module::param_props[21];
    EXPECT_EQ(end.short_name, nullptr);
    EXPECT_EQ(end.name, nullptr);
    EXPECT_EQ(end.flags, 0u);
}

TEST(PhaserModule, StartsWithTheTableDefaultsAndBoundPointers) {
    // Neither set_sample_rate nor activate is called, so everything below is what construction
    // alone leaves behind.
    const phaser_audio_module m;
    const float expected[21] = {1000, 4000, 0.1f, 0.5f, 6, 180, 0, 0.5f, 1, 1, 1,
                                1,    0,    0,    0,    0, 0,   0, 0,    0, 1};
    for (int i = 0; i < 21; ++i) {
        EXPECT_EQ(m.values[i], expected[i]) << i;
        // Each pointer leads to the module's own values, which is why the other tests can set a
        // parameter by writing there.
        EXPECT_EQ(m.params[i], &m.values[i]) << i;
    }
    EXPECT_TRUE(m.active);
    EXPECT_EQ(m.srate, 48000u);
    EXPECT_EQ(m.left.get_sample_rate(), 48000);
    EXPECT_EQ(m.left.get_lfo_active(), 1);
    // The filter stages' memory belongs to the module, with row 0 for the left engine and row 1
    // for the right.
    EXPECT_EQ(m.left.x1, m.stage_x1[0]);
    EXPECT_EQ(m.right.y1, m.stage_y1[1]);
}

TEST(PhaserModule, ParametersReachBothEngines) {
    auto m = makePreparedModule<phaser_audio_module>();
    m->values[phaser_audio_module::par_freq] = 800;
    m->values[phaser_audio_module::par_depth] = 2400;
    m->values[phaser_audio_module::par_fb] = -0.25f;
    m->params_changed();
    for (const auto* e : {&m->left, &m->right}) {
        EXPECT_EQ(e->base_frq, 800.f);
        EXPECT_EQ(e->mod_depth, 2400.f);
        EXPECT_EQ(e->fb, -0.25f);
        EXPECT_EQ(e->stages, 6);
        // The phase step is a fraction of a cycle of 2^32, cut to a whole number: 0.1 / 48000 *
        // 4294967296 is about 8947.85, giving 8947.
        EXPECT_EQ(e->get_dphase().get(), 8947u);  // 0.1 Hz at 48 kHz
        // The wet and dry amounts go through smoothers, so the target is compared rather than the
        // current output.
        EXPECT_EQ(e->get_wet_smoother().target, 0.5f);
        EXPECT_EQ(e->get_dry_smoother().target, 1.f);
    }
    // Feedback beyond its range is applied at the range's end.
    m->values[phaser_audio_module::par_fb] = 3;
    m->params_changed();
    EXPECT_EQ(m->left.fb, 0.99f);
}

TEST(PhaserModule, TheStageCountIsTheWholePartOfItsValue) {
    struct Case {
        float value;
        int stages;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Held to 1..12 first, NaN to the default 6.
    for (const Case c : {Case{6.9f, 6}, Case{1, 1}, Case{12.99f, 12}, Case{40, 12}, Case{0.5f, 1},
                         Case{-4, 1}, Case{nan, 6}}) {
        SCOPED_TRACE(c.value);
        auto m = makePreparedModule<phaser_audio_module>();
        m->values[phaser_audio_module::par_stages] = c.value;
        m->params_changed();
        EXPECT_EQ(m->left.stages, c.stages);
        EXPECT_EQ(m->right.stages, c.stages);
    }
}

TEST(PhaserModule, LfoSwitchOffFreezesBothSweeps) {
    auto m = makePreparedModule<phaser_audio_module>();
    // At 5 Hz and 48 kHz the 1000 samples cover about a tenth of a cycle, so the sweep has clearly
    // left its start before it is stopped.
    m->values[phaser_audio_module::par_rate] = 5;
    m->params_changed();
    const zov::test::Stereo noise = zov::test::stereoNoise(1000);
    zov::test::renderModule(*m, noise);
    m->values[phaser_audio_module::par_lfo] = 0;
    m->params_changed();
    zov::test::renderModule(*m, noise, 100);  // a control step settles the last move
    const float left = m->left.allpass.a0;
    const float right = m->right.allpass.a0;
    EXPECT_NE(left, right);  // half a cycle apart
    zov::test::renderModule(*m, noise, 100);
    // Exact equality is meant: with the phase standing still, another stretch of audio must leave
    // the coefficient unchanged to the bit.
    EXPECT_EQ(m->left.allpass.a0, left);
    EXPECT_EQ(m->right.allpass.a0, right);
}

}  // namespace
