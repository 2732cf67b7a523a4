#pragma once

#include "audio_unit_fixture.h"
#include "limiter_component_swap.h"
#include "platform/audioengine/peak_limiter_audio_unit.h"
#include "tests/host/test_host.h"

#include <memory>
#include <vector>

namespace zov::test {

// A system peak limiter that notes every render call it gets, before it
// limits (or fails with `failWith`). Install it with a LimiterComponentSwap
// before the unit is made.
class RecordingLimiter : public platform::audioengine::PeakLimiterAudioUnit {
public:
    struct Call {
        const platform::audiounit::AudioBufferList* outputData;
        platform::audiounit::AUAudioFrameCount frames;
        bool events;
        bool pull;
        std::vector<float> left;  // channel 0 as the limiter found it
    };

    using PeakLimiterAudioUnit::PeakLimiterAudioUnit;

    platform::audiounit::AUInternalRenderBlock internalRenderBlock() override {
        return [this, inner = PeakLimiterAudioUnit::internalRenderBlock()](
                   platform::audiounit::AudioUnitRenderActionFlags* flags,
                   const platform::audiounit::AudioTimeStamp* timestamp,
                   platform::audiounit::AUAudioFrameCount frames, std::int64_t bus,
                   platform::audiounit::AudioBufferList* outputData, const platform::audiounit::AURenderEvent* events,
                   const platform::audiounit::AURenderPullInputBlock* pull) {
            Call call{outputData, frames, events != nullptr, pull != nullptr && *pull, {}};
            if (outputData != nullptr && outputData->mBuffers[0].mData != nullptr) {
                const auto* left = static_cast<const float*>(outputData->mBuffers[0].mData);
                call.left.assign(left, left + frames);
            }
            calls.push_back(std::move(call));
            return failWith != 0 ? failWith : inner(flags, timestamp, frames, bus, outputData, events, pull);
        };
    }

    std::vector<Call> calls;
    platform::audiounit::AUAudioUnitStatus failWith = 0;
};

// A unit in a world of its own (AudioUnitFixture) driven by a test host, with
// every value change its parameter tree reports recorded.
class RenderFixture : public AudioUnitFixture {
protected:
    struct Change {
        platform::audiounit::AUParameterAddress address;
        platform::audiounit::AUValue value;
        bool operator==(const Change&) const = default;
    };

    ~RenderFixture() override {
        host_.reset();
        if (unit_) {
            unit_->parameterTree()->removeParameterObserver(observer_);
        }
    }

    // Made on first use with `setup`; the unit is made then too.
    TestHost& host(TestHost::Setup setup = {}) {
        if (!host_) {
            unit();
            observer_ = unit_->parameterTree()->tokenByAddingParameterObserver(
                [this](platform::audiounit::AUParameterAddress address, platform::audiounit::AUValue value) {
                    changes_.push_back({address, value});
                });
            host_ = std::make_unique<TestHost>(unit_, setup);
        }
        return *host_;
    }

    // The kernel's value at `address`.
    platform::audiounit::AUValue kernelValue(std::int32_t address) {
        return unit().kernelAdapter()->getParameterEx(address);
    }

    // The changes reported since the last call.
    std::vector<Change> takeChanges() {
        TestHost::drainMainQueue();
        return std::exchange(changes_, {});
    }

    std::unique_ptr<TestHost> host_;
    platform::audiounit::AUParameterObserverToken observer_;
    std::vector<Change> changes_;
};

}  // namespace zov::test
