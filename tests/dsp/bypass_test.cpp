#include "dsp/bypass.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

constexpr unsigned kSlice = 256;

TEST(Bypass, SwitchingOnTakesFourSlicesOfTheRamp) {
    dsp::bypass b(1024);
    const float ends[] = {0.25f, 0.5f, 0.75f, 1.f};
    for (int slice = 0; slice < 4; ++slice) {
        SCOPED_TRACE(slice);
        EXPECT_FALSE(b.update(true, kSlice));
        EXPECT_EQ(b.fade_start, slice * 0.25f);
        EXPECT_EQ(b.fade_end, ends[slice]);
    }
    EXPECT_TRUE(b.update(true, kSlice));
    EXPECT_TRUE(b.update(true, kSlice));
    // And back: the first slice leaves full bypass.
    EXPECT_FALSE(b.update(false, kSlice));
    EXPECT_EQ(b.fade_start, 1.f);
    EXPECT_EQ(b.fade_end, 0.75f);
}

TEST(Bypass, CrossfadeBlendsLinearlyAcrossTheSlice) {
    dsp::bypass b(1024);
    b.update(true, kSlice);
    std::vector<float> in(kSlice + 8, 1.f);
    std::vector<float> out(kSlice + 8, 0.f);
    float* ins[] = {in.data()};
    float* outs[] = {out.data()};
    b.crossfade(ins, outs, 1, 8, kSlice);
    for (unsigned j = 0; j < 8; ++j) {
        EXPECT_EQ(out[j], 0.f);  // before the offset nothing moves
    }
    for (unsigned j = 0; j < kSlice; ++j) {
        EXPECT_FLOAT_EQ(out[8 + j], static_cast<float>(j) / 1024.f) << j;
    }
}

TEST(Bypass, FullyBypassedSliceCopiesAndUnbypassedSliceIsUntouched) {
    dsp::bypass b(64);
    std::array<float, 64> left_in{}, right_in{}, left_out{}, right_out{};
    for (int i = 0; i < 64; ++i) {
        left_in[i] = static_cast<float>(i);
        right_in[i] = -static_cast<float>(i);
        left_out[i] = right_out[i] = 7.f;
    }
    float* ins[] = {left_in.data(), right_in.data()};
    float* outs[] = {left_out.data(), right_out.data()};

    b.update(false, 64);  // never bypassed: fade 0 to 0
    b.crossfade(ins, outs, 2, 0, 64);
    EXPECT_EQ(left_out[10], 7.f);

    b.update(true, 64);
    ASSERT_TRUE(b.update(true, 64));
    b.crossfade(ins, outs, 2, 0, 64);
    EXPECT_EQ(left_out, left_in);
    EXPECT_EQ(right_out, right_in);

    // In place and with a missing channel buffer.
    float* in_place[] = {left_in.data(), nullptr};
    b.crossfade(in_place, in_place, 2, 0, 64);
    EXPECT_EQ(left_in[5], 5.f);
}

// An owner that runs in place blends sample by sample with slice_fade();
// it must give what crossfade() gives an owner with separate buffers.
TEST(Bypass, SliceFadeGivesTheSamplesOfCrossfade) {
    dsp::bypass by_slice(1024);
    dsp::bypass whole_slice(1024);
    std::vector<float> dry(200), wet(200);
    for (int i = 0; i < 200; ++i) {
        dry[i] = std::sin(0.1f * static_cast<float>(i));
        wet[i] = 0.3f - 0.002f * static_cast<float>(i);
    }
    // On, off halfway through the ramp, then a slice that stays processed.
    for (const bool on : {true, true, false, true, false, false, false, false, false, false, false}) {
        SCOPED_TRACE(on);
        by_slice.update(on, 200);
        whole_slice.update(on, 200);
        std::vector<float> expected = wet;
        float* ins[] = {dry.data()};
        float* outs[] = {expected.data()};
        whole_slice.crossfade(ins, outs, 1, 0, 200);
        const dsp::bypass::fade fade = by_slice.slice_fade(200);
        for (unsigned j = 0; j < 200; ++j) {
            ASSERT_EQ(fade(wet[j], dry[j], j), expected[j]) << j;
        }
    }
    EXPECT_FALSE(by_slice.slice_fade(200).on);
    EXPECT_FALSE(by_slice.slice_fade(0).on);
}

}  // namespace
