#include "dsp/simple_flanger.h"
#include "tests/dsp/settled_levels.h"
#include "tests/dsp/signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using flanger_engine = dsp::simple_flanger<float, 2048>;
using zov::test::makeImpulse;
using zov::test::makeNoise;

constexpr int kFlangerRate = 48000;
constexpr double kUnit = 65536.0;  // 16.16 per sample

// An engine at rate sr with the LFO stopped at phase 0, so the tap rests at
// min_delay + mod_depth / 2 + 2 samples; levels settled at wet 1, dry 0.
std::unique_ptr<flanger_engine> makeEngine(float min_delay, float depth, float fb, int sr = kFlangerRate) {
    auto e = std::make_unique<zov::test::settled_levels<flanger_engine>>();
    e->setup(sr);
    e->set_min_delay(min_delay);
    e->set_mod_depth(depth);
    e->set_fb(fb);
    e->set_lfo_active(0);
    e->set_wet(1.f);
    e->set_dry(0.f);
    e->settle_levels();
    return e;
}

// Runs n samples of silence, one sample per call, and returns the tap used
// for each sample.
std::vector<int> tapsOfSingleSamples(flanger_engine& e, int n) {
    std::vector<int> taps;
    float x = 0.f;
    for (int i = 0; i < n; ++i) {
        e.process(&x, &x, 1, true, 1.f, 1.f);
        taps.push_back(e.last_used_tap);
    }
    return taps;
}

TEST(SimpleFlanger, AChangedDelayGlidesLinearlyOverTenTwentyFourSamples) {
    // 1 ms + 2 ms / 2 + 2 samples = 98 samples at 48 kHz; 3 ms moves it to 194.
    auto e = makeEngine(0.001f, 0.002f, 0.f);
    tapsOfSingleSamples(*e, 1100);  // the glide from the line's start after setup
    const std::int64_t from = e->last_used_tap;
    EXPECT_EQ(from, 98 * 65536);
    EXPECT_EQ(e->glide_step, flanger_engine::glide_length);

    e->set_min_delay(0.003f);
    const std::vector<int> taps = tapsOfSingleSamples(*e, 1030);
    const std::int64_t to = 194 * 65536;
    for (int k = 0; k < 1024; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(taps[k], (from * (1024 - k) + to * k) >> 10);
    }
    // Then the steady branch at the new position, for good.
    for (int k = 1024; k < 1030; ++k) {
        EXPECT_EQ(taps[k], to);
    }
    EXPECT_EQ(e->glide_step, flanger_engine::glide_length);
}

TEST(SimpleFlanger, AGlideWithTheLfoRunningNeverJumps) {
    auto e = makeEngine(0.001f, 0.005f, 0.f);
    e->set_rate(5.f);
    e->set_lfo_active(1);
    tapsOfSingleSamples(*e, 2000);
    e->set_min_delay(0.008f);
    e->set_mod_depth(0.002f);
    const std::vector<int> taps = tapsOfSingleSamples(*e, 2000);
    int largest_step = 0;
    for (std::size_t k = 1; k < taps.size(); ++k) {
        largest_step = std::max(largest_step, std::abs(taps[k] - taps[k - 1]));
    }
    // The sweep alone moves by 0.08 samples per sample at most, the glide
    // by less than half a sample more; a jump would be hundreds.
    EXPECT_LT(largest_step / kUnit, 0.6);
    EXPECT_EQ(e->glide_step, flanger_engine::glide_length);
}

TEST(SimpleFlanger, ACallOfNoSamplesChangesNothing) {
    auto e = makeEngine(0.001f, 0.002f, 0.f);
    tapsOfSingleSamples(*e, 1100);
    const int tap = e->last_tap;
    e->set_min_delay(0.003f);
    float x = 1.f;
    e->process(&x, &x, 0, true, 1.f, 1.f);
    EXPECT_EQ(e->last_tap, tap);
    EXPECT_EQ(e->glide_step, flanger_engine::glide_length);
    EXPECT_EQ(x, 1.f);
    e->process(&x, &x, 1, true, 1.f, 1.f);
    EXPECT_EQ(e->glide_step, 1);
}

