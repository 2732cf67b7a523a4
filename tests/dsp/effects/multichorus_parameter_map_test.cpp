/*
 * Checks how settings in 0..1, given by index, become parameter values in the chorus module and
 * reach the sound. A module takes its sample rate, is activated and then receives settings through
 * setParameter. The tests read the result through the params pointers, or render noise and compare
 * it with that of a second module. Those comparisons are exact, so both modules must go through
 * the same input in the same block sizes.
 */
#include "dsp/effects/multichorus_audio_module.h"
#include "dsp/effects/multichorus_parameter_map.h"
#include "tests/dsp/signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <vector>

namespace {

using effects::multichorus_audio_module;
using effects::multichorus_parameter_map;
using M = multichorus_audio_module;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::unique_ptr<M> makeMappedModule(unsigned int rate = 48000) {
    auto m = std::make_unique<M>();
    m->set_sample_rate(rate);
    m->activate();
    return m;
}

// Both channels of `in` through the module, in place, in calls of 500.
std::vector<float> render(M& m, const std::vector<float>& in) {
    std::vector<float> l = in;
    std::vector<float> r = in;
    const int n = static_cast<int>(in.size());
    for (int at = 0; at < n; at += 500) {
        // The last call takes only what is left, so a length that is not a multiple of 500 stays
        // inside the buffers.
        m.process(l.data() + at, r.data() + at, std::min(500, n - at));
    }
    // The result is the whole left channel followed by the whole right, so one vector comparison
    // covers both.
    l.insert(l.end(), r.begin(), r.end());
    return l;
}

TEST(MultichorusParameterMap, EveryInputParameterHasOneRow) {
    std::set<int> slots;
    for (const auto& row : multichorus_parameter_map) {
        slots.insert(row.slot);
    }
    const std::set<int> inputs{M::par_delay,  M::par_depth,     M::par_rate,   M::par_stereo,
                               M::par_voices, M::par_vphase,    M::par_amount, M::par_dryamount,
                               M::par_freq,   M::par_freq2,     M::par_q,      M::par_overlap,
                               M::par_on,     M::par_level_in, M::par_level_out, M::par_lfo};
    EXPECT_EQ(slots, inputs);
}

TEST(MultichorusParameterMap, NormalisedSettingsLandInsideTheirRanges) {
    // Setting index, normalised value, the parameter's value. Settings
    // outside 0..1 count as the nearer end, NaN as 0.
    struct Case {
        // Position in the map, as setParameter takes it; slot is where the value must arrive in
        // params.
        int index;
        float value;
        int slot;
        float mapped;
    };
    // Two scalings show here. Delay is the setting times its maximum, then held to the floor: 0.5
    // gives 0.5 * 10 = 5, and 0 gives 0.1. Voices run from minimum to maximum: 0.15 gives 1 + 0.15
    // * 7 = 2.05, and 0.5 gives 4.5.
    const Case cases[] = {
        {0, 0.5f, M::par_delay, 5.0f},        {0, 0.f, M::par_delay, 0.1f},  // the floor, not 0
        {0, 2.f, M::par_delay, 10.f},         {0, -1e30f, M::par_delay, 0.1f},
        {1, 0.6f, M::par_depth, 6.0f},        {1, 1e30f, M::par_depth, 10.f},
        {2, 0.1f, M::par_rate, 2.0f},         {2, 0.f, M::par_rate, 0.01f},
        {2, 1e30f, M::par_rate, 20.f},        {3, 0.25f, M::par_stereo, 90.f},
        {3, 7.f, M::par_stereo, 360.f},       {4, 0.f, M::par_voices, 1.f},
        {4, 0.15f, M::par_voices, 2.05f},     {4, 0.5f, M::par_voices, 4.5f},
        {4, 1.f, M::par_voices, 8.f},         {4, -1.f, M::par_voices, 1.f},
        {4, 1e30f, M::par_voices, 8.f},       {4, kNaN, M::par_voices, 1.f},
        {5, 0.5f, M::par_vphase, 180.f},      {6, 0.1f, M::par_freq, 2000.f},
        {6, 0.f, M::par_freq, 10.f},          {6, 1e30f, M::par_freq, 20000.f},
        {7, 0.3f, M::par_freq2, 6000.f},      {8, 0.f, M::par_q, 0.125f},
        {8, 0.5f, M::par_q, 4.f},             {8, 1e30f, M::par_q, 8.f},
        {9, 0.4f, M::par_overlap, 0.4f},      {9, -3.f, M::par_overlap, 0.f},
        {10, 1.f, M::par_lfo, 1.f},           {10, 1e30f, M::par_lfo, 1.f},
        {11, 0.5f, M::par_dryamount, 2.f},    {11, 1e30f, M::par_dryamount, 4.f},
        {12, 0.25f, M::par_amount, 1.f},      {13, 0.f, M::par_on, 0.f},
        {14, 0.7f, M::par_level_in, 0.7f},    {14, 1e30f, M::par_level_in, 1.f},
        {15, 0.3f, M::par_level_out, 0.3f},   {15, -1e30f, M::par_level_out, 0.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " = " << c.value);
        // A new module for each row keeps one setting from hiding a failure of the next.
        auto m = makeMappedModule();
        m->setParameter(c.index, c.value);
        EXPECT_FLOAT_EQ(*m->params[c.slot], c.mapped);
    }
}

TEST(MultichorusParameterMap, IndexesOutsideTheMapChangeNothing) {
    auto m = makeMappedModule();
    auto reference = makeMappedModule();
    // Index 15 is the last in the table above, so 16 is the first one past it, and -1 the first
    // below.
    for (const int index : {-1, 16, 23, 1000}) {
        m->setParameter(index, 0.9f);
    }
    // Goes by param_count rather than by the map's rows, so a stray write to an unmapped slot
    // shows too.
    for (int i = 0; i < M::param_count; ++i) {
        EXPECT_EQ(*m->params[i], *reference->params[i]) << i;
    }
    const std::vector<float> in = zov::test::makeNoise(4000, 9);
    // Equal parameters do not prove equal engines, so the sound is compared as well.
    EXPECT_EQ(render(*m, in), render(*reference, in));
}

TEST(MultichorusParameterMap, BothRoutesGiveTheSameChorus) {
    // A setting applied directly, and the same stored setting applied again
    // by re-activation at the same rate (as a rate change does), must leave
    // the engines alike: a chorus set up afresh either way sounds the same
    // to the bit, and never produces anything but finite samples.
    const float values[] = {-1e30f, -1.f, 0.f, 0.37f, 1.f, 1.5f, 3.f, 1e30f, kNaN};
    const std::vector<float> in = zov::test::makeNoise(24000, 10);
    // The bound is the map's own size, so a row added later is tested without a change here.
    for (int index = 0; index < static_cast<int>(multichorus_parameter_map.size()); ++index) {
        for (const float v : values) {
            SCOPED_TRACE(testing::Message() << index << " = " << v);
            auto direct = makeMappedModule(96000);
            direct->setParameter(index, v);
            auto reactivated = makeMappedModule(96000);
            reactivated->setParameter(index, v);
            reactivated->set_sample_rate(96000);
            reactivated->activate();
            const std::vector<float> out = render(*direct, in);
            // NaN is unequal to itself and would already fail here, but matching infinities would
            // pass, which is why each sample is checked below.
            ASSERT_EQ(out, render(*reactivated, in));
            for (const float s : out) {
                ASSERT_TRUE(std::isfinite(s));
            }
        }
    }
}

}  // namespace
