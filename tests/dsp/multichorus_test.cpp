#include "dsp/biquad_d2.h"
#include "dsp/effects/multichorus_audio_module.h"
#include "dsp/filter_sum.h"
#include "tests/dsp/settled_levels.h"
#include "tests/dsp/signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using engine = effects::multichorus_audio_module::engine;
using zov::test::makeImpulse;
using zov::test::makeNoise;

constexpr int kChorusRate = 48000;

// An engine set up as the chorus module sets it up with its defaults at 48 kHz.
std::unique_ptr<engine> makeDefaultEngine() {
    auto e = std::make_unique<engine>();
    e->setup(kChorusRate);
    e->set_dry(0.5f);
    e->set_wet(0.5f);
    e->set_rate(0.1f);
    e->set_min_delay(0.005f);
    e->set_mod_depth(0.006f);
    e->set_lfo_active(1);
    e->lfo.set_voices(4);
    e->lfo.set_overlap(0.75f);
    e->lfo.vphase = 64 * (1.f / 360) * static_cast<float>(4096 / 3);
    e->post.f1.set_bp_rbj(100, 0.125, kChorusRate, 1);
    e->post.f2.set_bp_rbj(5000, 0.125, kChorusRate, 1);
    return e;
}

// A post filter that passes the voice sum unchanged: a fresh pair of
// sections would double it, so the second is muted.
void passThroughPost(engine& e) {
    e.post.f1.set_null();
    e.post.f2.set_null();
    e.post.f2.a0 = 0.0;
}

// One voice at a fixed delay: overlap 1, no depth, LFO stopped.
std::unique_ptr<engine> makeSingleTapEngine(float wet, float dry) {
    auto e = std::make_unique<zov::test::settled_levels<engine>>();
    passThroughPost(*e);
    e->setup(kChorusRate);
    e->set_dry(dry);
    e->set_wet(wet);
    e->set_min_delay(0.005f);
    e->set_mod_depth(0.f);
    e->set_lfo_active(0);
    e->lfo.set_voices(1);
    e->lfo.set_overlap(1.f);
    e->settle_levels();
    return e;
}

std::vector<float> render(engine& e, const std::vector<float>& in, bool active = true) {
    std::vector<float> out(in.size());
    e.process(out.data(), in.data(), static_cast<int>(in.size()), active, 1.f, 1.f);
    return out;
}

TEST(Multichorus, SilentUntilTheLevelsAreSet) {
    engine e;
    e.setup(kChorusRate);
    EXPECT_EQ(e.get_wet(), 0.5f);
    EXPECT_EQ(e.get_dry(), 0.5f);
    for (const float y : render(e, makeNoise(2048))) {
        ASSERT_EQ(y, 0.f);
    }
}

TEST(Multichorus, DryOnlyPassesTheInputBitForBit) {
    auto e = makeDefaultEngine();
    e->set_dry(1.f);
    e->set_wet(0.f);
    render(*e, makeNoise(64, 5));  // let the smoothers settle
    const std::vector<float> in = makeNoise(4096, 7);
    EXPECT_EQ(render(*e, in), in);
}

TEST(Multichorus, InactiveKeepsTheWetPathRunning) {
    // Two engines see the same input; one is inactive for the first part.
    // Its output is the dry part alone, and once active both match exactly.
    auto a = makeDefaultEngine();
    auto b = makeDefaultEngine();
    const std::vector<float> first = makeNoise(3000, 1);
    const std::vector<float> second = makeNoise(3000, 2);
    render(*a, first, true);
    std::vector<float> dry_only(first.size());
    b->process(dry_only.data(), first.data(), static_cast<int>(first.size()), false, 1.f, 2.f);
    for (std::size_t i = 64; i < first.size(); ++i) {
        ASSERT_EQ(dry_only[i], (first[i] * 0.5f + 0.f) * 2.f) << i;
    }
    EXPECT_EQ(render(*a, second), render(*b, second));
}

TEST(Multichorus, SingleTapDelaysAnImpulseByMinimumDelayPlusOne) {
    // 5 ms at 48 kHz is 15728639 in 16.16 (just under 240 samples); plus
    // the two samples of the sweep centre the tap reads 240.99998 samples back,
    // so the impulse lands on samples 240 and 241 with weights 1 - f and f.
    auto e = makeSingleTapEngine(1.f, 0.f);
    const std::vector<float> out = render(*e, makeImpulse(600));
    const float frac = 65535.f / 65536.f;
    for (int n = 0; n < 600; ++n) {
        const float expected = n == 240 ? 1.f - frac : (n == 241 ? frac : 0.f);
        ASSERT_EQ(out[n], expected) << n;
    }
}

