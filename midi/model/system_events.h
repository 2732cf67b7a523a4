#pragma once

#include "midi/events/midi_constants.h"
#include "midi/model/event_node.h"

#include <cstdint>

namespace zov {

// The event nodes of the MIDI system common and real-time messages. The
// status value is the whole status byte and the channel stays 0, so
// getStausByte() is the message's status. Data bytes are fields; nothing
// checks their 7-bit range, and the dump shows none of them.

// A system message without data bytes; `Status` is its status byte.
template <std::uint8_t Status>
class SystemStatusEvent : public EventNode {
public:
    SystemStatusEvent() { setStatusMask(Status); }
    explicit SystemStatusEvent(double position) : SystemStatusEvent() { setPosition(position); }
};

// A system message with one data byte, `value`.
template <std::uint8_t Status>
class SystemValueEvent : public SystemStatusEvent<Status> {
public:
    SystemValueEvent() = default;
    SystemValueEvent(double position, std::uint8_t value) : SystemStatusEvent<Status>(position), value_(value) {}

    std::uint8_t value() const { return value_; }
    void setValue(std::uint8_t value) { value_ = value; }

private:
    std::uint8_t value_ = 0;
};

// MIDI time code quarter frame; `value` is the data byte.
class SystemTimeCodeEvent : public SystemValueEvent<STATUS_TIMECODE> {
public:
    using SystemValueEvent::SystemValueEvent;
};

// Song position pointer: `msb` is the first data byte of the message and
// `lsb` the second, whatever MIDI 1.0 calls them.
class SystemSongPositionPointerEvent : public SystemStatusEvent<STATUS_SONGPOSITION> {
public:
    SystemSongPositionPointerEvent() = default;
    SystemSongPositionPointerEvent(double position, std::uint8_t msb, std::uint8_t lsb)
        : SystemStatusEvent(position), msb_(msb), lsb_(lsb) {}

    std::uint8_t msb() const { return msb_; }
    void setMsb(std::uint8_t msb) { msb_ = msb; }
    std::uint8_t lsb() const { return lsb_; }
    void setLsb(std::uint8_t lsb) { lsb_ = lsb; }

private:
    std::uint8_t msb_ = 0;
    std::uint8_t lsb_ = 0;
};

// Song select; `value` is the song number.
class SystemSongSelectEvent : public SystemValueEvent<STATUS_SONGSELECT> {
public:
    using SystemValueEvent::SystemValueEvent;
};

class SystemTuneRequestEvent : public SystemStatusEvent<STATUS_TUNEREQUEST> {
public:
    using SystemStatusEvent::SystemStatusEvent;
};

// Timing clock.
class SystemClockEvent : public SystemStatusEvent<STATUS_TIMINGCLOCK> {
public:
    using SystemStatusEvent::SystemStatusEvent;
};

class SystemStartEvent : public SystemStatusEvent<STATUS_START> {
public:
    using SystemStatusEvent::SystemStatusEvent;
};

class SystemContinueEvent : public SystemStatusEvent<STATUS_CONTINUE> {
public:
    using SystemStatusEvent::SystemStatusEvent;
};

class SystemStopEvent : public SystemStatusEvent<STATUS_STOP> {
public:
    using SystemStatusEvent::SystemStatusEvent;
};

class SystemActiveSensingEvent : public SystemStatusEvent<STATUS_ACTIVESENSING> {
public:
    using SystemStatusEvent::SystemStatusEvent;
};

// System reset: status 0xFF leaves no room for a channel.
class SystemResetEvent : public SystemStatusEvent<STATUS_RESET> {
public:
    using SystemStatusEvent::SystemStatusEvent;
};

}  // namespace zov
