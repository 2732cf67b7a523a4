#include "dsp/simple_lfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

dsp::simple_lfo makeLfo(int mode, float offset = 0, float pwidth = 1, float amount = 1) {
    dsp::simple_lfo lfo;
    lfo.set_params(1000, mode, offset, 48000, amount, pwidth);
    lfo.activate();
    return lfo;
}

TEST(SimpleLfo, WaveformPoints) {
    struct Case {
        int mode;
        float phase;
        float value;
    };
    const Case cases[] = {
        {1, 0.f, 0.f},    {1, 0.125f, 0.5f}, {1, 0.25f, 1.f},  {1, 0.5f, 0.f},   {1, 0.75f, -1.f},
        {1, 0.875f, -0.5f},
        {2, 0.f, -1.f},   {2, 0.49f, -1.f},  {2, 0.5f, 1.f},   {2, 0.99f, 1.f},
        {3, 0.f, -1.f},   {3, 0.5f, 0.f},    {3, 0.75f, 0.5f},
        {4, 0.f, 1.f},    {4, 0.25f, 0.5f},  {4, 0.5f, 0.f},
        {0, 0.25f, 1.f},  {0, 0.75f, -1.f},  {0, 0.5f, 0.f},
        {9, 0.25f, 1.f},  {-1, 0.75f, -1.f},  // any other number is the sine
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " at " << c.phase);
        EXPECT_NEAR(makeLfo(c.mode).get_value_from_phase(c.phase), c.value, 1e-6f);
        EXPECT_NEAR(makeLfo(c.mode, 0, 1, 0.5f).get_value_from_phase(c.phase), c.value * 0.5f, 1e-6f);
    }
}

TEST(SimpleLfo, OffsetAndPulseWidthMoveTheWaveform) {
    // Saw up, so the value shows the position x in the waveform: 2x - 1.
    struct Case {
        float offset;
        float pwidth;
        float phase;
        float x;
    };
    const Case cases[] = {
        {0.5f, 1, 0, 0.5f},               // offset half a cycle
        {0.75f, 1, 0.5f, 0.25f},          // wrapped past the end
        {0, 2, 0.5f, 0.5f / 1.99f},       // 2 is used as 1.99: 0.2513
        {0, 0.125f, 1.f / 16, 0.5f},      // eight periods per cycle
        {0, 0.125f, 3.f / 16, 0.5f},
        {0, 0.001f, 0.0025f, 0.25f},      // widths below 0.01 are 0.01
        {0, 1, 1, 1},                     // the end of the cycle stays there
        {1, 0.01f, 0.999f, 0},            // 100.9 capped at 100 before wrapping
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.offset << " " << c.pwidth << " " << c.phase);
        EXPECT_NEAR(makeLfo(3, c.offset, c.pwidth).get_value_from_phase(c.phase), 2 * c.x - 1, 1e-5f);
    }
    EXPECT_NEAR(makeLfo(3, 0, 2).get_value_from_phase(0.5f), 2 * 0.2513f - 1, 1e-4f);
}

TEST(SimpleLfo, PhaseWrapsAndTakesTheMagnitude) {
    dsp::simple_lfo lfo = makeLfo(3);
    lfo.advance(36);  // 1000 Hz at 48 kHz: 0.75 of a cycle
    EXPECT_NEAR(lfo.phase, 0.75f, 1e-6f);
    lfo.advance(12);
    EXPECT_NEAR(lfo.phase, 0.f, 1e-5f);
    lfo.advance(48 + 12);  // one cycle and a quarter
    EXPECT_NEAR(lfo.phase, 0.25f, 1e-5f);
    EXPECT_NEAR(lfo.get_value(), -0.5f, 1e-4f);

    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float set;
        float phase;
    };
    for (const Case c : {Case{-0.3f, 0.3f}, Case{2.75f, 0.75f}, Case{1.f, 0.f}, Case{inf, 0.f},
                         Case{std::numeric_limits<float>::quiet_NaN(), 0.f}}) {
        SCOPED_TRACE(c.set);
        lfo.set_phase(c.set);
        EXPECT_NEAR(lfo.phase, c.phase, 1e-6f);
    }
    // An infinite frequency restarts the cycle instead of sticking at NaN.
    lfo.set_freq(inf);
    lfo.advance(1);
    EXPECT_EQ(lfo.phase, 0.f);
}

TEST(SimpleLfo, DrawsOnlyWhileActive) {
    dsp::simple_lfo lfo = makeLfo(1);
    lfo.set_phase(0.25f);
    std::vector<float> graph(8, 7.f);
    float x = 0;
    float y = 0;
    int size = 0;
    ASSERT_TRUE(lfo.get_graph(graph.data(), 8, nullptr, nullptr));
    EXPECT_EQ(graph, (std::vector<float>{0, 0.5f, 1, 0.5f, 0, -0.5f, -1, -0.5f}));
    ASSERT_TRUE(lfo.get_dot(x, y, size, nullptr));
    EXPECT_EQ(x, 0.25f);
    EXPECT_EQ(y, 1.f);

    lfo.deactivate();
    std::fill(graph.begin(), graph.end(), 7.f);
    EXPECT_FALSE(lfo.get_graph(graph.data(), 8, nullptr, nullptr));
    EXPECT_FALSE(lfo.get_dot(x, y, size, nullptr));
    EXPECT_EQ(graph, std::vector<float>(8, 7.f));
    EXPECT_EQ(lfo.get_value(), 1.f);  // values do not depend on drawing
    lfo.activate();
    EXPECT_EQ(lfo.phase, 0.f);
}

}  // namespace
