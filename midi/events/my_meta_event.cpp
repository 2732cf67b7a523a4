/*
 * Packs a meta event's type, length and data into one owned block laid out as the platform's
 * record.
 */
#include "midi/events/my_meta_event.h"

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace zov {

MyMetaEvent::MyMetaEvent(std::uint8_t type, const std::vector<std::uint8_t>& data) {
    // Checked before anything is allocated, so the cast to 32 bits below cannot truncate.
    if (data.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("MyMetaEvent: more data bytes than a meta event can count");
    }
    // Three data bytes give 15: they occupy offsets 8 to 10, with four zero bytes behind.
    size_ = static_cast<std::int64_t>(data.size() + sizeof(MIDIMetaEvent));
    mem_ = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(size_));  // zero-filled
    event_ = new (mem_.get()) MIDIMetaEvent{};
    event_->metaEventType = type;
    event_->dataLength = static_cast<std::uint32_t>(data.size());
    if (!data.empty()) {
        std::memcpy(mem_.get() + offsetof(MIDIMetaEvent, data), data.data(), data.size());
    }
}

void test_MyMetaEvent() {
    const MyMetaEvent event(0x7F, {0, 0, 0});
    event.withMIDIMetaEventPtr([](const MIDIMetaEvent*) {});
}

}  // namespace zov
