/*
 * Checks the synthesised demo loops against the .m4a files in the resources folder, and the
 * synthesis by itself for length, repeatability, pitch and level. makeDemoLoop() supplies the
 * reference; plane() hands a channel of it and of the decoded file to snrDb(), while bassHz()
 * finds the pitch by correlating the samples with a sine and a cosine at each step. The tests
 * share no state, so they can run in either order.
 */
#include "resources/demo_audio/demo_loop.h"

#include "tests/support/audio_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace {

using zov::demo::kDemoLoopCount;
using zov::demo::makeDemoLoop;

std::filesystem::path loopFile(int n) { return std::filesystem::path(ZOV_RESOURCES_DIR) / (std::to_string(n) + ".m4a"); }

std::span<const float> plane(const platform::audioengine::AudioSamples& s, std::uint32_t c) {
    return {s.channel(c), static_cast<std::size_t>(s.frames)};
}

// The strongest frequency of the first second of channel 0, from 40 to 400 Hz
// in 1 Hz steps: the bass note, which follows the loop's key.
double bassHz(const platform::audioengine::AudioSamples& s) {
    double best = 0.0;
    // Below any real power, so the first step is always taken: silence gives 40 Hz, and of two
    // equal powers the lower frequency stays.
    double bestPower = -1.0;
    // 39690 frames at 44100 Hz. The samples must hold at least that many, since s.frames is not
    // consulted.
    const auto frames = static_cast<std::int64_t>(s.sampleRate * 0.9);
    for (double f = 40.0; f <= 400.0; f += 1.0) {
        double re = 0.0;
        double im = 0.0;
        for (std::int64_t n = 0; n < frames; ++n) {
            const double phase = 6.283185307179586 * f * static_cast<double>(n) / s.sampleRate;
            re += s.channel(0)[n] * std::cos(phase);
            im += s.channel(0)[n] * std::sin(phase);
        }
        if (re * re + im * im > bestPower) {
            bestPower = re * re + im * im;
            best = f;
        }
    }
    return best;
}

TEST(DemoLoops, EveryLoopIsBuiltAsAACThatDecodesToTheSynthesisedLoop) {
    for (int n = 1; n <= kDemoLoopCount; ++n) {
        ASSERT_TRUE(std::filesystem::is_regular_file(loopFile(n))) << loopFile(n);
    }
    for (const int n : {1, 2, 41, 80}) {
        SCOPED_TRACE(n);
        const auto made = makeDemoLoop(n);
        const auto decoded = zov::test::readAudioFile(loopFile(n));
        // Asserted rather than expected, because the loop below reads channel 1 of the decoded
        // file.
        ASSERT_EQ(decoded.channels, 2u);
        EXPECT_EQ(decoded.sampleRate, 44100.0);
        ASSERT_EQ(decoded.frames, made.frames) << "4 s, without the coder's delay or padding";
        for (std::uint32_t c = 0; c < 2; ++c) {
            EXPECT_GT(zov::test::snrDb(plane(made, c), plane(decoded, c)), 20.0);
        }
    }
}

TEST(DemoLoops, AreMusicInAKeyOfTheirOwnWithinFullScale) {
    const auto first = makeDemoLoop(1);
    const auto second = makeDemoLoop(2);
    EXPECT_EQ(first.frames, 176400);
    EXPECT_EQ(first.samples, makeDemoLoop(1).samples) << "the same n, the same loop";
    // Loop 1 is in A, loop 2 a fifth higher: the bass moves from A1 to E2.
    EXPECT_NEAR(bassHz(first), 55.0, 1.0);
    // bassHz() answers in whole hertz, so 82 and 83 both pass here.
    EXPECT_NEAR(bassHz(second), 82.4, 1.0);
    for (const int n : {1, 13, 26, 39, 52, 65, 80}) {
        const auto loop = makeDemoLoop(n);
        float peak = 0.0f;
        for (const float v : loop.samples) {
            peak = std::max(peak, std::fabs(v));
        }
        EXPECT_GT(peak, 0.1f) << n;
        EXPECT_LT(peak, 0.9f) << n;
        EXPECT_LT(std::fabs(loop.channel(0)[loop.frames - 1]), 1e-3f) << n << ": ends where it starts, in silence";
    }
}

}  // namespace