TEST(Multichorus, ImpulseResponseIsTheDelayedImpulseThroughThePostFilter) {
    auto e = makeSingleTapEngine(0.75f, 0.f);
    e->post.f1.set_bp_rbj(100, 0.125, kChorusRate, 1);
    e->post.f2.set_bp_rbj(5000, 0.125, kChorusRate, 1);
    dsp::filter_sum<dsp::biquad_d2, dsp::biquad_d2> reference;
    reference.f1.copy_coeffs(e->post.f1);
    reference.f2.copy_coeffs(e->post.f2);

    const std::vector<float> out = render(*e, makeImpulse(2000));
    const float frac = 65535.f / 65536.f;
    for (int n = 0; n < 2000; ++n) {
        const float tap = n == 240 ? 1.f - frac : (n == 241 ? frac : 0.f);
        const auto wet = static_cast<float>(reference.process(tap));
        ASSERT_EQ(out[n], 0.f + wet * 0.75f * 1.f) << n;
    }
}

// The age in samples of a single full-overlap voice over one LFO cycle,
// measured by feeding a ramp: the wet output is the ramp's value that many
// samples back.
struct AgeRange {
    double low;
    double high;
};

AgeRange measureAges(int rate, float min_delay, float depth, float lfo_hz) {
    auto e = std::make_unique<engine>();
    passThroughPost(*e);
    e->setup(rate);
    e->set_dry(0.f);
    e->set_wet(1.f);
    e->set_rate(lfo_hz);
    e->set_min_delay(min_delay);
    e->set_mod_depth(depth);
    e->lfo.set_voices(1);
    e->lfo.set_overlap(1.f);
    // The line filled past the oldest tap (25 ms) first.
    const int settle = std::max(8192, rate / 40);
    const int n = settle + static_cast<int>(rate / lfo_hz);
    std::vector<float> ramp(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        ramp[i] = static_cast<float>(i) / 16.f;
    }
    const std::vector<float> out = render(*e, ramp);
    AgeRange r{1e9, -1e9};
    for (int i = settle; i < n; ++i) {
        const double age = (ramp[i] - out[i]) * 16.0;
        r.low = std::min(r.low, age);
        r.high = std::max(r.high, age);
    }
    return r;
}

TEST(Multichorus, DefaultSweepAgesRunFrom241To529Samples) {
    const AgeRange r = measureAges(kChorusRate, 0.005f, 0.006f, 5.f);
    EXPECT_NEAR(r.low, 241.0, 0.02);
    EXPECT_NEAR(r.high, 529.0, 0.02);
    const AgeRange r44 = measureAges(44100, 0.005f, 0.006f, 5.f);
    EXPECT_NEAR(r44.low, 221.55, 0.02);
    EXPECT_NEAR(r44.high, 486.05, 0.02);
}

TEST(Multichorus, SweepCentreAndWidthWithinTheRanges) {
    // Centre min + depth * 1024 + 2 samples (16.16) and mdepth = depth / 4,
    // exactly; the guard that keeps taps inside the line leaves them alone
    // up to 10 ms each at 192 kHz, whatever the voices and overlap.
    struct Case {
        int rate;
        float min_delay;
        float depth;
        unsigned int voices;
        float overlap;
        int mds;
        int mdepth;
    };
    const Case cases[] = {
        {48000, 0.005f, 0.006f, 4, 0.75f, 25296895, 2304},
        {44100, 0.005f, 0.006f, 4, 0.75f, 23251967, 2116},
        {192000, 0.01f, 0.01f, 1, 1.f, 188873725, 15359},
        {192000, 0.01f, 0.01f, 8, 0.f, 188873725, 15359},
        {192000, 0.01f, 0.01f, 7, 0.3f, 188873725, 15359},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.voices << " voices");
        engine e;
        e.setup(c.rate);
        e.set_min_delay(c.min_delay);
        e.set_mod_depth(c.depth);
        e.lfo.set_voices(c.voices);
        e.lfo.set_overlap(c.overlap);
        const engine::sweep s = e.current_sweep();
        EXPECT_EQ(s.mds, c.mds);
        EXPECT_EQ(s.mdepth, c.mdepth);
    }
}

TEST(Multichorus, SweepStaysInsideTheLineWhateverTheSettings) {
    // Within 10 ms each the sweep is untouched up to 192 kHz ...
    const AgeRange top = measureAges(192000, 0.01f, 0.01f, 20.f);
    EXPECT_NEAR(top.low, 1921.0, 0.1);
    EXPECT_NEAR(top.high, 3841.0, 0.1);
    // ... beyond, the depth is kept and the minimum delay gives way.
    const AgeRange beyond = measureAges(48000, 1.f, 0.02f, 20.f);
    EXPECT_LE(beyond.high, 4095.0);
    EXPECT_NEAR(beyond.high - beyond.low, 960.0, 1.0);
    const AgeRange huge = measureAges(48000, 1.f, 1.f, 20.f);
    EXPECT_LE(huge.high, 4095.0);
    EXPECT_GE(huge.low, 1.0);
}

