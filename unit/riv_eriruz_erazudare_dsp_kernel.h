#pragma once

#include "dsp/effects/multichorus_audio_module.h"
#include "dsp/oscillators/modulator.h"
#include "platform/audiounit/audio_buffer_list.h"
#include "platform/dispatch/mailbox.h"
#include "unit/band_split_filter3.h"
#include "unit/dsp_kernel.h"
#include "unit/parameter_addresses.h"
#include "unit/parameter_range.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace zov {

// The chorus kernel: the values that rendering reads (parameters, bypass,
// the buffers of the current cycle, the frame limit) and the stereo chorus
// itself, held by value. Between events it copies input to output and runs
// the chorus in place on the two output channels.
//
// Threads. The render thread runs processWithEvents (and through it every
// event). setParameter and getParameter may run on any other thread at any
// time, also while a cycle renders: the values are atomics, and a chorus
// setting changed off the render thread is only noted there and reaches the
// chorus at the start of the next cycle (or at the next init), so the
// render thread never sees a half-written chorus. Parameter events of a
// cycle reach the chorus at once, at their sample. reset and setBypassed may
// come while a cycle renders too: the render thread clears the chorus
// itself (see reset and process). init, setSamplerate, setBuffers and
// setMaximumFramesToRender run on the thread that owns the kernel while no
// cycle renders (setBuffers on the render thread just before a cycle).
//
// Each accepted parameter change is reported as the line
// "unit received parameter : address:<n>, value:<v>": printed directly by
// setParameter, and for parameter events posted from the render thread to
// the main queue, which prints them in order.
//
// The kernel is large (the chorus and the band splitter hold about 130 KB of
// delay lines and buffers): keep it on the heap, never on a stack.
// Construct and destroy it on the main thread (its mailbox is served by the
// main run loop).
class Riv_Eriruz_Erazudare_DSPKernel final : public DSPKernel {
public:
    Riv_Eriruz_Erazudare_DSPKernel();
    ~Riv_Eriruz_Erazudare_DSPKernel() override;

    // Sample rate (narrowed to float) and channel count, then reset(). The
    // chorus is re-activated at the rate with every setting made so far.
    void init(int channelCount, double sampleRate);
    // Hz. The band splitter and the chorus take the rate (the chorus whole
    // Hz) and the chorus is re-activated. A rate that is not a finite
    // number of at least 1 Hz is ignored: every coefficient would follow it.
    // Above 192 kHz the chorus allocates delay lines long enough for the
    // rate; when it cannot, std::bad_alloc is thrown and the kernel keeps
    // its rate.
    void setSamplerate(float rate);
    float getSamplerate() const noexcept { return fSamplerate.load(std::memory_order_relaxed); }
    // Clears the band splitter, and has the render thread clear the
    // chorus's delay lines and filter states at the start of the next
    // cycle, so that silence in gives silence out from then on. The LFO
    // phases and the levels carry on. Any thread but the render thread,
    // also while a cycle renders.
    void reset();

    // The buffers of the coming cycle, not owned; the render thread calls
    // this before processWithEvents. The kernel renders as many channels as
    // both lists hold (at most numChannels) and runs the chorus only when
    // both hold two.
    void setBuffers(const platform::audiounit::AudioBufferList* inBufferList,
                    platform::audiounit::AudioBufferList* outBufferList, int outputNumber) noexcept;

    // Largest frame count the adapter accepts per cycle; 4096 at first.
    std::int32_t getMaximumFramesToRender() const noexcept { return maxFrames.load(std::memory_order_relaxed); }
    void setMaximumFramesToRender(std::int32_t frames) noexcept {
        maxFrames.store(frames, std::memory_order_relaxed);
    }
    // The platform's bypass: the input passes unchanged. When it ends, the
    // chorus starts from silence (see process).
    bool getBypassed() const noexcept { return bBypass.load(std::memory_order_relaxed); }
    void setBypassed(bool bypassed) noexcept { bBypass.store(bypassed, std::memory_order_relaxed); }

    // Holds every value stored under `address` from now on to `range`,
    // parameter events included. Until then a slot takes any number. The
    // parameter tree gives each parameter's range as the unit is built,
    // before any cycle renders; a range whose ends are out of order (or not
    // numbers) is ignored.
    void setParameterRange(platform::audiounit::AUParameterAddress address, const ParameterRange& range) noexcept;

