/*
 * Wraps a peak limiter DSP as an audio unit whose host-facing side and render side meet in one
 * shared RenderState. Host calls store clamped parameter values in atomics. Allocation checks the
 * bus formats, builds the buffer, prepares the DSP and then raises a flag that the render path
 * tests first. Each render cycle validates the request, pulls input straight into the output
 * buffers, hands changed parameters to the DSP and processes in place. Parameter values outlive
 * deallocation, so a later allocation starts from what the host last set.
 */
#include "platform/audioengine/peak_limiter_audio_unit.h"

#include "platform/audioengine/peak_limiter_dsp.h"
#include "platform/audiounit/av_audio_pcm_buffer.h"
#include "platform/audiounit/os_status_error.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>

namespace platform::audioengine {

using namespace platform::audiounit;

namespace {

// Indexed by parameter identifier.
constexpr std::array<PeakLimiterDSP::Range, 3> kParameterRanges{{
    PeakLimiterDSP::kAttackRange,
    PeakLimiterDSP::kDecayRange,
    PeakLimiterDSP::kPreGainRange,
}};

// Every parameter is global, element 0.
OSStatus checkAddress(AudioUnitParameterID parameter, AudioUnitScope scope, AudioUnitElement element) {
    if (scope != kAudioUnitScope_Global) {
        return kAudioUnitErr_InvalidScope;
    }
    if (element != 0) {
        return kAudioUnitErr_InvalidElement;
    }
    // noErr also promises that `parameter` is a valid index, which both accessors below rely on
    // when they index the arrays without a further check.
    return parameter < kParameterRanges.size() ? noErr : kAudioUnitErr_InvalidParameter;
}

constexpr double kDefaultSampleRate = 44100.0;
constexpr AUAudioFrameCount kDefaultMaximumFrames = 4096;

}  // namespace

// Everything a render block touches. Host threads write the parameters at any
// time; the rest is set up at allocation, while the host does not render, and
// published to the render thread through `allocated`.
struct PeakLimiterAudioUnit::RenderState {
    // Relaxed access is enough: each value stands alone and no other data is published through it.
    std::array<std::atomic<float>, kParameterRanges.size()> parameters{};
    std::array<float, kParameterRanges.size()> applied{};  // what the DSP holds
    std::atomic<bool> allocated{false};
    AUAudioFrameCount capacity = 0;
    std::uint32_t channels = 0;
    std::unique_ptr<AVAudioPCMBuffer> buffer;  // output memory for hosts that give none
    PeakLimiterDSP dsp;

    // The atomics start at zero, which need not lie within a range, so the initial values go in
    // here and can be read before any allocation.
    RenderState() {
        for (std::size_t i = 0; i < kParameterRanges.size(); ++i) {
            parameters[i].store(kParameterRanges[i].initial, std::memory_order_relaxed);
        }
    }

    // Hands changed parameters to the DSP; a NaN in `applied` forces all.
    void applyParameters() noexcept {
        const auto changed = [this](std::size_t id) {
            const float value = parameters[id].load(std::memory_order_relaxed);
            // NaN equals nothing, so an entry filled with NaN counts as changed. Stored parameters
            // are finite, so after one pass each setter runs again only when its value differs.
            if (!(value == applied[id])) {
                applied[id] = value;
                return true;
            }
            return false;
        };
        if (changed(kLimiterParam_AttackTime)) {
            dsp.setAttackTime(applied[kLimiterParam_AttackTime]);
        }
        if (changed(kLimiterParam_DecayTime)) {
            dsp.setDecayTime(applied[kLimiterParam_DecayTime]);
        }
        if (changed(kLimiterParam_PreGain)) {
            dsp.setPreGain(applied[kLimiterParam_PreGain]);
        }
    }

    // True when `list` holds one buffer per channel with room for `bytes`.
    bool usable(const AudioBufferList& list, std::uint32_t bytes) const noexcept {
        if (list.mNumberBuffers != channels) {
            return false;
        }
        for (std::uint32_t c = 0; c < channels; ++c) {
            if (list.mBuffers[c].mData == nullptr || list.mBuffers[c].mDataByteSize < bytes) {
                return false;
            }
        }
        return true;
    }

