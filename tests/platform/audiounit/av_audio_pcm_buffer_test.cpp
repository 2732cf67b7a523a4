/*
 * Checks the memory and bookkeeping of PCM buffers. A buffer exposes its samples through channel
 * pointers and through two buffer lists, one constant and one mutable. The tests pin down that the
 * lists start out pointing at the same samples, that redirecting the mutable one leaves the other
 * intact, and that both follow the frame length.
 */
#include "platform/audiounit/av_audio_pcm_buffer.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::audiounit;

TEST(AVAudioPCMBuffer, MakesOneZeroedBufferPerChannel) {
    auto buffer = AVAudioPCMBuffer::create(*AVAudioFormat::standardFormat(48000.0, 2), 4096);
    ASSERT_TRUE(buffer);
    const AudioBufferList* list = buffer->audioBufferList();
    ASSERT_EQ(list->mNumberBuffers, 2u);
    for (std::uint32_t c = 0; c < 2; ++c) {
        EXPECT_EQ(list->mBuffers[c].mNumberChannels, 1u);
        EXPECT_EQ(list->mBuffers[c].mData, buffer->floatChannelData()[c]);
        // Index 4095 is the last frame of the 4096 allocated, so the zeroing is checked at the far
        // end of each channel.
        EXPECT_EQ(buffer->floatChannelData()[c][4095], 0.0f);
    }
    EXPECT_NE(list->mBuffers[0].mData, list->mBuffers[1].mData);
}

TEST(AVAudioPCMBuffer, TheMutableListCanBeRedirectedAndRestoredFromTheOriginal) {
    auto buffer = AVAudioPCMBuffer::create(*AVAudioFormat::standardFormat(48000.0, 2), 16);
    float elsewhere[16] = {};
    buffer->mutableAudioBufferList()->mBuffers[0].mData = elsewhere;
    EXPECT_NE(buffer->audioBufferList()->mBuffers[0].mData, static_cast<void*>(elsewhere));
    *buffer->mutableAudioBufferList() = *buffer->audioBufferList();
    // Copying the constant list over the mutable one brings the redirected pointer back to the
    // buffer's own samples.
    EXPECT_EQ(buffer->mutableAudioBufferList()->mBuffers[0].mData, buffer->floatChannelData()[0]);
}

TEST(AVAudioPCMBuffer, ByteSizesFollowTheFrameLength) {
    auto buffer = AVAudioPCMBuffer::create(*AVAudioFormat::standardFormat(48000.0, 1), 512);
    // A new buffer has capacity but no valid frames, so its byte size starts at zero.
    EXPECT_EQ(buffer->audioBufferList()->mBuffers[0].mDataByteSize, 0u);
    buffer->setFrameLength(100);
    // 100 frames of one 4-byte float channel make 400 bytes.
    EXPECT_EQ(buffer->audioBufferList()->mBuffers[0].mDataByteSize, 400u);
    EXPECT_EQ(buffer->mutableAudioBufferList()->mBuffers[0].mDataByteSize, 400u);
    buffer->setFrameLength(1000);
    EXPECT_EQ(buffer->frameLength(), 512u) << "clamped to the capacity";
}

TEST(AVAudioPCMBuffer, RefusesFormatsAndCapacitiesItCannotHold) {
    const auto format = *AVAudioFormat::standardFormat(48000.0, 2);
    EXPECT_FALSE(AVAudioPCMBuffer::create(format, 0));
    // 0x40000000 frames of 4 bytes are 2^32 bytes, one more than a 32-bit byte size can express.
    EXPECT_FALSE(AVAudioPCMBuffer::create(format, 0x40000000u)) << "byte size past 32 bits";
    EXPECT_FALSE(AVAudioPCMBuffer::create(
        *AVAudioFormat::make(AVAudioCommonFormat::pcmFormatFloat32, 48000.0, 2, true), 16));
}

}  // namespace