TEST(Multichorus, DelayAndDepthAtTheirMaximaHoldAtEveryRate) {
    // Above 192 kHz the line grows with the rate: the sweep still runs from
    // 10 to 20 ms (and a sample, the age of the newest sample).
    for (const int rate : {192000, 352800, 384000, 768000}) {
        SCOPED_TRACE(rate);
        const AgeRange r = measureAges(rate, 0.01f, 0.01f, 20.f);
        EXPECT_NEAR(r.low, 0.01 * rate + 1, 1.0);
        EXPECT_NEAR(r.high, 0.02 * rate + 1, 1.0);
    }
}

TEST(Multichorus, OutputDoesNotDependOnHowTheBlockIsSliced) {
    const std::vector<float> in = makeNoise(4096, 3);
    auto whole = makeDefaultEngine();
    const std::vector<float> expected = render(*whole, in);

    const int slicings[][4] = {{64, 64, 64, 64}, {1, 7, 300, 33}, {4095, 1, 1, 1}, {256, 13, 0, 2}};
    for (const auto& sizes : slicings) {
        SCOPED_TRACE(sizes[1]);
        auto sliced = makeDefaultEngine();
        std::vector<float> out(in.size());
        std::size_t at = 0;
        for (int k = 0; at < in.size(); k = (k + 1) % 4) {
            const int n = std::min<int>(sizes[k], static_cast<int>(in.size() - at));
            sliced->process(out.data() + at, in.data() + at, n, true, 1.f, 1.f);
            at += static_cast<std::size_t>(n);
        }
        EXPECT_EQ(out, expected);
    }
}

TEST(Multichorus, InPlaceEqualsSeparateBuffers) {
    const std::vector<float> in = makeNoise(1000, 4);
    auto separate = makeDefaultEngine();
    auto in_place = makeDefaultEngine();
    std::vector<float> buffer = in;
    in_place->process(buffer.data(), buffer.data(), 1000, true, 0.5f, 1.5f);
    std::vector<float> out(1000);
    separate->process(out.data(), in.data(), 1000, true, 0.5f, 1.5f);
    EXPECT_EQ(buffer, out);
}

TEST(Multichorus, StoppedLfoHoldsTheTaps) {
    auto e = makeDefaultEngine();
    e->set_lfo_active(0);
    const auto phase = e->lfo.phase;
    render(*e, makeNoise(5000));
    EXPECT_EQ(e->lfo.phase, phase);
    e->set_lfo_active(1);
    render(*e, makeNoise(10));
    EXPECT_EQ(e->lfo.phase.get(), phase.get() + 10 * e->lfo.dphase.get());
}

TEST(Multichorus, NewSampleRateClearsTheLineAndRestartsTheLfo) {
    auto e = makeSingleTapEngine(1.f, 0.f);
    e->post.f1.set_bp_rbj(1000, 1, kChorusRate, 1);
    render(*e, makeNoise(1000));
    const double w1 = e->post.f1.w1;
    e->lfo.phase = 77.0;
    e->setup(96000);
    EXPECT_EQ(e->lfo.phase.get(), 0u);
    EXPECT_EQ(e->post.f1.w1, w1);  // the filters keep their state
    EXPECT_EQ(e->get_min_delay_samples(), static_cast<int>(0.005f * 65536.0 * 96000));
    float tap = 1.f;
    for (int d = 0; d < 4096; ++d) {
        e->delay_line().get_interp(tap, d, 0.f);
        ASSERT_EQ(tap, 0.f);
    }
}

TEST(Multichorus, EmptyCallOnlyFlushesTheFilters) {
    auto e = makeDefaultEngine();
    render(*e, makeNoise(100));
    e->post.f1.w1 = 1e-9;
    const auto phase = e->lfo.phase;
    const int pos = e->delay_line().position();
    float none = 0.f;
    e->process(&none, &none, 0, true, 1.f, 1.f);
    e->process(&none, &none, -5, true, 1.f, 1.f);
    EXPECT_EQ(e->post.f1.w1, 0.0);
    EXPECT_EQ(e->lfo.phase, phase);
    EXPECT_EQ(e->delay_line().position(), pos);
}

