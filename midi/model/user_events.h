#pragma once

#include "midi/events/midi_constants.h"
#include "midi/model/event_node.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zov {

// An event whose content is a run of payload bytes: the music sequence's
// user-data event, and the base of the system-exclusive and meta nodes.
// `length` is the payload length as the last writer stated it and `data`
// the payload; the two are independent, except that setData() and the meta
// setters set `length` from `data`. Nothing is validated.
class UserEvent : public EventNode {
public:
    UserEvent() { setStatusMask(0xFF); }

    std::uint32_t length() const { return length_; }
    void setLength(std::uint32_t length) { length_ = length; }

    // The payload; the mutable form replaces or appends in place.
    const std::vector<std::uint8_t>& data() const { return data_; }
    std::vector<std::uint8_t>& data() { return data_; }

    // Each byte as "%2X" (a blank pads values below 0x10) followed by a
    // blank: [0xF0, 0x05] gives "F0  5 ". Empty for no payload.
    using EventNode::toHex;
    virtual std::string toHex() const;

    // One character per byte: ASCII for 0x01...0x7F, the Latin-1 character
    // (UTF-8 encoded) from 0x80 on, and a NUL character for 0x00.
    virtual std::string toText() const;

    // A copy of the payload.
    std::vector<std::uint8_t> getData() const { return data_; }

    // Appends `dat` to the payload and sets `length` to the payload's new
    // size; `len` is not used. Callers use it on a fresh node, where the
    // payload becomes `dat`.
    void setData(std::uint32_t len, const std::vector<std::uint8_t>& dat);

    // The number of payload bytes (not `length`).
    std::int64_t getLength() const { return static_cast<std::int64_t>(data_.size()); }

    // The base lines, then length, data, hexadecimal and verbose lines.
    void dumpout() const override;

protected:
    // The payload as a bracketed decimal list: "[65, 66]".
    std::string dataText() const;

private:
    std::uint32_t length_ = 0;
    std::vector<std::uint8_t> data_;
};

// A system-exclusive message. The payload is kept as given: nothing adds the
// start and end bytes or checks for them.
class SystemExclusiveEvent : public UserEvent {
public:
    SystemExclusiveEvent() { setStatusMask(STATUS_SYSEX); }

    // Start and end of exclusive.
    std::uint8_t start() const { return STATUS_SYSEX; }
    std::uint8_t stop() const { return STATUS_EOX; }

    // Read only by the dump; not a meta type.
    std::uint8_t type() const { return type_; }
    void setType(std::uint8_t type) { type_ = type; }

    // Exactly four lines: type, length, data and hexadecimal; no base lines.
    void dumpout() const override;

private:
    std::uint8_t type_ = 0xF0;
};

// Placeholders for music-sequence events the song model keeps by position
// only: the extended note-on event (made by nothing), the parameter event
// and the audio-unit preset event (whose contents are not kept).
class AExtendedNoteOnEvent : public EventNode {};
class AParameterEvent : public EventNode {};
class AAUPresetEvent : public EventNode {};

}  // namespace zov
