// What the rotary speaker, the pulsator and the ring modulator share: they
// mix their two channels, ramp a bypass, and owe their host the same
// real-time behaviour.
#include "dsp/effects/pulsator_audio_module.h"
#include "dsp/effects/ringmodulator_audio_module.h"
#include "dsp/effects/rotary_speaker_audio_module.h"
#include "tests/dsp/effects/module_render.h"
#include "tests/dsp/signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using zov::test::makeNoise;
using zov::test::makePreparedModule;
using zov::test::renderModule;
using zov::test::allFinite;
using zov::test::Stereo;
using zov::test::stereoConstant;
using zov::test::stereoNoise;

template <class Module>
class MixingModule : public ::testing::Test {};

using MixingModules = ::testing::Types<effects::rotary_speaker_audio_module, effects::pulsator_audio_module,
                                 effects::ringmodulator_audio_module>;
TYPED_TEST_SUITE(MixingModule, MixingModules);

// Settings under which a module's output depends on the samples alone, not
// on how calls cut them: the rotary speaker ramps its rotors once per call,
// so its rotors run at the speed they already have (Tremolo); the ring
// modulator sweeps everything it can.
template <class Module>
void steadySettings(Module& m) {
    if constexpr (std::is_same_v<Module, effects::rotary_speaker_audio_module>) {
        m.values[Module::par_speed] = 2;
    } else if constexpr (std::is_same_v<Module, effects::ringmodulator_audio_module>) {
        for (const int i : {Module::par_lfo1_mod_freq_active, Module::par_lfo1_mod_detune_active,
                            Module::par_lfo2_lfo1_freq_active, Module::par_lfo2_mod_amount_active}) {
            m.values[i] = 1;
        }
        m.values[Module::par_lfo1_freq] = 7;
    } else {
        m.values[Module::par_mode] = 1;
        m.values[Module::par_hz] = 9;
    }
    m.params_changed();
}

TYPED_TEST(MixingModule, EveryInputAtEitherEndOfItsRangeGivesFiniteOutput) {
    for (int index = 0; index < TypeParam::param_count; ++index) {
        const effects::param_props_entry& p = TypeParam::param_props[index];
        if ((p.flags & 0x80000) != 0) {
            continue;  // the module's own outputs
        }
        for (const float v : {p.min, p.max}) {
            for (const unsigned int rate : {22050u, 44100u, 192000u}) {
                SCOPED_TRACE(::testing::Message() << p.short_name << " = " << v << " at " << rate);
                auto m = makePreparedModule<TypeParam>(rate);
                m->values[index] = v;
                m->params_changed();
                m->params_reset();
                EXPECT_TRUE(allFinite(renderModule(*m, stereoNoise(8192), 512)));
            }
        }
    }
}

TYPED_TEST(MixingModule, OutputDoesNotDependOnHowCallsSplitTheBlock) {
    const Stereo in = stereoNoise(6000);
    Stereo whole;
    struct Case {
        int slice;
        bool in_place;
    };
    for (const Case c : {Case{6000, true}, Case{6000, false}, Case{1, true}, Case{7, false},
                         Case{256, true}, Case{1000, false}}) {
        SCOPED_TRACE(c.slice);
        auto m = makePreparedModule<TypeParam>();
        steadySettings(*m);
        const Stereo out = renderModule(*m, in, c.slice, c.in_place);
        if (whole.left.empty()) {
            whole = out;
            EXPECT_NE(whole.left, in.left);
        } else {
            EXPECT_EQ(out.left, whole.left);
            EXPECT_EQ(out.right, whole.right);
        }
    }
}

TYPED_TEST(MixingModule, SilenceAfterSoundIsSilence) {
    auto m = makePreparedModule<TypeParam>();
    steadySettings(*m);
    renderModule(*m, stereoNoise(4800));
    Stereo out;
    for (int block = 0; block < 10; ++block) {
        out = renderModule(*m, stereoConstant(4800), 256);
    }
    EXPECT_TRUE(std::all_of(out.left.begin(), out.left.end(), [](float s) { return s == 0.f; }));
    EXPECT_TRUE(std::all_of(out.right.begin(), out.right.end(), [](float s) { return s == 0.f; }));
}

