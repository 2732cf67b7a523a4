#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::audiounit {

// One buffer of audio: for the standard format, one channel of 32-bit float
// samples. mData may be null in a host's output list: the renderer then
// points it at memory of its own and the host reads the output from there.
struct AudioBuffer {
    std::uint32_t mNumberChannels = 0;
    std::uint32_t mDataByteSize = 0;
    void* mData = nullptr;
};

// Most buffers a list can hold, and so most channels a format can have.
inline constexpr std::uint32_t kAudioBufferListCapacity = 8;

// A buffer count and the buffers, one per channel for deinterleaved formats.
// The list has room for kAudioBufferListCapacity buffers; only the first
// mNumberBuffers are in use, and readers must check that count against the
// capacity before they index.
struct AudioBufferList {
    std::uint32_t mNumberBuffers = 0;
    AudioBuffer mBuffers[kAudioBufferListCapacity] = {};
};

// The samples of buffer `index` as floats; null when the list does not hold
// that buffer.
inline float* floatData(const AudioBufferList& list, std::uint32_t index) noexcept {
    if (index >= list.mNumberBuffers || index >= kAudioBufferListCapacity) {
        return nullptr;
    }
    return static_cast<float*>(list.mBuffers[index].mData);
}

}  // namespace platform::audiounit
