#pragma once

#include "platform/audiounit/audio_buffer_list.h"
#include "platform/audiounit/audio_time_stamp.h"
#include "platform/audiounit/render_blocks.h"
#include "tests/host/signals.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace zov::test {

// Two channels of host memory and a buffer list over them.
class StereoBuffers {
public:
    explicit StereoBuffers(std::uint32_t frames, float fill = 0.0f) : left(frames, fill), right(frames, fill) {
        list_.mNumberBuffers = 2;
        list_.mBuffers[0] = {1, static_cast<std::uint32_t>(frames * sizeof(float)), left.data()};
        list_.mBuffers[1] = {1, static_cast<std::uint32_t>(frames * sizeof(float)), right.data()};
    }
    StereoBuffers(const StereoBuffers&) = delete;
    StereoBuffers& operator=(const StereoBuffers&) = delete;

    platform::audiounit::AudioBufferList* list() { return &list_; }
    std::vector<float>& channel(int c) { return c == 0 ? left : right; }

    std::vector<float> left;
    std::vector<float> right;

private:
    platform::audiounit::AudioBufferList list_;
};

// A host output list of two buffers without memory: the renderer supplies it.
inline platform::audiounit::AudioBufferList emptyStereoList() {
    platform::audiounit::AudioBufferList list;
    list.mNumberBuffers = 2;
    list.mBuffers[0] = {1, 0, nullptr};
    list.mBuffers[1] = {1, 0, nullptr};
    return list;
}

// A pull-input block that writes `signal` into the buffers it is given,
// from the time stamp's sample time on. Counts its calls; `failWith` makes
// the next pulls fail with that status.
struct PullSource {
    Signal signal;
    int calls = 0;
    platform::audiounit::AUAudioUnitStatus failWith = 0;

    platform::audiounit::AURenderPullInputBlock block() {
        return [this](platform::audiounit::AudioUnitRenderActionFlags*, const platform::audiounit::AudioTimeStamp* ts,
                      platform::audiounit::AUAudioFrameCount frames, std::int64_t,
                      platform::audiounit::AudioBufferList* list) -> platform::audiounit::AUAudioUnitStatus {
            ++calls;
            if (failWith != 0) {
                return failWith;
            }
            const auto start = static_cast<std::int64_t>(ts->mSampleTime);
            for (std::uint32_t c = 0; c < list->mNumberBuffers; ++c) {
                auto* samples = static_cast<float*>(list->mBuffers[c].mData);
                for (std::uint32_t i = 0; i < frames; ++i) {
                    samples[i] = signal(static_cast<int>(c), start + i);
                }
            }
            return 0;
        };
    }
};

inline platform::audiounit::AudioTimeStamp at(double sampleTime) {
    platform::audiounit::AudioTimeStamp ts;
    ts.mSampleTime = sampleTime;
    ts.mFlags = platform::audiounit::kAudioTimeStampSampleTimeValid;
    return ts;
}

inline std::vector<float> samples(const platform::audiounit::AudioBufferList& list, std::uint32_t c,
                                  std::uint32_t frames) {
    const auto* data = static_cast<const float*>(list.mBuffers[c].mData);
    return std::vector<float>(data, data + frames);
}

}  // namespace zov::test