TEST(SimpleFlanger, FeedbackRecirculatesTheTap) {
    struct Case {
        float fb;
        int echoes;  // echoes checked after the first
    };
    for (const Case c : {Case{0.f, 0}, Case{0.99f, 40}, Case{-0.5f, 10}}) {
        SCOPED_TRACE(c.fb);
        auto e = makeEngine(0.001f, 0.002f, c.fb);
        tapsOfSingleSamples(*e, 1100);
        const int n = 98 * (c.echoes + 2);
        std::vector<float> x = makeImpulse(static_cast<std::size_t>(n));
        e->process(x.data(), x.data(), n, true, 1.f, 1.f);
        // The impulse returns every 98 samples, scaled by fb on each pass.
        for (int i = 0; i < n; ++i) {
            const float expected = i > 0 && i % 98 == 0 ? std::pow(c.fb, static_cast<float>(i / 98 - 1)) : 0.f;
            ASSERT_NEAR(x[static_cast<std::size_t>(i)], expected, 1e-5f) << "sample " << i;
        }
    }
}

TEST(SimpleFlanger, TheSweepSpansItsDelaysAndStaysInsideTheLine) {
    struct Case {
        int rate;
        float min_delay;
        float depth;
        double lowest;   // samples
        double highest;
    };
    const Case cases[] = {
        {48000, 0.0005f, 0.002f, 26, 122},
        {44100, 0.010f, 0.010f, 443, 884},
        {96000, 0.010f, 0.010f, 962, 1922},
        // 10 ms of depth is kept; the minimum delay gives way to the line.
        {192000, 0.010f, 0.010f, 2048 - 1920, 2048},
        {192000, 0.0001f, 0.010f, 21.2, 1941.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        SCOPED_TRACE(c.min_delay);
        auto e = makeEngine(c.min_delay, c.depth, 0.5f, c.rate);
        e->set_rate(20.f);
        e->set_lfo_active(1);
        const std::vector<int> taps = tapsOfSingleSamples(*e, c.rate / 20 + 2048);
        const auto [lo, hi] = std::minmax_element(taps.begin() + 2048, taps.end());
        EXPECT_NEAR(*lo / kUnit, c.lowest, 0.05);
        EXPECT_NEAR(*hi / kUnit, c.highest, 0.05);
        EXPECT_LT(*hi, 2048 * 65536);
    }
}

TEST(SimpleFlanger, OutputDoesNotDependOnHowCallsSplitTheBlock) {
    const std::vector<float> input = makeNoise(5000);
    std::vector<float> whole;
    for (const int slice : {5000, 1, 7, 64, 1023}) {
        SCOPED_TRACE(slice);
        auto e = makeEngine(0.0005f, 0.004f, 0.8f);
        e->set_rate(2.f);
        e->set_lfo_active(1);
        e->set_dry(1.f);
        std::vector<float> out(input.size());
        const auto run = [&](int from, int to) {
            for (int at = from; at < to; at += slice) {
                e->process(out.data() + at, input.data() + at, std::min(slice, to - at), true, 1.f, 1.f);
            }
        };
        run(0, 2500);
        e->set_min_delay(0.002f);  // a glide and a level ramp in the middle
        e->set_wet(0.25f);
        run(2500, 5000);
        if (whole.empty()) {
            whole = out;
        } else {
            EXPECT_EQ(out, whole);
        }
    }
}

TEST(SimpleFlanger, SilenceAfterSoundDecaysToExactZeros) {
    auto e = makeEngine(0.001f, 0.002f, 0.99f);
    e->set_lfo_active(1);
    e->set_rate(0.5f);
    std::vector<float> x = makeNoise(4800);
    e->process(x.data(), x.data(), 4800, true, 1.f, 1.f);
    bool subnormal = false;
    std::vector<float> silence(4800);
    for (int block = 0; block < 100; ++block) {
        std::fill(silence.begin(), silence.end(), 0.f);
        e->process(silence.data(), silence.data(), 4800, true, 1.f, 1.f);
        for (float s : silence) {
            subnormal = subnormal || std::fpclassify(s) == FP_SUBNORMAL;
        }
    }
    EXPECT_FALSE(subnormal);
    EXPECT_TRUE(std::all_of(silence.begin(), silence.end(), [](float s) { return s == 0.f; }));
    for (int i = 0; i < 2048; ++i) {
        ASSERT_EQ(e->delay.ring()[i], 0.f) << i;
    }
}

}  // namespace
