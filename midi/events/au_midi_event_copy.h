#pragma once

#include "midi/events/au_midi_event_ex.h"

#include <cstdint>
#include <memory>
#include <type_traits>

namespace zov {

// A pooled event's record and message bytes as one fixed-size value, for
// handing from the render thread to the main queue through a real-time
// mailbox (platform/dispatch/mailbox.h): the render thread copies the event
// without allocating, and the main queue builds the new event object that
// the monitor stores.
struct AUMIDIEventCopy {
    AUMIDIEvent header{};
    std::uint32_t count = 0;  // message bytes held, at most MAXBYTES
    std::uint8_t bytes[AUMIDIEventEx::MAXBYTES]{};

    // Render thread: no allocation. A message longer than MAXBYTES (which a
    // pooled event never holds) keeps its first MAXBYTES bytes.
    static AUMIDIEventCopy from(const AUMIDIEventEx& event) noexcept;

    // Main thread: a new event of the record's type and sample time holding
    // the message bytes, as AUMIDIEventEx(type, bytes, length, time) builds it.
    std::shared_ptr<AUMIDIEventEx> makeEvent() const;
};

static_assert(std::is_trivially_copyable_v<AUMIDIEventCopy>);

}  // namespace zov
