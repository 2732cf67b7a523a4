/*
 * Checks how audio formats are built, which requests are refused and what a finished format
 * reports about itself. Both `standardFormat` and `make` return a result that is empty on refusal,
 * so the tests check for a value before or instead of reading properties.
 */
#include "platform/audiounit/av_audio_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace platform::audiounit;

TEST(AVAudioFormat, StandardFormatIsDeinterleavedFloat32) {
    const auto format = AVAudioFormat::standardFormat(48000.0, 2);
    ASSERT_TRUE(format);
    EXPECT_EQ(format->sampleRate(), 48000.0);
    EXPECT_EQ(format->channelCount(), 2u);
    EXPECT_EQ(format->commonFormat(), AVAudioCommonFormat::pcmFormatFloat32);
    EXPECT_FALSE(format->isInterleaved());
    EXPECT_TRUE(format->isStandard());
    EXPECT_FALSE(format->channelLayout()) << "stereo carries no layout";
    EXPECT_EQ(format->description(), "<AVAudioFormat: 2 ch, 48000 Hz, Float32, deinterleaved>");
    // The whole text is compared, so the settings must be printed in a fixed order, here
    // alphabetical by key.
    EXPECT_EQ(description(format->settings()),
              "[AVFormatIDKey: 1819304813, AVLinearPCMBitDepthKey: 32, AVLinearPCMIsBigEndianKey: 0, "
              "AVLinearPCMIsFloatKey: 1, AVLinearPCMIsNonInterleaved: 1, AVNumberOfChannelsKey: 2, "
              "AVSampleRateKey: 48000]");
}

TEST(AVAudioFormat, RefusesWhatNoBufferListCanCarry) {
    struct Case {
        double rate;
        std::uint32_t channels;
    };
    // The first four cases have a bad rate with a valid channel count, the last two a valid rate
    // with a bad count, so each refusal has a single cause.
    const Case refused[] = {{0.0, 2}, {-44100.0, 2}, {std::nan(""), 2},
                            {std::numeric_limits<double>::infinity(), 2}, {48000.0, 0}, {48000.0, 9}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.rate);
        SCOPED_TRACE(c.channels);
        EXPECT_FALSE(AVAudioFormat::standardFormat(c.rate, c.channels));
    }
    // Eight channels is the largest accepted count, as nine is refused above, and a rate need not
    // be a whole number.
    EXPECT_TRUE(AVAudioFormat::standardFormat(44100.5, 8));
}

TEST(AVAudioFormat, OnlyDeinterleavedFloat32IsStandard) {
    EXPECT_FALSE(AVAudioFormat::make(AVAudioCommonFormat::pcmFormatFloat32, 48000.0, 2, true)->isStandard());
    EXPECT_FALSE(AVAudioFormat::make(AVAudioCommonFormat::pcmFormatInt16, 48000.0, 2, false)->isStandard());
    // Here the format itself is refused, whereas the two above exist and are merely not standard.
    EXPECT_FALSE(AVAudioFormat::make(AVAudioCommonFormat::otherFormat, 48000.0, 2, false));
    EXPECT_EQ(AVAudioFormat::standardFormat(44100.0, 4)->channelLayout()->channelCount, 4u);
}

}  // namespace
