#pragma once

#include "platform/audiounit/audio_time_stamp.h"
#include "platform/audiounit/au_parameter_types.h"
#include "platform/audiounit/render_blocks.h"
#include "platform/audiounit/render_event.h"

namespace zov {

// The part of a real-time kernel that knows nothing of the effect: it
// renders one render cycle in slices split at the sample times of the
// cycle's events, so that every parameter event takes effect at its exact
// sample, and dispatches each event by its type.
//
// Everything here runs on the host's render thread, one cycle at a time,
// and neither allocates, locks nor waits.
class DSPKernel {
public:
    DSPKernel() = default;
    virtual ~DSPKernel() = default;
    DSPKernel(const DSPKernel&) = delete;
    DSPKernel& operator=(const DSPKernel&) = delete;

    // Renders `frameCount` frames of the current buffers, applying every
    // event of the list from `events` on whose sample time falls inside the
    // cycle at that time: an event at frame k renders frames 0..k-1 before
    // it; events at the same time are all applied before the frame at that
    // time, in list order; a late event is applied before the first frame;
    // an event at or beyond the end of the cycle is applied after the last
    // frame, so it affects the next cycle. Only the time stamp's mSampleTime
    // is read. `midiOutput` is the host's MIDI output for this cycle (may be
    // null); it is kept in midiOut, also for a cycle of 0 frames, which
    // renders nothing and applies no event.
    void processWithEvents(const platform::audiounit::AudioTimeStamp* timestamp,
                           platform::audiounit::AUAudioFrameCount frameCount,
                           const platform::audiounit::AURenderEvent* events,
                           const platform::audiounit::AUMIDIOutputEventBlock* midiOutput) noexcept;

    // Where a cycle with this time stamp starts: its mSampleTime toward zero,
    // 0 without a time stamp or for one that is not a number, and held at
    // the ends of the 64-bit range beyond them. Any thread.
    static platform::audiounit::AUEventSampleTime cycleStart(
        const platform::audiounit::AudioTimeStamp* timestamp) noexcept;

    // The MIDI output handed to the last processWithEvents; it belongs to the
    // caller and is only used within that call.
    const platform::audiounit::AUMIDIOutputEventBlock* midiOutput() const noexcept { return midiOut; }

    // An alternative processing hook; nothing renders through it.
    virtual void process2(platform::audiounit::AUAudioFrameCount /*frameCount*/,
                          platform::audiounit::AUAudioFrameCount /*bufferOffset*/) noexcept {}

protected:
    // Called first in every processWithEvents, before any slice renders.
    virtual void beginCycle() noexcept {}
    // Renders `frameCount` frames starting `bufferOffset` frames into the
    // current buffers.
    virtual void process(platform::audiounit::AUAudioFrameCount /*frameCount*/,
                         platform::audiounit::AUAudioFrameCount /*bufferOffset*/) noexcept {}
    // One parameter event, at the sample where the kernel stands.
    virtual void setParameterAutomated(platform::audiounit::AUParameterAddress /*address*/,
                                       platform::audiounit::AUValue /*value*/,
                                       platform::audiounit::AUEventSampleTime /*time*/) noexcept {}
    // One MIDI or system-exclusive event; its bytes run on from
    // platform::audiounit::midiBytes(event) for event.length bytes.
    virtual void handleMIDIEvent(const platform::audiounit::AUMIDIEvent& /*event*/) noexcept {}

    // Applies `event` and every following one whose sample time is not
    // later than `now`, and moves `event` past them.
    void performAllSimultaneousEvents(platform::audiounit::AUEventSampleTime now,
                                      const platform::audiounit::AURenderEvent*& event) noexcept;
    // Dispatches one event: parameter and ramp events (a ramp jumps to its
    // end value) to setParameterAutomated, MIDI and system exclusive to
    // handleMIDIEvent; every other type is ignored.
    void handleOneEvent(const platform::audiounit::AURenderEvent& event) noexcept;

    const platform::audiounit::AUMIDIOutputEventBlock* midiOut = nullptr;
};

}  // namespace zov
