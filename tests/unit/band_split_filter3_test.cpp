/*
 * Checks how a filter turns its cutoff and resonance settings into coefficients, and how the
 * three-band splitter drives two pairs of such filters. In the filter, fCutoff and fResonance hold
 * what was asked for, while cutoff, resonance, cq and booster hold what was computed from it. The
 * splitter keeps two ordered split points and hands the lower one to the lpf pair and the upper
 * one to the hpf pair, with one filter per channel.
 */
#include "unit/band_split_filter3.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using zov::BandSplitFilter3;
using zov::SVFilter4Pole1;

TEST(SVFilter4Pole1Test, TurnsCutoffAndResonanceIntoCoefficients) {
    struct Case {
        float cutoff;
        float expectedCutoff;
        float expectedCq;
    };
    // The expected cq is 1 / (1.25 * (2 - cutoff)): a cutoff of 1 gives 0.8, and 0.015625 gives
    // about 0.40315. Settings of zero or less end at the floor of 0.0012, and settings above 1 end
    // at 1.
    const Case cases[] = {
        {0.5f, 0.015625f, 1.0f / (0.05f * (1.0f + (1.0f - 0.015625f)) * 25.0f)},
        {0.0f, 0.0012f, 1.0f / (0.05f * (1.0f + (1.0f - 0.0012f)) * 25.0f)},  // the floor
        {-0.5f, 0.0012f, 1.0f / (0.05f * (1.0f + (1.0f - 0.0012f)) * 25.0f)},
        {1.0f, 1.0f, 0.8f},
        {7.0f, 1.0f, 0.8f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cutoff);
        SVFilter4Pole1 filter;
        filter.setCutoff(c.cutoff);
        EXPECT_FLOAT_EQ(filter.cutoff, c.expectedCutoff);
        EXPECT_EQ(filter.cf, filter.cutoff);
        EXPECT_FLOAT_EQ(filter.booster, 1.65f);
        EXPECT_FLOAT_EQ(filter.cq, c.expectedCq);
        EXPECT_EQ(filter.resonance, 0.0f);
    }
    SVFilter4Pole1 fresh;
    // A filter that was never set already has the coefficients of the 0.5 setting.
    EXPECT_NEAR(fresh.cq, 0.40315f, 1e-5f);
}

TEST(SVFilter4Pole1Test, ResonanceIsHeldWithinZeroToOne) {
    SVFilter4Pole1 filter;
    // Writes the raw setting directly, so processParameters() has to be called by hand. The limits
    // apply to resonance, the computed value.
    filter.fResonance = 3.0f;
    filter.processParameters();
    EXPECT_EQ(filter.resonance, 1.0f);
    EXPECT_FLOAT_EQ(filter.booster, 0.7f + (1.0f - 1.05f));
    filter.fResonance = -1.0f;
    filter.processParameters();
    EXPECT_EQ(filter.resonance, 0.0f);
}

TEST(SVFilter4Pole1Test, RepeatingACutoffLeavesTheCoefficientsAlone) {
    SVFilter4Pole1 filter;
    filter.setCutoff(0.7f);
    // Marks a coefficient that only a new computation would overwrite.
    filter.cq = -1.0f;
    // The same setting again must skip the computation, so the mark stays.
    filter.setCutoff(0.7f);
    EXPECT_EQ(filter.cq, -1.0f);
    filter.setCutoff(0.71f);
    EXPECT_GT(filter.cq, 0.0f);
}

TEST(SVFilter4Pole1Test, SampleRateChangesNoCoefficient) {
    SVFilter4Pole1 filter;
    filter.setCutoff(0.4f);
    // Taken before the rate changes and compared exactly: the rate is stored but enters none of
    // these three values.
    const float cutoff = filter.cutoff, cq = filter.cq, booster = filter.booster;
    filter.setSamplerate(96000.0f);
    EXPECT_EQ(filter.fSamplerate, 96000.0f);
    EXPECT_EQ(filter.cutoff, cutoff);
    EXPECT_EQ(filter.cq, cq);
    EXPECT_EQ(filter.booster, booster);
}

TEST(BandSplitFilter3Test, SplitPointsReachTheirFiltersAndAResetPutsThemBackToTheMiddle) {
    auto bands = std::make_unique<BandSplitFilter3>();
    EXPECT_FLOAT_EQ(bands->fCutoff1, 0.333f);
    EXPECT_FLOAT_EQ(bands->fCutoff2, 0.666f);
    for (int c = 0; c < 2; ++c) {
        EXPECT_NEAR(bands->lpf[c].cutoff, 0.0032625f, 1e-6f);
        EXPECT_NEAR(bands->hpf[c].cutoff, 0.065644f, 1e-5f);
    }
    // After this the filters stand at 0.5 while the split points keep 0.333 and 0.666, so the two
    // no longer agree.
    bands->reset();
    EXPECT_FLOAT_EQ(bands->fCutoff1, 0.333f) << "the split points stay";
    // The arrays decay to pointers in this list, so the inner loop has to state the channel count
    // itself.
    for (const auto* filters : {bands->lpf, bands->hpf}) {
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(filters[c].fCutoff, 0.5f);
            EXPECT_EQ(filters[c].cutoff, 0.015625f);
        }
    }
}

TEST(BandSplitFilter3Test, SplitPointsStayInOrderAndWithinRange) {
    auto bands = std::make_unique<BandSplitFilter3>();
    bands->setCutoff1(1.5f);
    bands->setCutoff1(-0.1f);
    EXPECT_FLOAT_EQ(bands->fCutoff1, 0.333f) << "outside 0..1 is ignored";
    // 0.9 is a valid setting but lies above the upper point, so it is held at 0.666 where 1.5 was
    // dropped.
    bands->setCutoff1(0.9f);
    EXPECT_FLOAT_EQ(bands->fCutoff1, 0.666f) << "held at the upper point";
    EXPECT_EQ(bands->lpf[0].fCutoff, bands->fCutoff2);
    EXPECT_EQ(bands->lpf[1].fCutoff, bands->fCutoff2);
    // The lower point now stands at 0.666, so 0.1 is raised to that and the two points coincide.
    bands->setCutoff2(0.1f);
    EXPECT_FLOAT_EQ(bands->fCutoff2, 0.666f) << "held at the lower point";
    EXPECT_EQ(bands->hpf[0].fCutoff, bands->fCutoff1);
}

TEST(BandSplitFilter3Test, ClearsItsBuffersAndPassesTheRateOn) {
    auto bands = std::make_unique<BandSplitFilter3>();
    // Marks the last slot, the first and one in between, spread over both channels, so a reset
    // that clears only part of the buffers is noticed.
    bands->bufferLP[1][4095] = 1.0f;
    bands->bufferBP[0][0] = 1.0f;
    bands->bufferHP[1][17] = 1.0f;
    // Set before the reset, so the checks below also show that a reset keeps the rate.
    bands->setSamplerate(44100.0f);
    bands->reset();
    EXPECT_EQ(bands->bufferLP[1][4095], 0.0f);
    EXPECT_EQ(bands->bufferBP[0][0], 0.0f);
    EXPECT_EQ(bands->bufferHP[1][17], 0.0f);
    EXPECT_EQ(bands->lpf[1].fSamplerate, 44100.0f);
    EXPECT_EQ(bands->hpf[0].fSamplerate, 44100.0f);
    EXPECT_EQ(bands->fGainLP, 1.0f);
}

}  // namespace
