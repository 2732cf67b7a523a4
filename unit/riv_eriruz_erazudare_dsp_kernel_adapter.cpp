/*
 * Carries parameter values, host blocks and render cycles between the audio unit and the kernel. A
 * cycle goes through renderCycle, which tests the frame count and the output list, fills the input
 * list by a pull or with silence, tests that list too, and only then hands both lists to the
 * kernel. render and internalRenderBlock differ in what they pass to it: whether a pull is
 * compulsory, the output bus number and the MIDI output. allocateRenderResources has to succeed
 * before a cycle can render, and it is what fits the input buffer to a raised frame limit.
 */
#include "unit/riv_eriruz_erazudare_dsp_kernel_adapter.h"

#include "platform/audiounit/os_status_error.h"
#include "unit/parameter_range.h"

#include <algorithm>
#include <limits>

namespace zov {

namespace pa = platform::audiounit;

namespace {

// The format of both buses, and of the kernel until allocation.
pa::AVAudioFormat busFormat() { return *pa::AVAudioFormat::standardFormat(48000.0, 2); }

constexpr std::uint32_t kBusChannels = 2;

// Divides the byte size instead of multiplying the frames, so a huge frame count cannot overflow.
// With 4-byte floats, 4096 bytes serve 1024 frames but not 1025.
bool holdsFrames(const pa::AudioBuffer& buffer, pa::AUAudioFrameCount frames) {
    return buffer.mData != nullptr && buffer.mDataByteSize / sizeof(float) >= frames;
}

}  // namespace

Riv_Eriruz_ErazudareDSPKernelAdapter::Riv_Eriruz_ErazudareDSPKernelAdapter() {
    const pa::AVAudioFormat format = busFormat();
    _kernel.init(static_cast<int>(format.channelCount()), format.sampleRate());
    _inputBus.init(format, kBusChannels);
    _outputBus = makeBus(format, kBusChannels);
}

void Riv_Eriruz_ErazudareDSPKernelAdapter::setParameterRange(const pa::AUParameter& parameter) {
    _kernel.setParameterRange(parameter.address(), rangeOf(parameter));
}

void Riv_Eriruz_ErazudareDSPKernelAdapter::setParameter(const pa::AUParameter& parameter, pa::AUValue value) {
    _kernel.setParameter(parameter.address(), value);
}

pa::AUValue Riv_Eriruz_ErazudareDSPKernelAdapter::valueForParameter(const pa::AUParameter& parameter) const {
    return _kernel.getParameter(parameter.address());
}

// A negative address, sign-extended, lies beyond every address the kernel
// keeps.
void Riv_Eriruz_ErazudareDSPKernelAdapter::setParameterEx(std::int32_t address, pa::AUValue value) {
    // Widened while still signed: -1 arrives as 18446744073709551615, while 10003 stays 10003.
    _kernel.setParameter(static_cast<pa::AUParameterAddress>(static_cast<std::int64_t>(address)), value);
}

pa::AUValue Riv_Eriruz_ErazudareDSPKernelAdapter::getParameterEx(std::int32_t address) const {
    return _kernel.getParameter(static_cast<pa::AUParameterAddress>(static_cast<std::int64_t>(address)));
}

pa::AUAudioFrameCount Riv_Eriruz_ErazudareDSPKernelAdapter::maximumFramesToRender() const {
    // A negative limit cast to unsigned would become a huge one. It reads as 0 instead, and
    // renderCycle then refuses every cycle that has frames.
    return static_cast<pa::AUAudioFrameCount>(std::max(_kernel.getMaximumFramesToRender(), std::int32_t{0}));
}

void Riv_Eriruz_ErazudareDSPKernelAdapter::setMaximumFramesToRender(pa::AUAudioFrameCount frames) {
    // The kernel takes the limit as a signed 32-bit number, so a larger count is cut to
    // 2147483647. A plain cast would turn 4294967295 into -1, which maximumFramesToRender reads as
    // 0.
    constexpr auto most = static_cast<pa::AUAudioFrameCount>(std::numeric_limits<std::int32_t>::max());
    _kernel.setMaximumFramesToRender(static_cast<std::int32_t>(std::min(frames, most)));
}

void Riv_Eriruz_ErazudareDSPKernelAdapter::allocateRenderResources() {
    if (!_inputBus.allocateRenderResources(maximumFramesToRender())) {
        throw pa::OSStatusError(pa::kAudioUnitErr_FailedInitialization);
    }
    const int channels = _outputBus ? static_cast<int>(_outputBus->format().channelCount()) : 0;
    // init takes a rate as well, so the kernel is handed its own current one; the buses' fixed
    // rate would undo what setSamplerate set.
    _kernel.init(channels, _kernel.getSamplerate());
    _kernel.reset();
}

void Riv_Eriruz_ErazudareDSPKernelAdapter::deallocateRenderResources() { _inputBus.deallocateRenderResources(); }

void Riv_Eriruz_ErazudareDSPKernelAdapter::reset() { _kernel.reset(); }

// A block from internalRenderBlock keeps the MIDI output it captured; one stored here reaches only
// the render blocks made afterwards.
void Riv_Eriruz_ErazudareDSPKernelAdapter::setAUMIDIOutputEventBlock(pa::AUMIDIOutputEventBlock block) {
    _outputEventBlock.set(std::move(block));
}

void Riv_Eriruz_ErazudareDSPKernelAdapter::setAUHostMusicalContextBlock(pa::AUHostMusicalContextBlock block) {
    _musicalContext.set(std::move(block));
}

void Riv_Eriruz_ErazudareDSPKernelAdapter::setAUScheduleMIDIEventBlock(pa::AUScheduleMIDIEventBlock block) {
    _scheduleMIDIEventBlock.set(std::move(block));
}

void Riv_Eriruz_ErazudareDSPKernelAdapter::setAUHostTransportStateBlock(pa::AUHostTransportStateBlock block) {
    _transportStateBlock.set(std::move(block));
}

pa::AUAudioUnitStatus Riv_Eriruz_ErazudareDSPKernelAdapter::render(
    pa::AudioUnitRenderActionFlags*, const pa::AudioTimeStamp* timestamp, pa::AUAudioFrameCount frameCount,
    std::int64_t outputBusNumber, pa::AudioBufferList* outputData, const pa::AURenderEvent* realtimeEventListHead,
    const pa::AURenderPullInputBlock* pullInputBlock, const pa::AUMIDIOutputEventBlock* midiOutput) noexcept {
    // The false makes the pull optional: with a null or empty pull block the cycle renders from
    // silence.
    return renderCycle(timestamp, frameCount, outputBusNumber, outputData, realtimeEventListHead, pullInputBlock,
                       false, midiOutput);
}

pa::AUInternalRenderBlock Riv_Eriruz_ErazudareDSPKernelAdapter::internalRenderBlock() {
    // shared_from_this throws std::bad_weak_ptr unless a shared_ptr already owns the adapter. The
    // slot is read here, on the calling thread, so that the render thread has no need to.
    return [self = shared_from_this(), midiOutput = _outputEventBlock.get()](
               pa::AudioUnitRenderActionFlags*, const pa::AudioTimeStamp* timestamp, pa::AUAudioFrameCount frameCount,
               std::int64_t, pa::AudioBufferList* outputData, const pa::AURenderEvent* realtimeEventListHead,
               const pa::AURenderPullInputBlock* pullInputBlock) noexcept {
        return self->renderCycle(timestamp, frameCount, 0, outputData, realtimeEventListHead, pullInputBlock, true,
                                 &midiOutput);
    };
}

pa::AUAudioUnitStatus Riv_Eriruz_ErazudareDSPKernelAdapter::render2(pa::AUAudioFrameCount frameCount,
                                                                    pa::AudioBufferList* outputData) noexcept {
    _kernel.setBuffers(_inputBus.mutableAudioBufferList, outputData, 0);
    _kernel.process2(frameCount, 0);
    return pa::noErr;
}

bool Riv_Eriruz_ErazudareDSPKernelAdapter::servesOutput(const pa::AudioBufferList* outputData,
                                                        pa::AUAudioFrameCount frameCount) const noexcept {
    const int channels = _kernel.channelCount();
    // The null test must come first, as the count is read through the pointer. With channels above
    // 0, an equal count also guarantees that mBuffers[0], read next, exists.
    if (outputData == nullptr || channels <= 0 || outputData->mNumberBuffers != static_cast<std::uint32_t>(channels)) {
        return false;
    }
    // The first buffer decides for the whole list. renderCycle makes the same test and then
    // replaces the pointers of all channels, so what the other buffers hold does not matter.
    if (outputData->mBuffers[0].mData == nullptr) {
        return true;  // in place: the cycle supplies the memory
    }
    return std::all_of(outputData->mBuffers, outputData->mBuffers + channels,
                       [frameCount](const pa::AudioBuffer& buffer) { return holdsFrames(buffer, frameCount); });
}

// Every error return comes before setBuffers, so a refused cycle does not advance the kernel.
pa::AUAudioUnitStatus Riv_Eriruz_ErazudareDSPKernelAdapter::renderCycle(
    const pa::AudioTimeStamp* timestamp, pa::AUAudioFrameCount frameCount, std::int64_t outputBusNumber,
    pa::AudioBufferList* outputData, const pa::AURenderEvent* events, const pa::AURenderPullInputBlock* pull,
    bool mustPull, const pa::AUMIDIOutputEventBlock* midiOutput) noexcept {
    pa::AudioBufferList* input = _inputBus.mutableAudioBufferList;
    if (input == nullptr) {
        return pa::kAudioUnitErr_Uninitialized;
    }
    // The frame limit may have been raised since the buffer was made.
    if (frameCount > std::min(maximumFramesToRender(), _inputBus.maxFrames)) {
        // After a raise from 512 to 1024 frames, cycles above 512 still end here until the next
        // allocation; a lowered limit counts at once.
        return pa::kAudioUnitErr_TooManyFramesToProcess;
    }
    // Everything the output list decides is checked before the input is
    // pulled: a refused cycle takes nothing from the host and writes
    // nothing the host could play.
    if (!servesOutput(outputData, frameCount)) {
        return pa::kAudio_ParamError;
    }
    const std::uint32_t channels = outputData->mNumberBuffers;
    const bool inPlace = outputData->mBuffers[0].mData == nullptr;
    // With mustPull set, even a missing pull block goes to pullInput, which reports it. Otherwise
    // the pointer is tested before the block behind it.
    if (mustPull || (pull != nullptr && *pull)) {
        // The pull gets flags of its own, starting from 0; what a pull block sets in them goes no
        // further than this cycle.
        pa::AudioUnitRenderActionFlags pullFlags = 0;
        const pa::AUAudioUnitStatus status = _inputBus.pullInput(&pullFlags, timestamp, frameCount, 0, pull);
        if (status != pa::noErr) {
            return status;
        }
    } else {
        // Nothing to pull (no input connected, or the tail after the input
        // ended): the chorus plays on from silence. What the buffer still
        // holds is an earlier cycle's input, or in place its output, which
        // would play again and again.
        _inputBus.prepareSilentInput(frameCount);
    }
    // A pull block may have pointed the input list elsewhere.
    if (input->mNumberBuffers < channels || input->mNumberBuffers > pa::kAudioBufferListCapacity) {
        // Extra input buffers are accepted up to the list's capacity; the loops below use only the
        // first `channels`.
        return pa::kAudio_ParamError;
    }
    // In place, this memory also receives the output, so the test covers both directions.
    for (std::uint32_t c = 0; c < channels; ++c) {
        if (!holdsFrames(input->mBuffers[c], frameCount)) {
            return pa::kAudio_ParamError;
        }
    }
    // Has to follow the pull: pointers taken earlier could name memory that the pull block has
    // since swapped for its own.
    if (inPlace) {
        for (std::uint32_t c = 0; c < channels; ++c) {
            outputData->mBuffers[c].mData = input->mBuffers[c].mData;
            // The size tells the host how much was rendered, not how much the buffer can hold: 512
            // frames give 2048 bytes.
            outputData->mBuffers[c].mDataByteSize = static_cast<std::uint32_t>(frameCount * sizeof(float));
        }
    }
    // The bus number has 64 bits and the kernel takes an int. Clamping keeps a number out of range
    // from wrapping onto a real bus, as 4294967296 would onto 0.
    _kernel.setBuffers(input, outputData, static_cast<int>(std::clamp<std::int64_t>(
                                              outputBusNumber, std::numeric_limits<int>::min(),
                                              std::numeric_limits<int>::max())));
    // Works on the lists just set, so setBuffers has to run first in each cycle.
    _kernel.processWithEvents(timestamp, frameCount, events, midiOutput);
    return pa::noErr;
}

}  // namespace zov