// Renders `in` in calls of 256 frames, in place or into separate buffers,
// with the bypass switch set per call by bypassed(call).
template <class Module, class Bypassed>
Stereo renderSwitching(Module& m, const Stereo& in, bool in_place, Bypassed bypassed) {
    constexpr std::size_t call = 256;
    Stereo out;
    for (std::size_t at = 0; at < in.left.size(); at += call) {
        m.values[Module::par_bypass] = bypassed(at / call) ? 1.f : 0.f;
        const Stereo part{{in.left.begin() + at, in.left.begin() + at + call},
                          {in.right.begin() + at, in.right.begin() + at + call}};
        const Stereo done = renderModule(m, part, call, in_place);
        out.left.insert(out.left.end(), done.left.begin(), done.left.end());
        out.right.insert(out.right.end(), done.right.begin(), done.right.end());
    }
    return out;
}

// Hosts run effects in place. The bypass fade then once found no dry signal
// left to fade to, and the output jumped at the end of the ramp.
TYPED_TEST(MixingModule, BypassFadesOverItsRampInPlaceAsIntoSeparateBuffers) {
    for (const bool in_place : {true, false}) {
        SCOPED_TRACE(in_place ? "in place" : "separate buffers");
        auto m = makePreparedModule<TypeParam>();
        m->values[TypeParam::par_level_out] = 0;  // the processed signal is silence
        m->params_changed();
        const Stereo out = renderSwitching(*m, stereoConstant(2048, 0.5f, -0.25f), in_place,
                                           [](std::size_t call) { return call >= 1; });
        for (std::size_t i = 0; i < out.left.size(); ++i) {
            const float ramp = std::clamp((static_cast<float>(i) - 256) / 1024, 0.f, 1.f);
            ASSERT_NEAR(out.left[i], 0.5f * ramp, 1e-6) << i;
            ASSERT_NEAR(out.right[i], -0.25f * ramp, 1e-6) << i;
        }
        EXPECT_EQ(out.left[768], 0.25f);
        EXPECT_EQ(out.left.back(), 0.5f);
    }
}

TYPED_TEST(MixingModule, BypassGivesTheSameSamplesInPlaceAsIntoSeparateBuffers) {
    // On, off again halfway through the ramp, on, and off to the end.
    const auto bypassed = [](std::size_t call) { return (call >= 1 && call < 3) || (call >= 5 && call < 11); };
    const Stereo in = stereoNoise(256 * 16);
    auto separate = makePreparedModule<TypeParam>();
    steadySettings(*separate);
    auto placed = makePreparedModule<TypeParam>();
    steadySettings(*placed);
    const Stereo expected = renderSwitching(*separate, in, false, bypassed);
    const Stereo out = renderSwitching(*placed, in, true, bypassed);
    EXPECT_EQ(out.left, expected.left);
    EXPECT_EQ(out.right, expected.right);
    EXPECT_NE(out.left, in.left);
}

TYPED_TEST(MixingModule, WithoutEveryBufferBoundNothingIsProcessed) {
    auto m = makePreparedModule<TypeParam>();
    std::vector<float> left = makeNoise(64, 1);
    std::vector<float> out(64, 3.f);
    m->ins = {left.data(), nullptr};
    m->outs = {out.data(), nullptr};
    EXPECT_EQ(m->process(0, 64, ~0u, ~0u), 0u);
    EXPECT_EQ(out, std::vector<float>(64, 3.f));
    EXPECT_EQ(m->process_slice(0, 64), 0u);
    EXPECT_EQ(out, std::vector<float>(64, 0.f));  // the frame silences what was not written
}

}  // namespace