TEST(Multichorus, ExtremeSettingsGiveFiniteOutput) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        int rate;
        unsigned int voices;
        float overlap;
        float min_delay;
        float depth;
        float lfo_hz;
    };
    const Case cases[] = {
        {"no voices", 48000, 0, 0.75f, 0.005f, 0.006f, 0.1f},
        {"many voices", 48000, 1000, 0.f, 0.01f, 0.01f, 20.f},
        {"overlap below", 48000, 8, -5.f, 0.01f, 0.01f, 1.f},
        {"overlap above", 48000, 8, 7.f, 0.01f, 0.01f, 1.f},
        {"overlap nan", 48000, 8, nan, 0.01f, 0.01f, 1.f},
        {"long delays", 48000, 8, 0.f, 1.f, 1.f, 1.f},
        {"negative delays", 48000, 4, 0.5f, -1.f, -1.f, 1.f},
        {"nan delays", 48000, 4, 0.5f, nan, nan, nan},
        {"infinite", 48000, 4, 0.5f, inf, inf, inf},
        {"fast lfo", 48000, 8, 0.f, 0.01f, 0.01f, 1e9f},
        {"high rate", 384000, 8, 0.f, 0.01f, 0.01f, 20.f},
        {"long delays at a high rate", 768000, 8, 0.f, 1.f, 1.f, 1.f},
        {"a rate beyond the longest line", 100000000, 8, 0.f, 0.01f, 0.01f, 20.f},
        {"low rate", 1000, 8, 0.f, 0.01f, 0.01f, 20.f},
        {"rate one", 1, 8, 0.f, 0.01f, 0.01f, 20.f},
    };
    const std::vector<float> in = makeNoise(8192, 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = makeDefaultEngine();
        e->setup(c.rate);
        e->set_rate(c.lfo_hz);
        e->set_min_delay(c.min_delay);
        e->set_mod_depth(c.depth);
        e->lfo.set_voices(c.voices);
        e->lfo.set_overlap(c.overlap);
        e->lfo.vphase = 1024.0;
        for (const float y : render(*e, in)) {
            ASSERT_TRUE(std::isfinite(y));
            ASSERT_LE(std::fabs(y), 8.f);
        }
    }
}

// The owner may rewrite the filters' coefficients itself, and nothing
// then carries their state across: switched fast between far-apart
// centres, the sections run away to infinity and then NaN, which once
// stayed for good. Whatever puts a section there, it starts over silent
// from the call after, alone or as one of a stereo pair, and the wet path
// sounds again.
TEST(Multichorus, AFilterThatRanAwayStartsOverSilentFromTheNextCall) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    dsp::biquad_coeffs low;
    dsp::biquad_coeffs high;
    low.set_bp_rbj(10, 0.125, kChorusRate, 1);
    high.set_bp_rbj(20000, 0.125, kChorusRate, 1);
    struct Case {
        const char* what;
        bool pair;
        int fault;  // 0: coefficients switched every 2 samples; 1: a NaN state; 2: a huge one
    };
    const Case cases[] = {
        {"switched, alone", false, 0}, {"switched, in a pair", true, 0}, {"NaN, alone", false, 1},
        {"NaN, in a pair", true, 1},   {"huge, in a pair", true, 2},
    };
    const std::vector<float> noise = makeNoise(8000, 12);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto a = makeDefaultEngine();
        auto b = makeDefaultEngine();
        a->set_dry(0.f);
        b->set_dry(0.f);
        std::vector<float> la = noise;
        std::vector<float> lb = noise;
        const auto call = [&](int at, int n) {
            if (c.pair) {
                engine::process_pair(*a, &la[at], &la[at], *b, &lb[at], &lb[at], n, true, 1.f, 1.f);
            } else {
                a->process(&la[at], &la[at], n, true, 1.f, 1.f);
            }
        };
        int at = 0;
        if (c.fault == 0) {
            for (; at < 3000; at += 2) {
                for (engine* e : {a.get(), b.get()}) {
                    e->post.f1.copy_coeffs(at % 4 == 0 ? low : high);
                }
                call(at, 2);
            }
            for (engine* e : {a.get(), b.get()}) {
                e->post.f1.copy_coeffs(low);
            }
        } else {
            call(at, 1000);
            at += 1000;
            a->post.f2.w1 = c.fault == 1 ? nan : 1e30;
            call(at, 64);
            at += 64;
        }
        const int from = at;
        for (; at + 100 <= static_cast<int>(noise.size()); at += 100) {
            call(at, 100);
        }
        double wet = 0;
        for (int i = from; i < at; ++i) {
            ASSERT_TRUE(std::isfinite(la[static_cast<std::size_t>(i)])) << i;
            wet += static_cast<double>(la[static_cast<std::size_t>(i)]) * la[static_cast<std::size_t>(i)];
        }
        EXPECT_GT(std::sqrt(wet / (at - from)), 0.05);
        EXPECT_TRUE(std::isfinite(a->post.f1.w1) && std::isfinite(a->post.f2.w1));
    }
}

}  // namespace
