// What the flanger and the phaser modules share: one LFO engine per channel
// at a stereo phase distance, a Reset button that springs back, the Active
// switch, and the real-time behaviour every module owes its host.
#include "dsp/effects/flanger_audio_module.h"
#include "dsp/effects/phaser_audio_module.h"
#include "tests/dsp/effects/module_render.h"
#include "tests/dsp/signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using zov::test::makeNoise;
using zov::test::makePreparedModule;
using zov::test::renderModule;
using zov::test::allFinite;
using zov::test::Stereo;
using zov::test::stereoConstant;
using zov::test::stereoNoise;

// The fixture holds no state. Each test body builds its own modules, so LFO phases and feedback
// tails cannot carry over from one test or module type to the next.
template <class Module>
class LfoPairModule : public ::testing::Test {};

using Modules = ::testing::Types<effects::flanger_audio_module, effects::phaser_audio_module>;
TYPED_TEST_SUITE(LfoPairModule, Modules);

// A stereo phase in degrees as the raw distance of the right LFO phase.
std::uint32_t rawDistance(float degrees, float per_degree) {
    // A full cycle is 4096 * 1048576 = 2^32 raw units, so 45 degrees gives 0.125 * 4096 = 512,
    // then 512 * 2^20 = 2^29. The first products are taken in float and only the last in double,
    // and the fraction is cut off; the tests compare raw phases exactly, so this rounding matters.
    // The angle must stay below one full cycle, because 2^32 does not fit the result.
    return static_cast<std::uint32_t>(static_cast<double>(degrees * per_degree * 4096) * 1048576);
}

template <class Module>
std::uint32_t distance(const Module& m) {
    // Unsigned subtraction wraps modulo 2^32, so the distance stays right when the right phase has
    // passed zero and the left one has not.
    return m.right.phase.get() - m.left.phase.get();
}

TYPED_TEST(LfoPairModule, ActivationPutsTheRightLfoAtTheStereoPhase) {
    auto m = makePreparedModule<TypeParam>();
    const float stereo = TypeParam::param_props[TypeParam::par_stereo].default_value;
    // The left LFO is the reference and starts at zero; the stereo phase appears only as the right
    // one's lead.
    EXPECT_EQ(m->left.phase.get(), 0u);
    EXPECT_EQ(distance(*m), rawDistance(stereo, 1.f / 360));
    EXPECT_EQ(m->values[TypeParam::par_lfo], 1.f);
    EXPECT_EQ(m->left.get_lfo_active(), 1);
}

TYPED_TEST(LfoPairModule, ResetRestartsBothLfosOnceAndSpringsBack) {
    auto m = makePreparedModule<TypeParam>();
    m->values[TypeParam::par_stereo] = 45;
    m->params_changed();
    // Run the LFOs away from their start, or the zero phase expected after the reset would prove
    // nothing.
    renderModule(*m, stereoNoise(5000));
    ASSERT_NE(m->left.phase.get(), 0u);

    m->values[TypeParam::par_reset] = 1;
    m->params_changed();
    EXPECT_EQ(m->left.phase.get(), 0u);
    EXPECT_EQ(m->right.phase.get(), 1u << 29);  // 45 degrees ahead
    // params_changed does the restart and leaves the flag up; params_reset then clears both the
    // parameter and the flag. The order of the two calls matters.
    EXPECT_TRUE(m->reset_pending);
    m->params_reset();
    EXPECT_EQ(m->values[TypeParam::par_reset], 0.f);
    EXPECT_FALSE(m->reset_pending);

    // Released, the next params_changed leaves the LFOs running.
    renderModule(*m, stereoNoise(700));
    // No audio is rendered between this reading and the comparison below, so only a second restart
    // could change the phase.
    const std::uint32_t left = m->left.phase.get();
    m->params_changed();
    m->params_reset();
    EXPECT_EQ(m->left.phase.get(), left);
    EXPECT_EQ(m->values[TypeParam::par_reset], 0.f);
}

TYPED_TEST(LfoPairModule, OnlyAChangedStereoPhaseMovesTheRightLfo) {
    auto m = makePreparedModule<TypeParam>();
    m->values[TypeParam::par_rate] = 3.f;
    m->params_changed();
    renderModule(*m, stereoNoise(3000));
    const std::uint32_t right = m->right.phase.get();
    const std::uint32_t left = m->left.phase.get();

    // 0.03 degree is below the 0.0001-cycle threshold.
    m->values[TypeParam::par_stereo] += 0.03f;
    m->params_changed();
    // Phases advance only while rendering, so exact equality shows that params_changed itself left
    // them alone.
    EXPECT_EQ(m->right.phase.get(), right);
    EXPECT_EQ(m->left.phase.get(), left);

    m->values[TypeParam::par_stereo] = 270;
    m->params_changed();
    EXPECT_EQ(m->left.phase.get(), left);
    // 270 degrees is 0.75 of a cycle: 0.75 * 2^32 = 3 * 2^30. The right LFO is placed relative to
    // where the left one stands now, not relative to zero.
    EXPECT_EQ(distance(*m), 3u << 30);
}

