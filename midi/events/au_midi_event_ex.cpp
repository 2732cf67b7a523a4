/*
 * Builds, refills and prints MIDI events whose record and message share one block. Each
 * constructor sizes the block through allocate() before it writes a field, because that call sets
 * the pointers everything else goes through. A refill reuses the block and changes only the
 * record, the message bytes and the current count, while the capacity fixed at construction
 * decides what fits.
 */
#include "midi/events/au_midi_event_ex.h"

#include "common/log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace zov {

namespace {

// A record's `length` is 16 bits: a longer message is cut to what it can
// describe, so that header and payload always agree, and the cut is logged.
std::uint32_t storableCount(std::size_t count) {
    if (count <= AUMIDIEventEx::kMaxLength) {
        return static_cast<std::uint32_t>(count);
    }
    safeprint("WARNING: The data length " + std::to_string(count) + " exceeds the " +
              std::to_string(AUMIDIEventEx::kMaxLength) + " bytes an event can hold; the rest is dropped.");
    // Constructors narrow the count to the record's 16-bit length, and this cap keeps that cast
    // lossless: 70000 bytes come out as 65535, and 4465 are dropped.
    return AUMIDIEventEx::kMaxLength;
}

}  // namespace

// Sets every pointer and size the object relies on, so it must run before event_ or data_ is used.
// A five-byte message gives a block of 29 bytes and a capacity of 5; a one-byte message gives 25
// bytes and a capacity of 3, since the record already has room for three.
void AUMIDIEventEx::allocate(std::uint32_t count) {
    size_ = static_cast<std::int64_t>(sizeof(AUMIDIEvent)) + count;
    mem_ = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(size_));  // zero-filled
    event_ = new (mem_.get()) AUMIDIEvent{};
    data_ = mem_.get() + platform::audiounit::kMIDIDataOffset;
    datacount_ = count;
    // The record's own three data bytes are always there, even for shorter payloads.
    capacity_ = std::max<std::uint32_t>(count, sizeof(AUMIDIEvent::data));
}

AUMIDIEventEx::AUMIDIEventEx(AURenderEventType type, const std::vector<std::uint8_t>& bytes,
                             std::uint32_t length, AUEventSampleTime time) {
    if (length > bytes.size()) {
        safeprint("WARNING: The length parameter " + std::to_string(length) + " is not equal to the data length " +
                  std::to_string(bytes.size()) + ".");
    }
    const std::uint32_t count = storableCount(bytes.size());
    allocate(count);
    event_->eventSampleTime = time;
    event_->eventType = type;
    event_->length = static_cast<std::uint16_t>(count);
    std::copy_n(bytes.data(), count, data_);
}

AUMIDIEventEx::AUMIDIEventEx(AURenderEventType type, const std::uint8_t* raw, std::uint32_t length,
                             AUEventSampleTime time) {
    // A null pointer becomes an empty message, whatever length says, so the event still has a
    // valid record and the copy below is skipped.
    const std::uint32_t count = raw != nullptr ? storableCount(length) : 0;
    allocate(count);
    event_->eventSampleTime = time;
    event_->eventType = type;
    event_->length = static_cast<std::uint16_t>(count);
    if (count > 0) {
        std::memcpy(data_, raw, count);
    }
}

AUMIDIEventEx::AUMIDIEventEx(const AUMIDIEvent& ev, std::uint16_t length) {
    allocate(length);
    event_->next = ev.next;
    event_->eventSampleTime = ev.eventSampleTime;
    event_->eventType = ev.eventType;
    event_->reserved = ev.reserved;
    event_->length = length;
    event_->cable = ev.cable;
    const std::uint8_t* source = platform::audiounit::midiBytes(ev);
    if (length > 0) {
        std::memcpy(data_, source, length);
    }
    // The record's own data bytes always come along, also for messages shorter than three.
    std::memcpy(event_->data, ev.data, sizeof ev.data);
}

// Sizes the new block by the source's byte count rather than its header length, because the header
// can be overwritten through event() without the count following. Data bytes past a message
// shorter than three stay as allocate() left them.
AUMIDIEventEx::AUMIDIEventEx(const AUMIDIEventEx& e) {
    allocate(e.datacount_);
    const AUMIDIEvent& header = e.event();
    event_->next = header.next;
    event_->eventSampleTime = header.eventSampleTime;
    event_->eventType = header.eventType;
    event_->reserved = header.reserved;
    event_->length = static_cast<std::uint16_t>(e.datacount_);
    event_->cable = header.cable;
    if (e.datacount_ > 0) {
        std::memcpy(data_, e.data_, e.datacount_);
    }
}

AUMIDIEventEx::AUMIDIEventEx(const std::vector<std::uint8_t>& bytes) {
    const std::uint32_t count = storableCount(bytes.size());
    allocate(count);
    event_->eventType = platform::audiounit::AURenderEventMIDISysEx;
    event_->length = static_cast<std::uint16_t>(count);
    std::copy_n(bytes.data(), count, data_);
}

std::vector<std::uint8_t> AUMIDIEventEx::array() const { return {data_, data_ + datacount_}; }

void AUMIDIEventEx::InitializeWith(const AUMIDIEvent& aumi) noexcept {
    const std::uint32_t length = aumi.length;
    // Checked before anything is written, so a refused message leaves the event intact. An event
    // built with three bytes refuses a four-byte message even though that is far below MAXBYTES.
    if (length > MAXBYTES || length > capacity_) {
        return;
    }
    const std::uint8_t* source = platform::audiounit::midiBytes(aumi);
    // The record copy already brings the first three message bytes with it. memmove allows the
    // source to be this event's own record.
    std::memmove(static_cast<void*>(event_), &aumi, sizeof(AUMIDIEvent));
    copy(source, length);
}

// Brings the message bytes in and makes `length()` agree with the record.
// The caller has checked that they fit.
void AUMIDIEventEx::copy(const std::uint8_t* from, std::uint32_t length) noexcept {
    // Messages of up to three bytes arrived with the record, so only longer ones need bytes
    // written behind it.
    if (length > sizeof(AUMIDIEvent::data)) {
        std::memmove(data_, from, length);
    }
    // Only the count shrinks or grows here; capacity_ stays, so a short refill does not stop a
    // later long one from fitting.
    datacount_ = length;
}

// Bytes 90 3C 05 give "903C 5". The buffer holds two characters and the terminator, which is
// enough because a byte never needs more than two hex digits.
std::string AUMIDIEventEx::toHex() const {
    std::string text;
    text.reserve(2 * datacount_);
    for (std::uint32_t i = 0; i < datacount_; ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%2X", static_cast<unsigned>(data_[i]));
        text += digits;
    }
    return text;
}

std::string AUMIDIEventEx::toText() const {
    std::string text;
    text.reserve(datacount_);
    for (std::uint32_t i = 0; i < datacount_; ++i) {
        const std::uint8_t byte = data_[i];
        if (byte < 0x80) {
            text += static_cast<char>(byte);
        } else {
            // Bytes from 0x80 up become two UTF-8 bytes, the top two bits in the first and the low
            // six in the second: 0xE9 turns into 0xC3 0xA9.
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

}  // namespace zov
