// Whatever value a caller sets, no effect is left broken by it: the module
// frame holds every module's values to the ranges its table declares, and
// the two cores outside the frame hold their settings in their setters.
#include "dsp/effects/flanger_audio_module.h"
#include "dsp/effects/multichorus_audio_module.h"
#include "dsp/effects/phaser_audio_module.h"
#include "dsp/effects/pulsator_audio_module.h"
#include "dsp/effects/ringmodulator_audio_module.h"
#include "dsp/effects/rotary_speaker_audio_module.h"
#include "dsp/lookahead_limiter.h"
#include "dsp/transients.h"
#include "tests/dsp/effects/module_render.h"
#include "tests/dsp/signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

using zov::test::allFinite;
using zov::test::makePreparedModule;
using zov::test::renderModule;
using zov::test::stereoNoise;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

template <class Module>
class HeldValues : public ::testing::Test {};

using Modules = ::testing::Types<effects::multichorus_audio_module, effects::flanger_audio_module,
                                 effects::phaser_audio_module, effects::rotary_speaker_audio_module,
                                 effects::pulsator_audio_module, effects::ringmodulator_audio_module>;
TYPED_TEST_SUITE(HeldValues, Modules);

// Every input value of the module, one at a time, set to something no
// control gives it, reaches the module as the value held to its range (NaN
// as the default, a gain from 0), whether params_changed or process is the
// first to see it. At 384 kHz, where a tone filter of the rotary speaker
// once went NaN for good with Test at 11; the output is finite throughout,
// and still once the table's defaults are back.
TYPED_TEST(HeldValues, NoValueLeavesTheModuleBroken) {
    using Module = TypeParam;
    const float bad[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, 11.f};
    const zov::test::Stereo in = stereoNoise(512);
    for (int index = 0; index < Module::param_count; ++index) {
        const effects::param_props_entry& p = Module::param_props[index];
        if (effects::written_by_module(p)) {
            continue;
        }
        for (const float v : bad) {
            SCOPED_TRACE(::testing::Message() << p.short_name << " = " << v);
            const float low = effects::is_gain(p) ? 0.f : p.min;
            const float expected = std::isnan(v) ? p.default_value : std::min(std::max(v, low), p.max);

            auto applied = makePreparedModule<Module>(384000);
            *applied->params[index] = v;
            applied->params_changed();
            EXPECT_EQ(*applied->params[index], expected);
            EXPECT_TRUE(allFinite(renderModule(*applied, in, 256)));

            auto rendered = makePreparedModule<Module>(384000);
            *rendered->params[index] = v;
            EXPECT_TRUE(allFinite(renderModule(*rendered, in, 256)));
            EXPECT_EQ(*rendered->params[index], expected);

            *applied->params[index] = p.default_value;
            applied->params_changed();
            EXPECT_TRUE(allFinite(renderModule(*applied, in, 256)));
        }
    }
}

// The look-ahead limiter and the transient shaper are no modules of the
// frame; their setters hold what they are given. Each case sets valid
// values, a bad one, valid ones again (and the rate once more), then
// renders: the output is finite again. A NaN release once made the
// limiter's gain NaN until activate(); an attack amount of 1e30 once let the
// shaper's gain overflow to infinity and stay there.
TEST(HeldSettings, NoSettingLeavesTheLimiterOrTheShaperBroken) {
    struct Case {
        const char* what;
        std::function<void(dsp::lookahead_limiter&)> limiter;  // null for a shaper case
        std::function<void(dsp::transients&)> shaper;
    };
    const auto limiterWith = [](float attack, float release, float asc) {
        return [=](dsp::lookahead_limiter& l) { l.set_params(0.25f, attack, release, 1, true, asc, false); };
    };
    const auto shaperWith = [](float at, float aa, float rt, float ra, float st) {
        return [=](dsp::transients& t) { t.set_params(at, aa, rt, ra, st, 20); };
    };
    const Case cases[] = {
        {"limiter release NaN", limiterWith(5, kNaN, 1), {}},
        {"limiter attack NaN", limiterWith(kNaN, 50, 1), {}},
        {"limiter ASC strength NaN", limiterWith(5, 50, kNaN), {}},
        {"limiter release infinite", limiterWith(5, kInf, 1), {}},
        {"shaper attack amount 1e30", {}, shaperWith(10, 1e30f, 100, 0, 0.5f)},
        {"shaper attack amount -1e30", {}, shaperWith(10, -1e30f, 100, 0, 0.5f)},
        {"shaper release amount infinite", {}, shaperWith(10, 0, 100, kInf, 0.5f)},
        {"shaper release time negative", {}, shaperWith(10, 1, -5, 1, 0.5f)},
        {"shaper times NaN", {}, shaperWith(kNaN, 1, kNaN, 1, kNaN)},
    };
    // Bursts at 4 times the limit, so that the limiter works and the
    // shaper sees attacks; at 8 kHz the shaper's gain may rise fastest.
    constexpr unsigned int kRate = 8000;
    std::vector<float> in = zov::test::makeNoise(6000, 17);
    for (std::size_t i = 0; i < in.size(); ++i) {
        in[i] *= (i / 500) % 2 == 0 ? 1.f : 0.f;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> out;
        if (c.limiter) {
            dsp::lookahead_limiter l;
            l.set_params(0.25f, 5, 50, 1, true, 1, false);
            l.set_sample_rate(kRate);
            l.activate();
            c.limiter(l);
            l.reset();
            for (float x : in) {
                float y = -x;
                l.process(x, y, nullptr);
            }
            l.set_params(0.25f, 5, 50, 1, true, 1, false);
            for (float x : in) {
                float y = -x;
                l.process(x, y, nullptr);
                out.push_back(x);
                out.push_back(y);
            }
        } else {
            dsp::transients t;
            t.set_sample_rate(kRate);
            t.set_params(10, 0.5f, 100, 0.5f, 0.5f, 20);
            c.shaper(t);
            // A slow rise: the attack follower lags all the way, so a
            // sharpened attack raises the gain by its largest step every
            // frame.
            for (std::size_t i = 0; i < in.size(); ++i) {
                float x = static_cast<float>(i) / static_cast<float>(in.size());
                t.process(&x, x);
            }
            t.set_params(10, 0.5f, 100, 0.5f, 0.5f, 20);
            t.set_sample_rate(kRate);
            for (float x : in) {
                t.process(&x, x);
                out.push_back(x);
            }
        }
        for (std::size_t i = 0; i < out.size(); ++i) {
            ASSERT_TRUE(std::isfinite(out[i])) << i;
            if (c.limiter) {
                ASSERT_LE(std::fabs(out[i]), 0.25f * 1.0001f) << i;
            }
        }
    }
}

}  // namespace