    AUAudioUnitStatus render(AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timestamp,
                             AUAudioFrameCount frameCount, std::int64_t outputBusNumber, AudioBufferList* outputData,
                             const AURenderPullInputBlock* pullInputBlock) noexcept {
        // Pairs with the release store that ends allocation: a thread that reads true here also
        // sees the capacity, channel count, buffer and prepared DSP written before it.
        if (!allocated.load(std::memory_order_acquire)) {
            return kAudioUnitErr_Uninitialized;
        }
        if (frameCount > capacity) {
            return kAudioUnitErr_TooManyFramesToProcess;
        }
        if (outputBusNumber != 0) {
            return kAudioUnitErr_InvalidElement;
        }
        if (outputData == nullptr || outputData->mNumberBuffers != channels) {
            return kAudio_ParamError;
        }
        // The size of one channel, as each has its own buffer: 512 frames need 512 * 4 = 2048
        // bytes.
        const auto bytes = static_cast<std::uint32_t>(frameCount * sizeof(float));
        for (std::uint32_t c = 0; c < channels; ++c) {
            AudioBuffer& out = outputData->mBuffers[c];
            // Decided per channel, so a list may mix host memory with the unit's own. The capacity
            // check above ensures that the own buffer holds `frameCount` frames.
            if (out.mData == nullptr) {
                out.mData = buffer->floatChannelData()[c];
                out.mDataByteSize = bytes;
            }
        }
        if (!usable(*outputData, bytes)) {
            return kAudio_ParamError;
        }
        // With no pull block, whatever the output buffers already hold is limited as it stands.
        if (pullInputBlock != nullptr && *pullInputBlock) {
            const AUAudioUnitStatus status = (*pullInputBlock)(actionFlags, timestamp, frameCount, 0, outputData);
            // Leaving here skips applyParameters(), so a changed parameter stays pending until a
            // cycle whose pull succeeds.
            if (status != noErr) {
                return status;
            }
            if (!usable(*outputData, bytes)) {  // the pull may have pointed the list elsewhere
                return kAudio_ParamError;
            }
        }
        // Collected only after the pull, since pointers taken earlier could be stale if the pull
        // replaced them.
        std::array<float*, PeakLimiterDSP::kMaxChannels> samples{};
        for (std::uint32_t c = 0; c < channels; ++c) {
            samples[c] = static_cast<float*>(outputData->mBuffers[c].mData);
        }
        applyParameters();
        dsp.process(samples.data(), frameCount);
        return noErr;
    }
};

AudioComponent PeakLimiterAudioUnit::registerComponent(AudioComponentRegistry& registry) {
    return registry.registerComponent(kComponentDescription, "System: PeakLimiter", 0x10000,
                                      [](const AudioComponentDescription& description,
                                         AudioComponentInstantiationOptions options) {
                                          return std::make_shared<PeakLimiterAudioUnit>(description, options);
                                      });
}

PeakLimiterAudioUnit::PeakLimiterAudioUnit(const AudioComponentDescription& description,
                                           AudioComponentInstantiationOptions options)
    : AUAudioUnit(description, options), state_(std::make_shared<RenderState>()) {
    const auto stereo = *AVAudioFormat::standardFormat(kDefaultSampleRate, 2);
    // Each call makes a separate bus, so the host can give input and output different formats;
    // allocation compares them for that reason.
    const auto makeBus = [&] {
        auto bus = std::make_shared<AUAudioUnitBus>(stereo);
        bus->setMaximumChannelCount(PeakLimiterDSP::kMaxChannels);
        return bus;
    };
    inputBusses()->replaceBusses({makeBus()});
    outputBusses()->replaceBusses({makeBus()});
    AUAudioUnit::setMaximumFramesToRender(kDefaultMaximumFrames);
}

PeakLimiterAudioUnit::~PeakLimiterAudioUnit() = default;

void PeakLimiterAudioUnit::allocateRenderResources() {
    // Both checks that throw here come before `state` is touched, so a refused format or a failed
    // buffer leaves the earlier state as it was.
    const AVAudioFormat input = (*inputBusses())[0]->format();
    const AVAudioFormat output = (*outputBusses())[0]->format();
    if (input.channelCount() != output.channelCount() || input.sampleRate() != output.sampleRate()) {
        throw OSStatusError(kAudioUnitErr_FormatNotSupported);
    }
    auto buffer = AVAudioPCMBuffer::create(output, maximumFramesToRender());
    if (!buffer) {
        throw OSStatusError(kAudioUnitErr_FailedInitialization);
    }
    RenderState& state = *state_;
    // Lowered first, so that on a repeated allocation a block called before the end reports itself
    // uninitialized. It does not wait for a cycle already running.
    state.allocated.store(false, std::memory_order_release);
    state.capacity = buffer->frameCapacity();
    state.channels = output.channelCount();
    state.buffer = std::move(buffer);
    state.dsp.prepare(output.sampleRate(), state.channels);
    // Without the NaNs, a value unchanged since an earlier allocation would be skipped and not
    // reach the newly prepared DSP.
    state.applied.fill(std::numeric_limits<float>::quiet_NaN());
    state.applyParameters();
    // Runs before the flag is raised: if it throws, the render blocks keep refusing to render.
    AUAudioUnit::allocateRenderResources();
    state.allocated.store(true, std::memory_order_release);
}

void PeakLimiterAudioUnit::deallocateRenderResources() {
    // The flag falls before the buffer goes, as render() uses the buffer without testing it for
    // null.
    state_->allocated.store(false, std::memory_order_release);
    state_->buffer.reset();
    state_->capacity = 0;
    AUAudioUnit::deallocateRenderResources();
}

void PeakLimiterAudioUnit::reset() { state_->dsp.reset(); }

AUInternalRenderBlock PeakLimiterAudioUnit::internalRenderBlock() {
    // Captures the state rather than `this`, so a block may outlive the unit. One fetched before
    // allocation also works afterwards, because it reads the same state on each call.
    return [state = state_](AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timestamp,
                            AUAudioFrameCount frameCount, std::int64_t outputBusNumber, AudioBufferList* outputData,
                            const AURenderEvent*, const AURenderPullInputBlock* pullInputBlock) noexcept {
        return state->render(actionFlags, timestamp, frameCount, outputBusNumber, outputData, pullInputBlock);
    };
}

std::optional<std::vector<std::int64_t>> PeakLimiterAudioUnit::channelCapabilities() {
    // Pairs of input and output channel counts: mono to mono and stereo to stereo.
    return std::vector<std::int64_t>{1, 1, 2, 2};
}

OSStatus PeakLimiterAudioUnit::setParameterValue(AudioUnitParameterID parameter, AudioUnitScope scope,
                                                 AudioUnitElement element, AudioUnitParameterValue value,
                                                 std::uint32_t) {
    if (const OSStatus status = checkAddress(parameter, scope, element); status != noErr) {
        return status;
    }
    // std::clamp would let a NaN through, because its comparisons with NaN are false; stored, it
    // would count as changed in every cycle.
    if (!std::isfinite(value)) {
        return kAudioUnitErr_InvalidParameterValue;
    }
    const PeakLimiterDSP::Range& range = kParameterRanges[parameter];
    // An attack time of 0.5 is stored as 0.03 and reported as noErr, so a host learns of the
    // clamping only by reading the value back.
    state_->parameters[parameter].store(std::clamp(value, range.lowest, range.highest), std::memory_order_relaxed);
    return noErr;
}

OSStatus PeakLimiterAudioUnit::getParameterValue(AudioUnitParameterID parameter, AudioUnitScope scope,
                                                 AudioUnitElement element, AudioUnitParameterValue* outValue) {
    // On an error `outValue` is left untouched. On success it receives the stored value, which the
    // DSP may not have taken up yet.
    if (const OSStatus status = checkAddress(parameter, scope, element); status != noErr) {
        return status;
    }
    *outValue = state_->parameters[parameter].load(std::memory_order_relaxed);
    return noErr;
}

}  // namespace platform::audioengine