TYPED_TEST(LfoPairModule, OutputDoesNotDependOnHowCallsSplitTheBlock) {
    const Stereo in = stereoNoise(6000);
    Stereo whole;
    // Each half is rendered by itself, so a slice of 6000 means one call of 3000 frames. A slice
    // of 7 gives 428 full calls and a last one of 4.
    struct Case {
        int slice;
        bool in_place;
    };
    for (const Case c : {Case{6000, true}, Case{6000, false}, Case{1, true}, Case{7, false},
                         Case{256, true}, Case{1000, true}}) {
        SCOPED_TRACE(c.slice);
        auto m = makePreparedModule<TypeParam>();
        m->values[TypeParam::par_rate] = 4.f;
        m->params_changed();
        // Cutting at frame 3000 in all cases puts the parameter change on the same sample,
        // whatever the slice.
        Stereo first{{in.left.begin(), in.left.begin() + 3000}, {in.right.begin(), in.right.begin() + 3000}};
        Stereo second{{in.left.begin() + 3000, in.left.end()}, {in.right.begin() + 3000, in.right.end()}};
        Stereo out = renderModule(*m, first, c.slice, c.in_place);
        // A change in the middle: new delays or frequencies, levels and feedback.
        m->values[0] *= 2;
        m->values[TypeParam::par_amount] = 1.5f;
        m->values[TypeParam::par_fb] = -0.6f;
        m->params_changed();
        const Stereo rest = renderModule(*m, second, c.slice, c.in_place);
        out.left.insert(out.left.end(), rest.left.begin(), rest.left.end());
        out.right.insert(out.right.end(), rest.right.begin(), rest.right.end());
        // The first case becomes the reference for the others. It must differ from the input, or a
        // module that passes sound through untouched would satisfy the comparisons.
        if (whole.left.empty()) {
            whole = out;
            EXPECT_NE(whole.left, in.left);
        } else {
            // Equality is exact, with no tolerance: ramps and LFO steps must count samples, not
            // calls.
            EXPECT_EQ(out.left, whole.left);
            EXPECT_EQ(out.right, whole.right);
        }
    }
}

TYPED_TEST(LfoPairModule, ActiveOffLeavesTheDryPath) {
    auto m = makePreparedModule<TypeParam>();
    m->values[TypeParam::par_on] = 0;
    m->values[TypeParam::par_dryamount] = 0.7f;
    m->values[TypeParam::par_level_in] = 2.f;
    m->values[TypeParam::par_level_out] = 0.5f;
    m->params_changed();
    const Stereo in = stereoNoise(2000);
    const Stereo out = renderModule(*m, in, 300);
    // After the 64-sample level ramp.
    for (std::size_t i = 64; i < in.left.size(); ++i) {
        // The gains 2 and 0.5 are powers of two and round nothing here, so 0.7 is the only inexact
        // factor and exact comparison holds.
        ASSERT_EQ(out.left[i], in.left[i] * 2.f * 0.7f * 0.5f) << i;
        ASSERT_EQ(out.right[i], in.right[i] * 2.f * 0.7f * 0.5f) << i;
    }
}

TYPED_TEST(LfoPairModule, SilenceAfterSoundDecaysToExactZeros) {
    auto m = makePreparedModule<TypeParam>();
    m->values[TypeParam::par_fb] = 0.95f;
    m->params_changed();
    renderModule(*m, stereoNoise(4800));
    // Gathered over the whole decay and checked once at the end, so a failure gives one message
    // instead of one per sample.
    bool subnormal = false;
    Stereo out;
    // 100 blocks of 4800 frames are ten seconds at 48 kHz, time for feedback of 0.95 to die away.
    // Only the last block has to be all zeros, while subnormals are looked for in each one.
    for (int block = 0; block < 100; ++block) {
        out = renderModule(*m, stereoConstant(4800), 256);
        for (const auto* channel : {&out.left, &out.right}) {
            for (float s : *channel) {
                subnormal = subnormal || std::fpclassify(s) == FP_SUBNORMAL;
            }
        }
    }
    EXPECT_FALSE(subnormal);
    EXPECT_TRUE(std::all_of(out.left.begin(), out.left.end(), [](float s) { return s == 0.f; }));
    EXPECT_TRUE(std::all_of(out.right.begin(), out.right.end(), [](float s) { return s == 0.f; }));
}

TYPED_TEST(LfoPairModule, AnyInputValueGivesFiniteOutput) {
    // Every input at either end of its range; those that are not levels also
    // far beyond it, infinite and NaN. Feedback at its limit throughout.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int index = 0; index < TypeParam::param_count; ++index) {
        const effects::param_props_entry& p = TypeParam::param_props[index];
        if ((p.flags & 0x80000) != 0) {
            continue;  // the module's own outputs
        }
        std::vector<float> tried{p.min, p.max};
        if ((p.flags & 0x10000) == 0) {
            // Adding 1000 after scaling keeps the upper value out of range even where the maximum
            // is 0; a range of 0 to 1 is tried at -1000 and 2000.
            tried.insert(tried.end(), {p.min - 1000, p.max * 1000 + 1000, -inf, inf, nan});
        }
        for (const float v : tried) {
            SCOPED_TRACE(::testing::Message() << p.short_name << " = " << v);
            for (const unsigned int rate : {44100u, 192000u}) {
                // A new module for each value and rate, so a NaN caught in one feedback path
                // cannot fail the next case.
                auto m = makePreparedModule<TypeParam>(rate);
                // High feedback makes a bad value build up within the 3000 frames instead of
                // fading. When feedback is itself the setting under test, it takes the tried
                // value.
                m->values[TypeParam::par_fb] = index == TypeParam::par_fb ? v : 0.99f;
                m->values[index] = v;
                m->params_changed();
                // Follows params_changed as in the reset test, so that trying the Reset parameter
                // also covers its release.
                m->params_reset();
                EXPECT_TRUE(allFinite(renderModule(*m, stereoNoise(3000), 512)));
            }
        }
    }
}

}  // namespace
