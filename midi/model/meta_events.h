#pragma once

#include "midi/events/midi_constants.h"
#include "midi/model/node_text.h"
#include "midi/model/user_events.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace zov {

// A meta event of a standard MIDI file: its type byte and its payload, kept
// in `data` exactly as the file carries it. Every meta node has status value
// 0 and is told apart by `type`. A kind's default constructor sets its type
// and its nominal `length` and leaves `data` empty, so the two disagree
// until a setter runs; every setter replaces the payload and sets `length`
// to its size; getters read `data` only and, finding too few bytes, log
// "Fehler: Das <kind> Event ist nicht initialisiert." and return zeros.
class MetaEvent : public UserEvent {
public:
    // A sequencer-specific event (0x7F) without payload.
    MetaEvent() : MetaEvent(META_SPECIFIC, 0) {}

    // The byte after 0xFF in the file; any value is kept.
    std::uint8_t type() const { return type_; }
    void setType(std::uint8_t type) { type_ = type; }

protected:
    MetaEvent(std::uint8_t type, std::uint32_t nominalLength);

    // Empties `data`, appends `bytes` and sets `length` to their count.
    void replacePayload(const std::vector<std::uint8_t>& bytes);
    void replacePayload(std::initializer_list<std::uint8_t> bytes) { replacePayload(std::vector(bytes)); }

    // Whether `data` holds at least `count` bytes; logs the "not initialised"
    // line with `kind` (as in "Tempo") when it does not.
    bool payloadHolds(std::size_t count, std::string_view kind) const;

private:
    std::uint8_t type_ = META_SPECIFIC;
};

// The sequence number, two bytes high byte first as standard MIDI files
// carry it, so numbers from other programs read right.
class MetaSequenceNumberEvent : public MetaEvent {
public:
    MetaSequenceNumberEvent() : MetaEvent(META_SEQUENCENUMBER, 2) {}
    MetaSequenceNumberEvent(double position, std::uint16_t number);

    // From the first two bytes; further bytes are ignored. 0 and a log line
    // with fewer than two.
    std::uint16_t getSequenceNumber() const;
    void setSequenceNumber(std::uint16_t number);

    // The meta lines, then the number (after the getter's error line, if
    // any).
    void dumpout() const override;
};

// The nine text events: the UTF-8 bytes of the text, no terminator. Each
// kind is a class of its own with its type byte.
template <std::uint8_t Type>
class MetaTextKind : public MetaEvent {
public:
    MetaTextKind() : MetaEvent(Type, 0) {}
    MetaTextKind(double position, std::string_view text) : MetaTextKind() {
        setPosition(position);
        setText(text);
    }

    // One character per payload byte (see byteCharacters()): ASCII comes
    // back unchanged, other UTF-8 does not.
    std::string getText() const;
    void setText(std::string_view text) { replacePayload(std::vector<std::uint8_t>(text.begin(), text.end())); }
};

class MetaTextEvent : public MetaTextKind<META_TEXT> {
public:
    using MetaTextKind::MetaTextKind;
};

class MetaCopyrightEvent : public MetaTextKind<META_COPYRIGHT> {
public:
    using MetaTextKind::MetaTextKind;
};

class MetaTrackNameEvent : public MetaTextKind<META_TRACKNAME> {
public:
    using MetaTextKind::MetaTextKind;
};

class MetaInstrumentNameEvent : public MetaTextKind<META_INSTRUMENTNAME> {
public:
    using MetaTextKind::MetaTextKind;
};

class MetaLyricsEvent : public MetaTextKind<META_LYRICS> {
public:
    using MetaTextKind::MetaTextKind;
};

class MetaMarkerEvent : public MetaTextKind<META_MARKER> {
public:
    using MetaTextKind::MetaTextKind;
};

class MetaCuePointEvent : public MetaTextKind<META_CUEPOINT> {
public:
    using MetaTextKind::MetaTextKind;
};

class MetaProgramNameEvent : public MetaTextKind<META_PROGRAMNAME> {
public:
    using MetaTextKind::MetaTextKind;
};

class MetaDeviceNameEvent : public MetaTextKind<META_DEVICENAME> {
public:
    using MetaTextKind::MetaTextKind;
};

// The MIDI channel the following events belong to; one byte, any value.
class MetaChannelPrefixEvent : public MetaEvent {
public:
    MetaChannelPrefixEvent() : MetaEvent(META_CHANNELPREFIX, 1) {}
    MetaChannelPrefixEvent(double position, std::uint8_t value);

    std::uint8_t getPrefix() const;
    void setPrefix(std::uint8_t value) { replacePayload({value}); }
};

// The MIDI port; one byte, any value.
class MetaMidiPortEvent : public MetaEvent {
public:
    MetaMidiPortEvent() : MetaEvent(META_MIDIPORT, 1) {}
    MetaMidiPortEvent(double position, std::uint8_t value);

    // Logs the channel prefix's line when empty.
    std::uint8_t getPort() const;
    void setPort(std::uint8_t value) { replacePayload({value}); }
};

class MetaEndOfTrackEvent : public MetaEvent {
public:
    MetaEndOfTrackEvent() : MetaEvent(META_EOT, 0) {}
    explicit MetaEndOfTrackEvent(double position) : MetaEndOfTrackEvent() { setPosition(position); }
};

template <std::uint8_t Type>
std::string MetaTextKind<Type>::getText() const {
    return byteCharacters(data());
}

}  // namespace zov
