#pragma once

#include "platform/audiounit/render_blocks.h"
#include "platform/audiounit/render_event_list.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform::audioengine {

// The MIDI that the engine's sequencer schedules into one audio-unit node.
// The sequencer posts a cycle's events before the graph renders, each with
// its offset into the cycle; when the node renders, the events due within
// the frames it renders reach the unit's render block as its render event
// list, in time order, stamped with their sample times on the unit's time
// line. An event due later than those frames waits for the next render.
//
// Offsets come at the engine's rate and are converted to the unit's; where
// the two differ (a mixer resamples the unit), timing is as close as the
// resampler's reading ahead allows.
//
// Room is made once by reserve(), on a host thread while nothing renders
// through the node. post() and takeDue() run on the render thread and never
// allocate, lock, print or wait; an event that finds no room is refused and
// counted, and whoever posted it offers it again in a later cycle.
class ScheduledMIDIEvents {
public:
    // Room for this many records of the platform's size (a MIDI message of
    // up to 275 bytes takes one) ...
    static constexpr std::size_t kRecordSlots = 512;
    // ... and for this many message bytes, waiting at once.
    static constexpr std::size_t kMessageBytes = 16384;

    ScheduledMIDIEvents() = default;
    ScheduledMIDIEvents(const ScheduledMIDIEvents&) = delete;
    ScheduledMIDIEvents& operator=(const ScheduledMIDIEvents&) = delete;

    // Host thread, while nothing renders through the node. Idempotent.
    void reserve();
    // The unit's rate, in Hz; until it is known offsets are taken as they come.
    void setSampleRate(double sampleRate) { sample_rate_ = sampleRate; }

    // Render thread (or a host thread while nothing renders). Schedules
    // `message` `offset` frames, counted at `cycleRate`, after the start of
    // the cycle that renders next (0 and below: at its start). False when
    // there is no room: nothing is kept.
    bool post(std::int64_t offset, double cycleRate, std::span<const std::uint8_t> message,
              platform::audiounit::AURenderEventType type = platform::audiounit::AURenderEventMIDI) noexcept;

    // Render thread: the events due within `frames` frames from
    // `sampleTime`, linked in time order (events of one time in the order
    // they were posted); null when none is due. Valid until the next call.
    const platform::audiounit::AURenderEvent* takeDue(platform::audiounit::AUEventSampleTime sampleTime,
                                                      platform::audiounit::AUAudioFrameCount frames) noexcept;

    // Events waiting; render thread, or a host thread while nothing renders.
    std::size_t size() const noexcept { return waiting_[current_].size(); }
    // Calls of takeDue() so far, one each time the unit renders; render
    // thread, or a host thread while nothing renders.
    std::uint64_t takes() const noexcept { return takes_; }
    // Events refused for want of room, since the node was made. Any thread.
    std::uint64_t refused() const noexcept { return refused_.load(std::memory_order_relaxed); }

private:
    struct Waiting {
        std::int64_t due = 0;  // frames after the start of the next render, at the unit's rate
        std::uint32_t offset = 0;  // of its bytes in the pool
        std::uint16_t length = 0;
        platform::audiounit::AURenderEventType type = platform::audiounit::AURenderEventMIDI;
    };

    // Two sets, so that what waits on can be copied from one to the other.
    std::array<std::vector<Waiting>, 2> waiting_;  // in order of due
    std::array<std::vector<std::uint8_t>, 2> bytes_;
    std::size_t current_ = 0;
    std::size_t slots_ = 0;  // record slots the waiting events take
    platform::audiounit::RenderEventList list_;
    double sample_rate_ = 0.0;
    bool reserved_ = false;
    std::uint64_t takes_ = 0;
    std::atomic<std::uint64_t> refused_{0};
};

}  // namespace platform::audioengine
