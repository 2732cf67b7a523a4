#pragma once

#include "platform/audiounit/render_event.h"

#include <cstdint>
#include <vector>

namespace zov {

using platform::audiounit::AUEventSampleTime;
using platform::audiounit::AUMIDIEvent;
using platform::audiounit::AURenderEvent;

// The lists that the render-list processors (sorter, mixer, splitter) hand
// out: records allocated one by one and linked through `next`, laid out as a
// host lays out its own list. Every record is zero-filled and at least one
// whole AURenderEvent; a message longer than the record's room runs on
// behind it, so a reader may take `length` bytes from data[0] of any record.

// One MIDI record that a processor has taken from a host's list: its MIDI
// view (a copy the processor may change) and its message bytes in place.
struct TakenEvent {
    AUMIDIEvent view;
    const std::uint8_t* message;  // `view.length` bytes, in the host's list
};

// A list under construction, head and tail.
class RenderEventChain {
public:
    // Appends a new record holding `event.view` with `next` cleared; the
    // message bytes after the view's three are copied from `event.message`.
    // Allocates.
    AURenderEvent& append(const TakenEvent& event);

    AURenderEvent* head() const noexcept { return head_; }

private:
    AURenderEvent* head_ = nullptr;
    AURenderEvent* tail_ = nullptr;
};

// Orders taken events by sample time, earliest first; events of equal time
// keep their order.
void sortByTime(std::vector<TakenEvent>& events);

// Builds a list of `events` in their order and returns its head (null for
// none). `copies` is emptied and gets a copy of each record as built, before
// it was linked. Allocates.
AURenderEvent* buildList(const std::vector<TakenEvent>& events, std::vector<AURenderEvent>& copies);

// Frees every record of a list built by RenderEventChain; null is fine.
void freeRenderEventList(AURenderEvent* head) noexcept;

// `time` moved by `offset` samples, held at the ends of the 64-bit range
// instead of wrapping.
AUEventSampleTime offsetSampleTime(AUEventSampleTime time, std::int64_t offset) noexcept;

}  // namespace zov
