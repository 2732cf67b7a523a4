// The recursive cores keep a sample that is not finite (NaN or infinite) no
// longer than the block it came in: after it they render finite sound again
// without being reset by their owner.
#include "dsp/reverb.h"
#include "dsp/simple_flanger.h"
#include "dsp/simple_phaser.h"
#include "dsp/transients.h"
#include "tests/dsp/settled_levels.h"
#include "tests/dsp/signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

namespace {

constexpr int kRecoveryRate = 48000;
constexpr int kBlock = 256;

// Renders one block in place.
using Render = std::function<void(float* block, int n)>;

Render makeFlanger() {
    auto e = std::make_shared<zov::test::settled_levels<dsp::simple_flanger<float, 2048>>>();
    e->setup(kRecoveryRate);
    e->set_min_delay(0.001f);
    e->set_mod_depth(0.002f);
    e->set_rate(0.5f);
    e->set_fb(0.8f);
    e->set_lfo_active(1);
    e->set_dry(1.f);
    e->set_wet(1.f);
    e->settle_levels();
    return [e](float* block, int n) { e->process(block, block, n, true, 1.f, 1.f); };
}

Render makePhaser() {
    struct Phaser {
        float x1[12] = {};
        float y1[12] = {};
        zov::test::settled_levels<dsp::simple_phaser> p{12, x1, y1};
    };
    auto ph = std::make_shared<Phaser>();
    ph->p.setup(kRecoveryRate);
    ph->p.set_rate(0.5f);
    ph->p.set_stages(6);
    ph->p.set_fb(0.6f);
    ph->p.set_dry(0.5f);
    ph->p.set_wet(0.5f);
    ph->p.settle_levels();
    return [ph](float* block, int n) { ph->p.process(block, block, n, true, 1.f, 1.f); };
}

Render makeReverb() {
    auto r = std::make_shared<dsp::reverb>();
    // Damping low-passes at 8 kHz, a tail of a few seconds, the LFO at
    // about 1 Hz.
    const double x = std::tan(std::numbers::pi * 8000 / kRecoveryRate);
    for (dsp::onepole<float, float>* f : {&r->lp_left, &r->lp_right}) {
        f->a0 = f->a1 = static_cast<float>(x / (1 + x));
        f->b1 = static_cast<float>((x - 1) / (1 + x));
    }
    r->fb = 0.7f;
    r->dphase = 128.0 / kRecoveryRate;
    r->update_times();
    return [r](float* block, int n) {
        for (int i = 0; i < n; ++i) {
            float right = block[i];
            r->process(block[i], right);
        }
    };
}

Render makeTransients() {
    auto t = std::make_shared<dsp::transients>();
    t->set_sample_rate(kRecoveryRate);
    t->set_params(10, 1, 100, 0.5f, 0.5f, 100);
    return [t](float* block, int n) {
        for (int i = 0; i < n; ++i) {
            t->process(&block[i], block[i]);
        }
    };
}

// Bursts of noise, 2000 samples on, 1000 off, so that every core has
// something to do: sustain for the followers, onsets, and tails.
std::vector<float> bursts(std::size_t n) {
    std::vector<float> v = zov::test::makeNoise(n, 9);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] *= i % 3000 < 2000 ? 0.5f : 0.f;
    }
    return v;
}

TEST(NonFiniteRecovery, EachCoreRendersFiniteSoundFromTheBlockAfterABadSample) {
    const struct {
        const char* name;
        Render (*make)();
    } cores[] = {{"flanger", makeFlanger}, {"phaser", makePhaser}, {"reverb", makeReverb}, {"transients", makeTransients}};
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr int bad_block = 20;
    constexpr int blocks = 60;
    const std::vector<float> in = bursts(blocks * kBlock);
    for (const auto& core : cores) {
        for (const float bad : {std::numeric_limits<float>::quiet_NaN(), inf, -inf}) {
            for (const int at : {0, 131, kBlock - 1}) {
                SCOPED_TRACE(testing::Message() << core.name << ", " << bad << " at " << at);
                const Render render = core.make();
                std::vector<float> out = in;
                out[bad_block * kBlock + at] = bad;
                for (int b = 0; b < blocks; ++b) {
                    render(&out[b * kBlock], kBlock);
                }
                int bad_after = 0;
                double energy = 0;
                for (std::size_t i = (bad_block + 1) * kBlock; i < out.size(); ++i) {
                    bad_after += !std::isfinite(out[i]);
                    energy += std::isfinite(out[i]) ? out[i] * out[i] : 0.0;
                }
                EXPECT_EQ(bad_after, 0);
                // Still sounding: an RMS of well over a tenth of the input's.
                EXPECT_GT(std::sqrt(energy / static_cast<double>(out.size() - (bad_block + 1) * kBlock)), 0.03);
            }
        }
    }
}

// A NaN once made the followers NaN, and their guards then held the gain at 1
// for good.
TEST(NonFiniteRecovery, TheTransientShaperShapesAgainAfterABadSample) {
    auto t = std::make_unique<dsp::transients>();
    t->set_sample_rate(kRecoveryRate);
    t->set_params(10, 1, 100, 0, 1, 0);
    const auto loudestGain = [&t](const std::vector<float>& in) {
        double top = 0;
        for (float x : in) {
            t->process(&x, x);
            top = std::max(top, t->new_return);
        }
        return top;
    };
    const std::vector<float> burst = bursts(3000);
    const double before = loudestGain(burst);
    EXPECT_GT(before, 1.5);  // attacks sharpened
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(bad);
        float x = bad;
        t->process(&x, x);
        EXPECT_TRUE(std::isfinite(x));
        EXPECT_GT(loudestGain(burst), 1.5);
    }
}

}  // namespace
