#include "dsp/transients.h"

#include "tests/dsp/signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <vector>

namespace {

constexpr unsigned int kShaperRate = 48000;

struct Settings {
    float att_time = 30, att_amount = 0, rel_time = 300, rel_amount = 0, sust_thres = 1;
    int lookahead = 0;
};

std::unique_ptr<dsp::transients> makeShaper(const Settings& s, int channels = 1) {
    auto t = std::make_unique<dsp::transients>();
    t->set_channels(channels);
    t->set_sample_rate(kShaperRate);
    t->set_params(s.att_time, s.att_amount, s.rel_time, s.rel_amount, s.sust_thres, s.lookahead);
    return t;
}

// Silence, then a 440 Hz tone of amplitude 0.5 from `onset` to `end`, then
// silence.
std::vector<float> toneBurst(std::size_t n, std::size_t onset, std::size_t end) {
    std::vector<float> v(n, 0.f);
    for (std::size_t i = onset; i < end && i < n; ++i) {
        v[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i - onset) / kShaperRate));
    }
    return v;
}

// The gain in force at each sample of a mono signal, detected from itself.
std::vector<double> gains(dsp::transients& t, const std::vector<float>& in) {
    std::vector<double> g;
    for (float x : in) {
        t.process(&x, x);
        g.push_back(t.new_return);
    }
    return g;
}

