#pragma once

#include "platform/midi/meta_event.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zov {

using platform::midi::MIDIMetaEvent;

// A meta event of any length as the platform's MIDIMetaEvent record: one
// zero-filled block of 12 + n bytes (type, three zero bytes, the 32-bit data
// length, the n data bytes, then four zero bytes), lent to callers as a
// read-only record pointer. Immutable once built, so any thread may lend it.
class MyMetaEvent {
public:
    // Throws std::length_error for more data than a 32-bit length can count.
    MyMetaEvent(std::uint8_t type, const std::vector<std::uint8_t>& data);
    MyMetaEvent(const MyMetaEvent&) = delete;
    MyMetaEvent& operator=(const MyMetaEvent&) = delete;

    // Calls `body` once, now, with the record; the pointer is valid only
    // during the call.
    template <typename Body>
    void withMIDIMetaEventPtr(Body&& body) const {
        body(static_cast<const MIDIMetaEvent*>(event_));
    }

    std::int64_t size() const noexcept { return size_; }
    const std::uint8_t* mem() const noexcept { return mem_.get(); }

private:
    std::int64_t size_;
    std::unique_ptr<std::uint8_t[]> mem_;
    MIDIMetaEvent* event_;
};

// Builds a sequencer-specific record of three zero bytes and lends it once.
void test_MyMetaEvent();

}  // namespace zov
