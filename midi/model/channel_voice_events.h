#pragma once

#include "midi/events/midi_constants.h"
#include "midi/model/event_node.h"
#include "midi/model/pitch_bend.h"

#include <cstdint>
#include <memory>

namespace zov {

// The event nodes of the MIDI channel-voice messages, the tempo node and the
// fallback node. Each default constructor sets the kind's status value; the
// other constructors take the position first and then the fields. Fields
// take any value of their type (a velocity of 200 is kept).

// An event of no specific kind; only the base fields.
class UnknownEvent : public EventNode {};

// A tempo change in the tempo track, in beats per minute. Status 0 and
// channel 255, so its status byte reads 255.
class TempoEvent : public EventNode {
public:
    TempoEvent() { setChannel(255); }

    double value() const { return value_; }
    void setValue(double value) { value_ = value; }

    // The base lines, then the tempo.
    void dumpout() const override;

private:
    double value_ = 120.0;
};

// A whole note, note-on and note-off in one node; there is no note-off
// kind.
class MidiNoteEvent : public EventNode {
public:
    MidiNoteEvent() { setStatusMask(STATUS_NOTEON); }
    MidiNoteEvent(double position, float duration, std::uint8_t channel, std::uint8_t note, std::uint8_t velocity,
                  std::uint8_t release);

    // Length in beats.
    float duration() const { return duration_; }
    void setDuration(float duration) { duration_ = duration; }
    std::uint8_t number() const { return number_; }
    void setNumber(std::uint8_t number) { number_ = number; }
    // Note-on velocity.
    std::uint8_t velocity() const { return velocity_; }
    void setVelocity(std::uint8_t velocity) { velocity_ = velocity; }
    // Note-off velocity.
    std::uint8_t releaseVelocity() const { return releaseVelocity_; }
    void setReleaseVelocity(std::uint8_t releaseVelocity) { releaseVelocity_ = releaseVelocity; }

    // The base lines, then duration, number, velocity and release velocity.
    void dumpout() const override;

private:
    float duration_ = 0.0f;
    std::uint8_t number_ = 0;
    std::uint8_t velocity_ = 0;
    std::uint8_t releaseVelocity_ = 0;
};

// A channel message with a key or controller number and a value.
template <std::uint8_t Status>
class ChannelNumberValueEvent : public EventNode {
public:
    ChannelNumberValueEvent() { setStatusMask(Status); }
    ChannelNumberValueEvent(double position, std::uint8_t channel, std::uint8_t number, std::uint8_t value)
        : ChannelNumberValueEvent() {
        setPosition(position);
        setChannel(channel);
        number_ = number;
        value_ = value;
    }

    std::uint8_t number() const { return number_; }
    void setNumber(std::uint8_t number) { number_ = number; }
    std::uint8_t value() const { return value_; }
    void setValue(std::uint8_t value) { value_ = value; }

private:
    std::uint8_t number_ = 0;
    std::uint8_t value_ = 0;
};

// A channel message with one value.
template <std::uint8_t Status>
class ChannelValueEvent : public EventNode {
public:
    ChannelValueEvent() { setStatusMask(Status); }
    ChannelValueEvent(double position, std::uint8_t channel, std::uint8_t value) : ChannelValueEvent() {
        setPosition(position);
        setChannel(channel);
        value_ = value;
    }

    std::uint8_t value() const { return value_; }
    void setValue(std::uint8_t value) { value_ = value; }

private:
    std::uint8_t value_ = 0;
};

// Polyphonic key pressure: `number` is the key, `value` the pressure.
class MidiPolyPressureEvent : public ChannelNumberValueEvent<STATUS_PPRESSURE> {
public:
    using ChannelNumberValueEvent::ChannelNumberValueEvent;
};

// Control change: `number` is the controller, `value` its value.
class MidiControllerEvent : public ChannelNumberValueEvent<STATUS_CONTROLLER> {
public:
    using ChannelNumberValueEvent::ChannelNumberValueEvent;
};

// Program change: `value` is the program number.
class MidiProgramChangeEvent : public ChannelValueEvent<STATUS_PROGRAM> {
public:
    using ChannelValueEvent::ChannelValueEvent;
};

// Channel pressure: `value` is the pressure.
class MidiChannelPressureEvent : public ChannelValueEvent<STATUS_CPRESSURE> {
public:
    using ChannelValueEvent::ChannelValueEvent;
};

// Pitch bend. A default node makes a PitchBend of its own; the positional
// constructor keeps the given one, so later changes to it show through.
class MidiPitchBendEvent : public EventNode {
public:
    MidiPitchBendEvent() { setStatusMask(STATUS_PITCHBEND); }
    MidiPitchBendEvent(double position, std::uint8_t channel, std::shared_ptr<PitchBend> bend);

    const std::shared_ptr<PitchBend>& bend() const { return bend_; }
    void setBend(std::shared_ptr<PitchBend> bend) { bend_ = std::move(bend); }

private:
    std::shared_ptr<PitchBend> bend_ = std::make_shared<PitchBend>();
};

}  // namespace zov
