#pragma once

#include "platform/audiounit/au_audio_unit_bus.h"
#include "platform/audiounit/au_parameter.h"
#include "platform/audiounit/block_slot.h"
#include "platform/audiounit/render_blocks.h"
#include "unit/buffered_input_bus.h"
#include "unit/riv_eriruz_erazudare_dsp_kernel.h"

#include <cstdint>
#include <memory>

namespace zov {

// The audio unit's way to its real-time kernel: it owns the kernel, an
// input bus that pulls the host's input into a buffer of its own, and an
// output bus; it keeps the host's blocks; and it renders one cycle for the
// audio unit's render block.
//
// Both buses stay at 48000 Hz and 2 channels: the audio unit presents the
// peak limiter's buses to the host, not these. The input buffer is made for
// the frame limit when render resources are allocated.
//
// Threads: render (and the block of internalRenderBlock) runs on the
// render thread; the parameter calls on any thread at any time; everything
// else on the threads on which the host calls the audio unit, while no
// cycle renders. Large (it holds the kernel): make it with std::make_shared,
// on the main thread.
class Riv_Eriruz_ErazudareDSPKernelAdapter
    : public std::enable_shared_from_this<Riv_Eriruz_ErazudareDSPKernelAdapter> {
public:
    // The kernel at 48000 Hz and 2 channels, both buses, no input buffer,
    // no host blocks.
    Riv_Eriruz_ErazudareDSPKernelAdapter();
    Riv_Eriruz_ErazudareDSPKernelAdapter(const Riv_Eriruz_ErazudareDSPKernelAdapter&) = delete;
    Riv_Eriruz_ErazudareDSPKernelAdapter& operator=(const Riv_Eriruz_ErazudareDSPKernelAdapter&) = delete;

    std::shared_ptr<platform::audiounit::AUAudioUnitBus> inputBus() const { return _inputBus.bus; }
    std::shared_ptr<platform::audiounit::AUAudioUnitBus> outputBus() const { return _outputBus; }

    // The kernel holds every value of the parameter's address to the
    // parameter's range from now on. Before rendering starts.
    void setParameterRange(const platform::audiounit::AUParameter& parameter);
    // The kernel's value under the parameter's address. Any thread.
    void setParameter(const platform::audiounit::AUParameter& parameter, platform::audiounit::AUValue value);
    platform::audiounit::AUValue valueForParameter(const platform::audiounit::AUParameter& parameter) const;
    // The same by a signed address; a negative address names nothing.
    void setParameterEx(std::int32_t address, platform::audiounit::AUValue value);
    platform::audiounit::AUValue getParameterEx(std::int32_t address) const;

    // The kernel's frame limit: a larger cycle is refused at once, and the
    // next allocation sizes the input buffer for it.
    platform::audiounit::AUAudioFrameCount maximumFramesToRender() const;
    void setMaximumFramesToRender(platform::audiounit::AUAudioFrameCount frames);
    bool shouldBypassEffect() const { return _kernel.getBypassed(); }
    void setShouldBypassEffect(bool bypass) { _kernel.setBypassed(bypass); }
    void setBypass(bool bypass) { _kernel.setBypassed(bypass); }

    // Makes the input buffer for the frame limit, then initialises the
    // kernel with the output bus's channel count at the rate last given to
    // setSamplerate and resets it: the chorus starts as a new one does. Throws
    // OSStatusError(kAudioUnitErr_FailedInitialization) when the buffer
    // cannot be made (a frame limit of 0, or beyond what a buffer list can
    // describe); the kernel is then left as it was.
    void allocateRenderResources();
    // Releases the input buffer; the kernel keeps its state.
    void deallocateRenderResources();
    // Resets the kernel: from the next cycle on the chorus holds nothing of
    // what it played. Off the render thread, also while a cycle renders.
    void reset();

    // Stored copies of the host's blocks, set and read on any host threads
    // at once (never the render thread), each read a whole block.
    void setAUMIDIOutputEventBlock(platform::audiounit::AUMIDIOutputEventBlock block);
    void setAUHostMusicalContextBlock(platform::audiounit::AUHostMusicalContextBlock block);
    void setAUScheduleMIDIEventBlock(platform::audiounit::AUScheduleMIDIEventBlock block);
    void setAUHostTransportStateBlock(platform::audiounit::AUHostTransportStateBlock block);
    platform::audiounit::AUMIDIOutputEventBlock outputEventBlock() const { return _outputEventBlock.get(); }
    platform::audiounit::AUHostMusicalContextBlock musicalContextBlock() const { return _musicalContext.get(); }
    platform::audiounit::AUScheduleMIDIEventBlock scheduleMIDIEventBlock() const {
        return _scheduleMIDIEventBlock.get();
    }
    platform::audiounit::AUHostTransportStateBlock transportStateBlock() const { return _transportStateBlock.get(); }

    // One render cycle, on the render thread:
    // - kAudioUnitErr_Uninitialized while no input buffer is allocated;
    // - kAudioUnitErr_TooManyFramesToProcess above the frame limit or the
    //   input buffer's capacity, whichever is smaller;
    // - kAudio_ParamError for an output list the cycle cannot serve (see
    //   servesOutput); nothing is pulled then and nothing written;
    // - with a pull-input block, the input is pulled into the input buffer
    //   (the block's failure is returned as it is); without one the cycle
    //   renders from silence, so the chorus's tail plays out;
    // - kAudio_ParamError when the pull left the input list without a
    //   buffer per channel with room for the cycle;
    // - output buffers without memory are pointed at the input buffer, so
    //   the cycle runs in place there and the host reads its output there;
    // - then the kernel renders the cycle with its events.
    // `midiOutput` is the host's MIDI output for this cycle, as the calling
    // render block captured it; the adapter's stored block is never read
    // here, since the host may replace it at any time.
    platform::audiounit::AUAudioUnitStatus render(
        platform::audiounit::AudioUnitRenderActionFlags* actionFlags,
        const platform::audiounit::AudioTimeStamp* timestamp, platform::audiounit::AUAudioFrameCount frameCount,
        std::int64_t outputBusNumber, platform::audiounit::AudioBufferList* outputData,
        const platform::audiounit::AURenderEvent* realtimeEventListHead,
        const platform::audiounit::AURenderPullInputBlock* pullInputBlock,
        const platform::audiounit::AUMIDIOutputEventBlock* midiOutput) noexcept;

    // True when a cycle of `frameCount` frames can fill `outputData`: one
    // buffer per channel of the kernel, and, when the first buffer has
    // memory (the host's own, not in place), every buffer with memory and
    // room for the cycle. Render thread.
    bool servesOutput(const platform::audiounit::AudioBufferList* outputData,
                      platform::audiounit::AUAudioFrameCount frameCount) const noexcept;

    // A render block of the adapter's own: the cycle above, except that it
    // always pulls (no pull-input block: kAudioUnitErr_NoConnection),
    // renders as output 0, and uses the MIDI output stored when it was made.
    // It keeps the adapter alive.
    platform::audiounit::AUInternalRenderBlock internalRenderBlock();

    // Points the kernel at the input buffer and `outputData` and calls its
    // alternative hook, which renders nothing. Returns 0.
    platform::audiounit::AUAudioUnitStatus render2(platform::audiounit::AUAudioFrameCount frameCount,
                                                   platform::audiounit::AudioBufferList* outputData) noexcept;

    float getSamplerate() const { return _kernel.getSamplerate(); }
    // Hz; the kernel and the chorus take it (see the kernel's setSamplerate).
    void setSamplerate(float rate) { _kernel.setSamplerate(rate); }

    // For inspection while no cycle renders.
    const Riv_Eriruz_Erazudare_DSPKernel& kernel() const { return _kernel; }
    const BufferedInputBus& bufferedInputBus() const { return _inputBus; }

private:
    platform::audiounit::AUAudioUnitStatus renderCycle(
        const platform::audiounit::AudioTimeStamp* timestamp, platform::audiounit::AUAudioFrameCount frameCount,
        std::int64_t outputBusNumber, platform::audiounit::AudioBufferList* outputData,
        const platform::audiounit::AURenderEvent* events, const platform::audiounit::AURenderPullInputBlock* pull,
        bool mustPull, const platform::audiounit::AUMIDIOutputEventBlock* midiOutput) noexcept;

    Riv_Eriruz_Erazudare_DSPKernel _kernel;
    BufferedInputBus _inputBus;
    platform::audiounit::BlockSlot<platform::audiounit::AUHostMusicalContextBlock> _musicalContext;
    platform::audiounit::BlockSlot<platform::audiounit::AUMIDIOutputEventBlock> _outputEventBlock;
    platform::audiounit::BlockSlot<platform::audiounit::AUHostTransportStateBlock> _transportStateBlock;
    platform::audiounit::BlockSlot<platform::audiounit::AUScheduleMIDIEventBlock> _scheduleMIDIEventBlock;
    std::shared_ptr<platform::audiounit::AUAudioUnitBus> _outputBus;
};

}  // namespace zov
