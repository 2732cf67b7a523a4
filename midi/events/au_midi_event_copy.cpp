/*
 * Copies a pooled event into a fixed-size value and later rebuilds an event object from it; the
 * byte count is clamped before the copy, so the fixed array is never overrun.
 */
#include "midi/events/au_midi_event_copy.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zov {

AUMIDIEventCopy AUMIDIEventCopy::from(const AUMIDIEventEx& event) noexcept {
    AUMIDIEventCopy copy;
    copy.header = event.event();
    copy.count = std::min(event.length(), AUMIDIEventEx::MAXBYTES);
    std::memcpy(copy.bytes, event.data(), copy.count);
    return copy;
}

std::shared_ptr<AUMIDIEventEx> AUMIDIEventCopy::makeEvent() const {
    const std::vector<std::uint8_t> message(bytes, bytes + count);
    return std::make_shared<AUMIDIEventEx>(header.eventType, message, count, header.eventSampleTime);
}

}  // namespace zov
