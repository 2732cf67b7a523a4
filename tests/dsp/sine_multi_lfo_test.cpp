/*
 * Tests a bank of sine voices that share one running phase, each voice reading the table at that
 * phase plus its index times a fixed spacing. The overlap setting squeezes and shifts the voices
 * into lanes of a common range, and the expected lanes are worked out here from the voice count
 * and overlap. Constructing the LFO precedes the table lookups, and the voice count is set before
 * the overlap because the lane figures depend on both.
 */
#include "dsp/sine_multi_lfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using lfo_type = dsp::sine_multi_lfo<float, 8>;
using table = dsp::sine_table<int, 4096, 65535>;

// The interpolated sine at a raw phase, straight from the table.
int sine_at(unsigned int raw) {
    dsp::fixed_point<unsigned int, 20> p;
    p.set(raw);
    const unsigned int i = p.ipart();
    // The top 12 bits select the entry and the low 20 are the fraction, of which 14 bits go into
    // the interpolation. At i = 4095 the right neighbour is entry 4096, the table's extra closing
    // one.
    return p.lerp_by_fract_int<int, 14, int>(table::data[i], table::data[i + 1]);
}

TEST(SineMultiLfo, StartsWithEightVoicesAndFullDepth) {
    const lfo_type lfo;
    EXPECT_EQ(lfo.get_voices(), 8u);
    EXPECT_EQ(lfo.get_scale(), static_cast<float>(std::sqrt(1.0 / 8)));
    EXPECT_EQ(lfo.voice_depth, 1u << 31);
    EXPECT_EQ(lfo.voice_offset, 0);
    EXPECT_EQ(lfo.phase.get(), 0u);
}

TEST(SineMultiLfo, VoiceCountSetsTheScaleWithinOneToEight) {
    struct Case {
        unsigned int in;
        unsigned int voices;
        float scale;
    };
    // The scale is 1 / sqrt(voices) after limiting. 4000000000 would be negative as a signed int,
    // so it shows that the upper limit is applied to the unsigned value.
    const Case cases[] = {
        {4, 4, 0.5f}, {1, 1, 1.f}, {0, 1, 1.f}, {9, 8, static_cast<float>(std::sqrt(1.0 / 8))},
        {4000000000u, 8, static_cast<float>(std::sqrt(1.0 / 8))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        lfo_type lfo;
        lfo.set_voices(c.in);
        EXPECT_EQ(lfo.get_voices(), c.voices);
        EXPECT_EQ(lfo.get_scale(), c.scale);
    }
}

TEST(SineMultiLfo, OverlapSetsLaneOffsetAndWidth) {
    struct Case {
        unsigned int voices;
        float overlap;
        int offset;
        unsigned int depth;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // With s = 1 + (1 - overlap) * (voices - 1), the depth is 2^30 / s and the offset 131072 * (1
    // - overlap) / s, truncated. Four voices at 0.75 give s = 1.75 and an offset of 18724; the
    // depth carries float rounding.
    const Case cases[] = {
        {4, 0.75f, 18724, 613566784u},
        {4, 1.f, 0, 1u << 30},
        {4, 0.f, 32768, 1u << 28},
        {8, 0.f, 16384, 1u << 27},
        {1, 0.f, 131072, 1u << 30},
        {4, 7.f, 0, 1u << 30},    // limited to 1
        {4, -3.f, 32768, 1u << 28},  // limited to 0
        {4, nan, 32768, 1u << 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.overlap);
        lfo_type lfo;
        lfo.set_voices(c.voices);
        lfo.set_overlap(c.overlap);
        EXPECT_EQ(lfo.voice_offset, c.offset);
        EXPECT_EQ(lfo.voice_depth, c.depth);
    }
}

TEST(SineMultiLfo, FullOverlapGivesEveryVoiceThePlainSinePlusOne) {
    lfo_type lfo;
    lfo.set_voices(3);
    lfo.set_overlap(1.f);
    lfo.vphase = 1000.0;
    // A fractional step of 0.37 entries exercises the interpolation, and 20000 of them pass
    // through the table almost twice.
    lfo.dphase = 0.37;
    for (int n = 0; n < 20000; ++n) {
        for (unsigned int v = 0; v < 3; ++v) {
            const unsigned int raw = (lfo.phase + lfo.vphase * static_cast<int>(v)).get();
            ASSERT_EQ(lfo.get_value(v), sine_at(raw) + 1) << n << " voice " << v;
        }
        lfo.step();
    }
}

TEST(SineMultiLfo, VoicesStayInTheirLanes) {
    // At overlap 0 the range is cut into one lane per voice; at any overlap
    // the voices together span -65535 to about +65537.
    for (const float overlap : {0.f, 0.4f, 0.75f, 1.f}) {
        SCOPED_TRACE(overlap);
        lfo_type lfo;
        lfo.set_voices(4);
        lfo.set_overlap(overlap);
        lfo.vphase = 4096.0 / 3 * 0.2;
        // One entry per step over 4096 steps takes each voice through a full cycle, so the
        // extremes of the range are reached.
        lfo.dphase = 1.0;
        const float s = 1 + (1 - overlap) * 3;
        int low = 1 << 30;
        int high = -(1 << 30);
        for (int n = 0; n < 4096; ++n) {
            for (unsigned int v = 0; v < 4; ++v) {
                const int value = lfo.get_value(v);
                const int lane_low = static_cast<int>(v) * lfo.voice_offset - 65535;
                ASSERT_GE(value, lane_low);
                // Lane width is 131072 / s: at overlap 0 with four voices s is 4, giving 32768.
                // The extra 1 allows for rounding.
                ASSERT_LE(value, lane_low + static_cast<int>(131072 / s) + 1);
                low = std::min(low, value);
                high = std::max(high, value);
            }
            lfo.step();
        }
        EXPECT_GE(low, -65535);
        EXPECT_LE(low, -65530);
        EXPECT_GE(high, 65500);  // truncation of the lane widths loses a little
        EXPECT_LE(high, 65537);
    }
}

TEST(SineMultiLfo, StepWrapsAndResetKeepsTheSpacing) {
    lfo_type lfo;
    lfo.dphase.set(56371u);
    lfo.vphase.set(254454448u);
    for (int n = 0; n < 100000; ++n) {
        lfo.step();
    }
    // The product is 5637100000, past 32 bits, so it is formed in 64 bits; after one wrap
    // 1342132704 is left.
    EXPECT_EQ(lfo.phase.get(), static_cast<unsigned int>(56371ull * 100000 % (1ull << 32)));
    lfo.reset();
    EXPECT_EQ(lfo.phase.get(), 0u);
    EXPECT_EQ(lfo.dphase.get(), 56371u);
    EXPECT_EQ(lfo.vphase.get(), 254454448u);
}

}  // namespace