TEST(Transients, AmountsSetTheWeightsAndTheRateSetsTheFollowers) {
    struct Case {
        float amount, att_level, rel_level;
    };
    const Case cases[] = {{1, 16, 32}, {0.5f, 4, 8}, {0, 0, 0}, {-0.5f, -1, -1}, {-1, -4, -4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        auto t = makeShaper({.att_amount = c.amount, .rel_amount = c.amount});
        EXPECT_FLOAT_EQ(t->att_level, c.att_level);
        EXPECT_FLOAT_EQ(t->rel_level, c.rel_level);
    }
    auto t = makeShaper({.rel_time = 300});
    EXPECT_NEAR(t->maxdelta, 1.0293022366434921, 1e-15);  // 4^(1/48)
    EXPECT_NEAR(std::pow(t->att_coef, 48), 0.01, 1e-12);
    EXPECT_NEAR(std::pow(t->rel_coef, 9600), 0.01, 1e-12);
    EXPECT_NEAR(std::pow(t->relfac, 14400), 0.5, 1e-12);
}

// With no amounts the gain is exactly 1: the signal comes out as it went in,
// `lookahead` frames later, whatever the channel count.
TEST(Transients, NoAmountsDelayTheSignalByTheLookahead) {
    struct Case {
        int channels, lookahead, delay;
    };
    const Case cases[] = {{1, 0, 0}, {2, 1, 1}, {2, 37, 37}, {3, 100, 100}, {2, 150, 100}, {1, -5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, look-ahead " << c.lookahead);
        auto t = makeShaper({.lookahead = c.lookahead}, c.channels);
        EXPECT_EQ(t->lookahead, c.delay);
        EXPECT_EQ(t->lookbuf.size(), static_cast<std::size_t>(101 * c.channels));
        const std::vector<float> in = zov::test::makeNoise(600 * static_cast<std::size_t>(c.channels), 3);
        std::vector<float> out = in;
        for (std::size_t f = 0; f < 600; ++f) {
            float* frame = &out[f * static_cast<std::size_t>(c.channels)];
            t->process(frame, frame[0]);
        }
        const auto shift = static_cast<std::size_t>(c.delay * c.channels);
        for (std::size_t i = 0; i < out.size(); ++i) {
            ASSERT_EQ(out[i], i < shift ? 0.f : in[i - shift]) << i;
        }
    }
}

TEST(Transients, AttackBoostLiftsAndAttackCutLowersTheOnset) {
    const std::vector<float> burst = toneBurst(24000, 4800, 24000);
    auto boosted = makeShaper({.att_time = 10, .att_amount = 1});
    auto cut = makeShaper({.att_time = 10, .att_amount = -1});
    const std::vector<double> up = gains(*boosted, burst);
    const std::vector<double> down = gains(*cut, burst);

    // Onset: within the first 10 ms of the tone.
    double most = 0, least = 2;
    for (std::size_t i = 4800; i < 5280; ++i) {
        most = std::max(most, up[i]);
        least = std::min(least, down[i]);
    }
    EXPECT_GT(most, 2.0);
    EXPECT_LT(least, 0.5);
    EXPECT_GT(least, 1e-15);
    // Once the attack follower has caught up the steady tone passes near
    // unity: only the envelope's ripple within each period still moves it.
    double up_sum = 0, down_sum = 0;
    for (std::size_t i = 14400; i < 24000; ++i) {
        EXPECT_LT(up[i], 1.2);
        EXPECT_GT(down[i], 0.95);
        up_sum += up[i];
        down_sum += down[i];
    }
    EXPECT_NEAR(up_sum / 9600, 1.0, 0.1);
    EXPECT_NEAR(down_sum / 9600, 1.0, 0.05);
}

// An attack time of 0 (or less) has the attack follower follow the
// envelope at once: no lag, so even the sharpest attack setting leaves the
// gain at exactly 1. The shortest time the designer's table offers, 1 ms,
// already lifts the onset.
TEST(Transients, NoAttackTimeLeavesOnsetsAlone) {
    const std::vector<float> burst = toneBurst(4800, 480, 4800);
    struct Case {
        float att_time;
        bool lifted;
    };
    for (const Case c : {Case{0, false}, Case{-5, false}, Case{1, true}}) {
        SCOPED_TRACE(c.att_time);
        auto t = makeShaper({.att_time = c.att_time, .att_amount = 1});
        const std::vector<double> g = gains(*t, burst);
        const double most = *std::max_element(g.begin(), g.end());
        if (c.lifted) {
            EXPECT_GT(most, 1.5);
        } else {
            EXPECT_EQ(most, 1.0);
            EXPECT_EQ(*std::min_element(g.begin(), g.end()), 1.0);
        }
    }
}

// The sustain ends when the level falls below the threshold; then the
// release follower lets go and the gain lengthens or shortens the tail.
TEST(Transients, ReleaseAmountLengthensOrShortensTheTail) {
    const std::vector<float> burst = toneBurst(24000, 0, 9600);
    auto longer = makeShaper({.rel_time = 100, .rel_amount = 1, .sust_thres = 0.5f});
    auto shorter = makeShaper({.rel_time = 100, .rel_amount = -1, .sust_thres = 0.5f});
    const std::vector<double> up = gains(*longer, burst);
    const std::vector<double> down = gains(*shorter, burst);
    EXPECT_NEAR(up[8000], 1.0, 0.05);  // sustained tone
    EXPECT_TRUE(longer->sustain_ended);
    // 20 ms after the tone stopped the envelope has fallen well below the
    // release follower.
    EXPECT_GT(up[10560], 2.0);
    EXPECT_LT(down[10560], 0.5);
}

TEST(Transients, GainNeverChangesByMoreThanFourTimesAMillisecond) {
    std::vector<float> in = zov::test::makeNoise(48000, 4);
    for (std::size_t i = 0; i < in.size(); ++i) {
        in[i] *= (i / 2000) % 3 == 0 ? 1.f : 0.001f;  // hard bursts
    }
    for (const float amount : {1.f, -1.f}) {
        SCOPED_TRACE(amount);
        auto t = makeShaper({.att_time = 1, .att_amount = amount, .rel_time = 1, .rel_amount = amount});
        double previous = 1;
        int limited = 0;
        for (float x : in) {
            t->process(&x, x);
            const double ratio = t->new_return / previous;
            ASSERT_LE(ratio, t->maxdelta * (1 + 1e-12));
            ASSERT_GE(ratio, 1 / t->maxdelta * (1 - 1e-12));
            limited += std::fabs(ratio - 1) > (t->maxdelta - 1) * 0.999 ? 1 : 0;
            previous = t->new_return;
        }
        EXPECT_GT(limited, 10);  // the bound was reached, not just respected
    }
}

// The ring exists from construction (for one channel) and follows every
// channel change; its look-ahead is held to what it can hold.
TEST(Transients, RingIsOwnedAndResizedWithTheChannels) {
    dsp::transients t;
    ASSERT_EQ(t.lookbuf.size(), 101u);
    t.set_sample_rate(kShaperRate);
    t.set_params(30, 0, 300, 0, 1, 100);
    float x = 0.25f;
    t.process(&x, x);
    EXPECT_EQ(x, 0.f);
    t.set_channels(4);
    EXPECT_EQ(t.lookbuf.size(), 404u);
    EXPECT_EQ(t.lookpos, 0);
    t.set_channels(0);
    EXPECT_EQ(t.channels, 1);
    EXPECT_EQ(t.lookbuf.size(), 101u);
    for (int i = 0; i <= 100; ++i) {
        x = static_cast<float>(i + 1);
        t.process(&x, 0.f);
    }
    EXPECT_EQ(x, 1.f);  // the first frame, 100 frames later
}

// Each shaper draws its noise from a generator of its own, seeded alike: two
// shapers given the same signal agree to the bit, and the process-wide
// generator is left alone.
TEST(Transients, NoiseComesFromEachShaperAndLeavesTheProcessGeneratorAlone) {
    std::srand(77);
    const int expected = std::rand();
    std::srand(77);
    auto a = makeShaper({.att_amount = 0.7f, .rel_amount = -0.4f});
    auto b = makeShaper({.att_amount = 0.7f, .rel_amount = -0.4f});
    const std::vector<float> in = toneBurst(4800, 100, 2000);
    for (float x : in) {
        float y = x;
        a->process(&x, x);
        b->process(&y, y);
        ASSERT_EQ(x, y);
    }
    EXPECT_EQ(std::rand(), expected);
    EXPECT_GT(a->envelope, 0.0);  // silence still leaves a trace to follow
}

// Processing before a sample rate is set is silent and leaves no mark: the
// shaper works normally once it has one.
TEST(Transients, SilentUntilASampleRateIsSet) {
    dsp::transients early;
    dsp::transients proper;
    for (auto* t : {&early, &proper}) {
        t->set_params(10, 1, 100, 1, 0.5f, 0);
    }
    for (int i = 0; i < 100; ++i) {
        float x = 0.5f;
        early.process(&x, x);
        EXPECT_EQ(x, 0.f);
    }
    early.set_sample_rate(kShaperRate);
    proper.set_sample_rate(kShaperRate);
    for (const float in : toneBurst(4800, 200, 4000)) {
        float x = in, y = in;
        early.process(&x, x);
        proper.process(&y, y);
        ASSERT_EQ(x, y);
    }
}

TEST(Transients, OutputIsFiniteOverTheWholeParameterRange) {
    std::vector<float> in = zov::test::makeNoise(3000, 5);
    for (std::size_t i = 0; i < in.size(); ++i) {
        in[i] *= i < 1000 || i > 2000 ? 0.f : 1.f;
    }
    for (const float att_time : {0.f, 1.f, 30.f, 500.f}) {
        for (const float att_amount : {-1.f, 0.f, 1.f}) {
            for (const float rel_time : {1.f, 300.f, 5000.f}) {
                for (const float rel_amount : {-1.f, 0.f, 1.f}) {
                    for (const float thres : {1.f / 1024, 1.f}) {
                        auto t = makeShaper({att_time, att_amount, rel_time, rel_amount, thres, 100});
                        for (float x : in) {
                            t->process(&x, x);
                            ASSERT_TRUE(std::isfinite(x)) << att_time << " " << att_amount << " " << rel_time
                                                          << " " << rel_amount << " " << thres;
                        }
                        ASSERT_TRUE(std::isfinite(t->attack));
                    }
                }
            }
        }
    }
}

}  // namespace