    // Stores `value` under `address` (0..18, or 10000..10018 for the MIDI
    // controller assigned to parameter address - 10000), held to the
    // address's range, and prints the parameter line with the value stored;
    // addresses 3..18 are also chorus settings. Any other address is ignored
    // silently, and so is NaN, and a value that is not a finite number for
    // a chorus setting. Any thread but the render thread.
    void setParameter(platform::audiounit::AUParameterAddress address, platform::audiounit::AUValue value);
    // The stored value; 0.0 for an address the kernel does not keep. Before
    // anything sets it, a controller slot reads NaN. Any thread.
    platform::audiounit::AUValue getParameter(platform::audiounit::AUParameterAddress address) const noexcept;

    // Hands the chorus settings changed off the render thread to the chorus.
    // The render thread calls it at the start of each cycle; call it
    // elsewhere only while no cycle renders.
    void applyPendingParameters() noexcept;

    // Forward incoming MIDI to the host's MIDI output; nothing sets it in
    // the product.
    bool getMidiThru() const noexcept { return midiThru.load(std::memory_order_relaxed); }
    void setMidiThru(bool thru) noexcept { midiThru.store(thru, std::memory_order_relaxed); }

    int channelCount() const noexcept { return numChannels; }

    // For inspection while no cycle renders.
    const effects::multichorus_audio_module& getChorus() const noexcept { return chorus; }
    const BandSplitFilter3& getBands() const noexcept { return bands; }

    // Lines the render thread could not post because the main queue fell
    // too far behind.
    std::uint64_t droppedParameterLines() const noexcept { return lines_.dropped(); }

protected:
    // Hands over the settings changed off the render thread, and clears the
    // chorus when a reset asked for it.
    void beginCycle() noexcept override;
    // Copies input to output (unless in place), then runs the chorus on the
    // output unless bypassed by the platform flag or by a non-zero
    // "Effect Bypass" parameter. The chorus is not fed while it does not
    // run, so the first slice it runs in again starts it from silence
    // rather than from what it held when it stopped.
    void process(platform::audiounit::AUAudioFrameCount frameCount,
                 platform::audiounit::AUAudioFrameCount bufferOffset) noexcept override;
    void setParameterAutomated(platform::audiounit::AUParameterAddress address, platform::audiounit::AUValue value,
                               platform::audiounit::AUEventSampleTime time) noexcept override;
    // Forwards the event on cable 0 when midiThru is on and a MIDI output is
    // set; real-time clock and transport bytes (0xF8, 0xFA, 0xFB, 0xFC, 0xFF)
    // are never forwarded.
    void handleMIDIEvent(const platform::audiounit::AUMIDIEvent& event) noexcept override;

private:
    struct ParameterLine {
        platform::audiounit::AUParameterAddress address;
        platform::audiounit::AUValue value;
    };
    static void print(const ParameterLine& line);

    // Where `address` lies among the kernel's slots, parameters first, then
    // controllers; none for an address the kernel does not keep.
    static std::optional<std::size_t> slotIndex(platform::audiounit::AUParameterAddress address) noexcept;
    // The slot that holds `address`; null for an address the kernel does not keep.
    const std::atomic<float>* slot(platform::audiounit::AUParameterAddress address) const noexcept;
    std::atomic<float>* slot(platform::audiounit::AUParameterAddress address) noexcept {
        return const_cast<std::atomic<float>*>(std::as_const(*this).slot(address));
    }
    // Stores a value held to its range, and leaves the value stored in
    // `value`; says whether the address and value were accepted (`value`
    // is left alone when not).
    bool store(platform::audiounit::AUParameterAddress address, platform::audiounit::AUValue& value) noexcept;

    int numChannels = 2;
    const platform::audiounit::AudioBufferList* inBufferListPtr = nullptr;
    platform::audiounit::AudioBufferList* outBufferListPtr = nullptr;
    int currentOutputNumber = 0;
    std::atomic<float> fSamplerate{48000.0f};  // Hz
    std::array<std::atomic<float>, kParameterCount> fParameters;
    std::array<std::atomic<float>, kParameterCount> fControllers;
    // The range of each slot, indexed as slotIndex() says. Written only
    // before rendering starts.
    std::array<ParameterRange, 2 * kParameterCount> ranges_{};
    dsp::Modulator mod;
    BandSplitFilter3 bands;
    effects::multichorus_audio_module chorus;
    std::atomic<bool> bBypass{false};
    std::atomic<bool> midiThru{false};
    std::atomic<std::int32_t> maxFrames{4096};

    // Bit i: chorus setting i changed off the render thread.
    std::atomic<std::uint32_t> pendingChorus_{0};
    // A reset the render thread has not carried out on the chorus yet.
    std::atomic<bool> resetPending_{false};
    // Render thread only: the chorus missed a slice, so what it holds is
    // older than what it is about to be fed.
    bool chorusStale_ = false;
    // The render thread's parameter lines, printed on the main queue.
    platform::dispatch::MainQueueMailbox<ParameterLine> lines_;
};

}  // namespace zov
