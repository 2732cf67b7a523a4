#pragma once

#include "platform/audiounit/render_event.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace platform::audiounit {

// A render event list laid out the way a host lays one out: every record is
// a whole AURenderEvent, a MIDI message too long for its record runs on into
// the memory right behind it, and `head()` links the records in the order
// they were added. The host side of a render call: a test host or a player
// builds the cycle's list here and passes `head()` to the render block.
//
// After `reserve`, building a list of that size allocates nothing, and
// `clear()` keeps the room, so one list can serve every cycle.
class RenderEventList {
public:
    RenderEventList() = default;
    RenderEventList(const RenderEventList&) = delete;
    RenderEventList& operator=(const RenderEventList&) = delete;

    // Room for `records` records that carry `messageBytes` message bytes in all.
    void reserve(std::size_t records, std::size_t messageBytes = 0);

    // Forgets every record; the room stays.
    void clear() noexcept;

    // Appends a MIDI record of `type` (MIDI unless told otherwise) holding
    // `message`; `length` is the message's size, cut at 65535 bytes, the most
    // a record can describe. Returns the record's index.
    std::size_t addMIDI(AUEventSampleTime time, std::span<const std::uint8_t> message,
                        std::uint8_t cable = 0, AURenderEventType type = AURenderEventMIDI);
    std::size_t addMIDI(AUEventSampleTime time, std::initializer_list<std::uint8_t> message,
                        std::uint8_t cable = 0, AURenderEventType type = AURenderEventMIDI);

    // A parameter change (type 1) and a parameter ramp (type 2).
    std::size_t addParameter(AUEventSampleTime time, std::uint64_t address, float value);
    std::size_t addParameterRamp(AUEventSampleTime time, std::uint64_t address, float value,
                                 std::uint32_t rampDurationSampleFrames);

    // The record at `index`, to set fields no add function sets. Valid until
    // the next add; `next` is rewritten by `head()`.
    AURenderEvent& operator[](std::size_t index);
    const AURenderEvent& operator[](std::size_t index) const;

    std::size_t size() const noexcept { return starts_.size(); }
    bool empty() const noexcept { return starts_.empty(); }

    // The first record, every record linked to the one added after it and
    // the last one's `next` null; null for an empty list. Valid until the
    // list changes.
    const AURenderEvent* head() noexcept;

private:
    AURenderEvent& append(std::size_t messageBytes);

    std::vector<AURenderEvent> slots_;  // records, long ones over several slots
    std::vector<std::size_t> starts_;   // first slot of each record
};

}  // namespace platform::audiounit
