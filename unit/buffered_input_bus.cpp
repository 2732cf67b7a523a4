/*
 * Feeds the input buffer for a render cycle, either from the host's pull block or with silence.
 * Both paths first rebuild the mutable list from the original one, because the block receives the
 * mutable list and can change it. The original list serves as the untouched record of where the
 * buffer's memory lies.
 */
#include "unit/buffered_input_bus.h"

#include <algorithm>

namespace zov {

namespace pa = platform::audiounit;

pa::AUAudioUnitStatus BufferedInputBus::pullInput(pa::AudioUnitRenderActionFlags* actionFlags,
                                                  const pa::AudioTimeStamp* timestamp,
                                                  pa::AUAudioFrameCount frameCount, std::int64_t inputBusNumber,
                                                  const pa::AURenderPullInputBlock* pullInputBlock) noexcept {
    // A null pointer and an empty block both count as no connection; calling an empty
    // std::function would throw out of this noexcept method.
    if (pullInputBlock == nullptr || !*pullInputBlock) {
        return pa::kAudioUnitErr_NoConnection;
    }
    if (mutableAudioBufferList == nullptr) {
        return pa::kAudioUnitErr_Uninitialized;
    }
    // Must precede the call, or pointers and sizes left by the last cycle's block would carry
    // over.
    prepareInputBufferList();
    return (*pullInputBlock)(actionFlags, timestamp, frameCount, inputBusNumber, mutableAudioBufferList);
}

void BufferedInputBus::prepareInputBufferList() noexcept {
    if (originalAudioBufferList == nullptr || mutableAudioBufferList == nullptr) {
        return;
    }
    const std::uint32_t count = originalAudioBufferList->mNumberBuffers;
    mutableAudioBufferList->mNumberBuffers = count;
    for (std::uint32_t i = 0; i < count && i < pa::kAudioBufferListCapacity; ++i) {
        mutableAudioBufferList->mBuffers[i].mNumberChannels = originalAudioBufferList->mBuffers[i].mNumberChannels;
        mutableAudioBufferList->mBuffers[i].mData = originalAudioBufferList->mBuffers[i].mData;
        // The size follows maxFrames, not the frames requested: 512 frames of 4-byte floats give
        // 2048 bytes.
        mutableAudioBufferList->mBuffers[i].mDataByteSize =
            static_cast<std::uint32_t>(maxFrames * sizeof(float));
    }
}

void BufferedInputBus::prepareSilentInput(pa::AUAudioFrameCount frameCount) noexcept {
    prepareInputBufferList();
    if (mutableAudioBufferList == nullptr) {
        return;
    }
    // With a capacity of 512, a request for 1024 frames clears 512 and stays inside the buffer.
    const pa::AUAudioFrameCount frames = std::min(frameCount, maxFrames);
    const std::uint32_t count = std::min(mutableAudioBufferList->mNumberBuffers, pa::kAudioBufferListCapacity);
    for (std::uint32_t i = 0; i < count; ++i) {
        auto* samples = static_cast<float*>(mutableAudioBufferList->mBuffers[i].mData);
        if (samples != nullptr) {
            std::fill_n(samples, frames, 0.0f);
        }
    }
}

}  // namespace zov
