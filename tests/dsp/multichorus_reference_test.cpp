// The engine's loop is arranged for speed; this checks it against the
// algorithm written out one sample at a time with the primitives' own
// operations, bit for bit, across voice counts, lanes, levels and switches.
#include "dsp/biquad_d2.h"
#include "dsp/filter_sum.h"
#include "dsp/multichorus.h"
#include "dsp/sine_multi_lfo.h"
#include "tests/dsp/chorus_reference.h"
#include "tests/dsp/signals.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using reference_engine = zov::test::chorus_engine;
using zov::test::chorus_reference;

struct Setting {
    int rate;
    unsigned int voices;
    float overlap;
    float vphase;  // table units between neighbours
    float min_delay;
    float depth;
    float lfo_hz;
    int lfo_on;
};

std::unique_ptr<reference_engine> makeEngine(const Setting& s) {
    auto e = std::make_unique<reference_engine>();
    e->setup(s.rate);
    e->set_dry(0.7f);
    e->set_wet(1.3f);
    e->set_rate(s.lfo_hz);
    e->set_min_delay(s.min_delay);
    e->set_mod_depth(s.depth);
    e->set_lfo_active(s.lfo_on);
    e->lfo.set_voices(s.voices);
    e->lfo.set_overlap(s.overlap);
    e->lfo.vphase = s.vphase;
    e->lfo.phase = 1234.5;
    e->post.f1.set_bp_rbj(300, 0.5, s.rate, 1);
    e->post.f2.set_bp_rbj(3000, 0.7, s.rate, 1);
    return e;
}

TEST(MultichorusReference, MatchesTheAlgorithmSampleForSample) {
    const Setting settings[] = {
        {48000, 1, 1.f, 0.f, 0.005f, 0.006f, 0.1f, 1},
        {48000, 2, 0.f, 2048.f, 0.001f, 0.01f, 3.f, 1},
        {48000, 3, 0.3f, 700.f, 0.005f, 0.006f, 20.f, 1},
        {44100, 4, 0.75f, 242.67f, 0.005f, 0.006f, 0.1f, 1},
        {96000, 5, 0.5f, 100.f, 0.0001f, 0.0001f, 7.f, 1},
        {48000, 6, 0.9f, 4000.f, 0.01f, 0.01f, 13.f, 0},
        {192000, 7, 0.f, 585.f, 0.01f, 0.01f, 20.f, 1},
        {48000, 8, 0.75f, 512.f, 0.002f, 0.008f, 11.f, 1},
        {22050, 8, 0.f, 3000.f, 0.f, 0.f, 0.5f, 1},
        {384000, 5, 0.2f, 800.f, 0.01f, 0.01f, 20.f, 1},
        {768000, 8, 0.f, 585.f, 0.01f, 0.01f, 20.f, 1},
    };
    // Longer than the oldest tap at 768 kHz (20 ms, 15361 samples).
    const std::vector<float> in = zov::test::makeNoise(20000, 77);
    for (const Setting& s : settings) {
        SCOPED_TRACE(testing::Message() << s.voices << " voices at " << s.rate);
        auto fast = makeEngine(s);
        chorus_reference reference(*fast);
        std::vector<float> fast_out(in.size());
        std::vector<float> reference_out(in.size());
        // Uneven calls, the levels changing in between, and the wet path
        // switched off for a while.
        const int sizes[] = {1, 63, 64, 65, 700, 2, 128, 1000, 3};
        std::size_t at = 0;
        for (int k = 0; at < in.size(); ++k) {
            const int n = std::min<int>(sizes[k % 9], static_cast<int>(in.size() - at));
            const bool active = k % 5 != 3;
            const float level_in = k % 2 ? 1.f : 0.8f;
            if (k == 4) {
                fast->set_wet(0.25f);
                reference.set_wet(0.25f);
                fast->set_dry(0.f);
                reference.set_dry(0.f);
            }
            fast->process(fast_out.data() + at, in.data() + at, n, active, level_in, 1.1f);
            reference.process(reference_out.data() + at, in.data() + at, n, active, level_in, 1.1f);
            at += static_cast<std::size_t>(n);
        }
        for (std::size_t i = 0; i < in.size(); ++i) {
            ASSERT_EQ(fast_out[i], reference_out[i]) << i;
        }
        EXPECT_EQ(fast->lfo.phase, reference.lfo().phase);
        EXPECT_EQ(fast->delay_line().position(), reference.delay_line().position());
        EXPECT_EQ(fast->post.f1.w1, reference.post().f1.w1);
    }
}

TEST(MultichorusReference, PairEqualsTwoSeparateEngines) {
    // The stereo path shares one loop when it can and falls back otherwise
    // (different voice counts, one level ramping, buffers that cross); the
    // result is the same as rendering one engine after the other. Buffers
    // are places in one pool, given as offsets.
    struct Case {
        const char* name;
        unsigned int voices_b;
        bool ramp_b;
        int in_a, out_a, in_b, out_b;
    };
    const Case cases[] = {
        {"shared loop", 4, false, 0, 0, 3200, 3200},
        {"separate outputs", 4, false, 0, 6400, 3200, 9600},
        {"voice counts differ", 3, false, 0, 0, 3200, 3200},
        {"one ramping", 4, true, 0, 0, 3200, 3200},
        {"second reads the first's output", 4, false, 0, 0, 0, 3200},
        {"second writes ahead into the first's input", 4, false, 0, 0, 3200, 64},
        {"second writes ahead over the first's output", 4, false, 0, 6400, 3200, 6464},
    };
    const Setting setting{48000, 4, 0.75f, 242.67f, 0.005f, 0.006f, 0.1f, 1};
    const std::vector<float> start = zov::test::makeNoise(12800, 21);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = makeEngine(setting);
        auto b = makeEngine(setting);
        auto ref_a = makeEngine(setting);
        auto ref_b = makeEngine(setting);
        // Settled levels: the first 64 samples glide them in.
        for (auto* e : {a.get(), b.get(), ref_a.get(), ref_b.get()}) {
            std::vector<float> silence(64);
            e->process(silence.data(), silence.data(), 64, true, 1.f, 1.f);
        }
        b->lfo.set_voices(c.voices_b);
        ref_b->lfo.set_voices(c.voices_b);
        if (c.ramp_b) {
            b->set_wet(0.1f);
            ref_b->set_wet(0.1f);
        }
        std::vector<float> pool = start;
        std::vector<float> ref_pool = start;
        for (int at = 0; at < 3000; at += 500) {
            float* const p = pool.data() + at;
            float* const r = ref_pool.data() + at;
            reference_engine::process_pair(*a, p + c.out_a, p + c.in_a, *b, p + c.out_b, p + c.in_b, 500, true,
                                 1.f, 1.f);
            ref_a->process(r + c.out_a, r + c.in_a, 500, true, 1.f, 1.f);
            ref_b->process(r + c.out_b, r + c.in_b, 500, true, 1.f, 1.f);
        }
        EXPECT_EQ(pool, ref_pool);
    }
}

}  // namespace
