#pragma once

#include "platform/audiounit/render_event.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zov {

using platform::audiounit::AUEventSampleTime;
using platform::audiounit::AUMIDIEvent;
using platform::audiounit::AURenderEvent;
using platform::audiounit::AURenderEventType;

// One MIDI message in the form a render event list carries it: a platform
// AUMIDIEvent record followed directly by the message's further bytes, in one
// zero-filled block of 24 + n bytes that the object owns. The message starts
// at the record's data[0] (byte 21 of the block), so a message of more than
// three bytes runs on past the record without a gap. Beside the block it
// keeps the message's byte count and a few musical annotations.
//
// Events are shared by reference (std::shared_ptr); a copy is only ever made
// by building a new event. The render thread refills pooled events in place
// with InitializeWith(), which neither allocates nor logs.
class AUMIDIEventEx {
public:
    // The longest message a refill accepts, and the payload of a pooled event.
    static constexpr std::uint32_t MAXBYTES = 256;

    // The longest message an event can hold: the record's `length` is 16 bits.
    static constexpr std::uint32_t kMaxLength = 65535;

    // From a byte array: header `length` and payload are the bytes given.
    // `length` is only checked: a value above the number of bytes logs a
    // warning, and the event is still built from the bytes.
    AUMIDIEventEx(AURenderEventType type, const std::vector<std::uint8_t>& bytes, std::uint32_t length,
                  AUEventSampleTime time);

    // From `length` bytes at `raw` (none when `raw` is null).
    AUMIDIEventEx(AURenderEventType type, const std::uint8_t* raw, std::uint32_t length, AUEventSampleTime time);

    // From a record in place: `next`, sample time, type, `reserved` and `cable`
    // come from `ev`, and `length` message bytes are read from its data[0] on,
    // so a longer message must continue behind the record.
    explicit AUMIDIEventEx(const AUMIDIEvent& ev, std::uint16_t length = 3);

    // A new event with e's record fields and e's message, in a block of its
    // own. The annotations start at their defaults; they are not copied.
    explicit AUMIDIEventEx(const AUMIDIEventEx& e);

    // A system-exclusive event (type 9) at sample time 0.
    explicit AUMIDIEventEx(const std::vector<std::uint8_t>& bytes);

    AUMIDIEventEx& operator=(const AUMIDIEventEx&) = delete;

    // The record at the start of the block. Writing it replaces the whole
    // record, data[0..2] included; the bytes beyond and `length()` stay.
    AUMIDIEvent& event() noexcept { return *event_; }
    const AUMIDIEvent& event() const noexcept { return *event_; }
    AUMIDIEvent* pEvent() noexcept { return event_; }
    const AUMIDIEvent* pEvent() const noexcept { return event_; }

    // The message bytes, contiguous from the record's data[0].
    std::uint8_t* data() noexcept { return data_; }
    const std::uint8_t* data() const noexcept { return data_; }

    // A copy of the `length()` message bytes. Allocates.
    std::vector<std::uint8_t> array() const;

    // Number of message bytes held.
    std::uint32_t length() const noexcept { return datacount_; }

    // Size of the block in bytes: 24 + the payload count built with.
    std::int64_t size() const noexcept { return size_; }

    // Calls `body` once with the record, read-only.
    template <typename Body>
    void with(Body&& body) const {
        body(static_cast<const AUMIDIEvent*>(event_));
    }

    // Refills the event from a record in place, as it lies in a host's render
    // event list (the bytes of a long message behind it). A message longer
    // than MAXBYTES, or than the payload this event was built with, leaves the
    // event as it was (the record's three data bytes always fit). Otherwise
    // the record and all `aumi.length` bytes are copied, and `length()`
    // follows the record. Render thread: no allocation.
    void InitializeWith(const AUMIDIEvent& aumi) noexcept;

    // The message as text: two upper-case hex digits per byte ("%2X", a space
    // pads bytes below 0x10), and one character per byte (Latin-1, as UTF-8).
    std::string toHex() const;
    std::string toText() const;

    std::int64_t id = 0;         // identifier; the song export numbers its events
    double beats = 0.0;          // position in beats
    double duration = 0.0;       // duration in beats
    std::uint8_t meta = 127;     // meta-event type of an event with status 0xFD

private:
    // Builds the zeroed block for `count` message bytes.
    void allocate(std::uint32_t count);
    void copy(const std::uint8_t* from, std::uint32_t length) noexcept;

    std::int64_t size_ = 0;
    std::unique_ptr<std::uint8_t[]> mem_;
    AUMIDIEvent* event_ = nullptr;
    std::uint8_t* data_ = nullptr;
    std::uint32_t datacount_ = 0;
    std::uint32_t capacity_ = 0;  // message bytes the block can take from data[0]
};

}  // namespace zov
