#pragma once

#include "midi/events/au_midi_event_ex.h"
#include "midi/sequence/midi_sequence.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace zov {

// Records a live stream of MIDI into its own sixteen-track sequence, writing
// each event through the sequence's event writers as it is accepted, so the
// owner can save the recording with saveToFile() at any moment. Track n gets
// the channel events of MIDI channel n; system-exclusive and meta events go
// to track 0.
//
// Two clocks time the events:
// - the wall clock: noteOn() and noteOff() take the moment of the call,
//   counted from start(), at two beats a second (the tempo / 60 after
//   setTempoValue()); the time is measured on
//   the process's steady clock (platform::dispatch::Clock), which setting
//   the system's clock does not move, while startTime() tells the wall
//   clock's time of the start;
// - sample positions: the ...AtSamplePosition() operations take a sample
//   position, counted from the start offset, at 24000 samples a beat times
//   the tempo factor (tempo / 120 after setTempoValue()), so a recording
//   plays back at the times it was recorded at any tempo (24000 samples a
//   beat is 120 beats a minute at 48 kHz); addAUMIDIEvent() routes
//   audio-unit MIDI events into them by status byte.
//
// A note is written when it ends: a note-on opens a Note, the matching
// note-off closes it and writes it with its start, duration and both
// velocities. Every other event is written as it arrives. While stopped,
// every event but the wall-clock controller() is dropped with a warning.
//
// Made with MIDISequence::make<MIDIRecorder>(). Lines go through safeprint().
// The caller's thread, one thread at a time.
class MIDIRecorder : public MIDISequence {
public:
    // An open note (duration 0.0) or, briefly, the closed note being written.
    struct Note {
        std::uint8_t number = 0;
        std::uint8_t channel = 0;
        std::uint8_t velocity = 0;
        std::uint8_t release = 0;
        double position = 0.0;  // beats
        double duration = 0.0;  // beats; 0.0 while open
        std::int64_t samplePosition = 0;  // sample path only
        std::int64_t sampleDuration = 0;  // sample path only
    };

    static constexpr std::uint16_t trackCount = 16;
    static constexpr double samplesPerBeat = 24000.0;  // at tempo factor 1.0

    explicit MIDIRecorder(Construct construct) : MIDISequence(construct) {}

    // The open notes, oldest first.
    virtual const std::vector<Note>& notes() const { return notes_; }
    virtual bool isStarted() const { return isStarted_; }

    // ---- Transport ----

    // Opens the recorder at the present time and forgets open notes; the
    // start offset stays.
    virtual void start();
    // Closes the recorder and forgets open notes.
    virtual void pause();
    // Closes the recorder, forgets open notes and zeroes the wall-clock
    // start and the start offset.
    virtual void stop();
    // Empties the node tree only: events already written into the music
    // sequence stay there, and so does everything of the recorder's own.
    virtual void reset();

    // The start offset: seconds added to the wall clock's elapsed time, and
    // a sample count (truncated toward zero) taken from every sample position.
    virtual void setBeatPosition(double position);
    virtual void setStartPosition(double sampletime);
    // The wall clock's time of the last start(), in seconds since 1970.
    virtual double startTime() const { return startTime_; }
    virtual double startPosition() const { return startPosition_; }
    virtual double beatsFactor() const { return beatsFactor_; }

    // ---- Tempo ----

    // Beats a sample counts, against 120 beats a minute: kept within 0.1 to
    // 10.0; a value that is not a number is ignored.
    virtual void setTempofactor(double value);
    // Keeps `tempo` within 12 to 1200 beats per minute, the tempo factor at
    // tempo / 120 and the wall clock's beats a second at tempo / 60, then
    // gives the sequence one tempo event of that tempo at beat 0. A value
    // that is not finite or not above 0 is refused with a line and changes
    // nothing.
    virtual void setTempoValue(double value);
    virtual double tempoFactor() const { return tempoFactor_; }
    virtual double tempo() const { return tempo_; }

    // ---- Wall clock ----

    virtual void noteOn(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity);
    // Closes and writes every open note of the channel and key, all with the
    // same end.
    virtual void noteOff(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity);
    // Does nothing.
    virtual void controller(std::uint8_t channel, std::uint8_t number, std::uint8_t value);

    // ---- Sample positions ----
    //
    // An event whose position cannot be turned into beats (a start offset
    // that is not a finite sample count, or a relative position beyond the
    // 64-bit range) is refused with a line.

    virtual void noteOnAtSamplePosition(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity,
                                        std::int64_t position);
    // Closes and writes the oldest open note of the channel and key; one of
    // no length in samples is dropped with a warning.
    virtual void noteOffAtSamplePosition(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity,
                                         std::int64_t position);
    virtual void controllerAtSamplePosition(std::uint8_t channel, std::uint8_t number, std::uint8_t value,
                                            std::int64_t position);
    // Channel pressure: the pressure is `number`; `value` is not used.
    virtual void aftertouchAtSamplePosition(std::uint8_t channel, std::uint8_t number, std::uint8_t value,
                                            std::int64_t position);
    // `number` is the message's first data byte, `value` its second.
    virtual void pitchWheelAtSamplePosition(std::uint8_t channel, std::uint8_t number, std::uint8_t value,
                                            std::int64_t position);
    virtual void polyPressureAtSamplePosition(std::uint8_t channel, std::uint8_t number, std::uint8_t value,
                                              std::int64_t position);
    // The program is `number`; `value` is not used.
    virtual void programChangeAtSamplePosition(std::uint8_t channel, std::uint8_t number, std::uint8_t value,
                                               std::int64_t position);
    // `length` bytes of `data`; a length below 0, above 65535 or beyond the
    // data is refused with a line.
    virtual void sysexAtSamplePosition(std::int64_t length, const std::vector<std::uint8_t>& data,
                                       std::int64_t position);
    // `data` in the audio-unit form of a meta event (0xFD, the type, 0, then
    // the payload), `length` bytes of it.
    virtual void metaAtSamplePosition(std::int64_t length, const std::vector<std::uint8_t>& data,
                                      std::int64_t position, std::uint8_t type);

    // Routes one audio-unit MIDI event by its status byte to the operation
    // above that writes it, at its sample time.
    virtual void addAUMIDIEvent(const AUMIDIEventEx& event);
    virtual void addAUMIDIEvents(const std::vector<std::shared_ptr<AUMIDIEventEx>>& events);

protected:
    // A sixteen-track sequence, after the base class's own.
    void initialise() override;

    // The wall clock, in seconds since 1970-01-01 00:00:00 UTC: the start
    // time told. Elapsed time is not measured on it.
    virtual double currentTimeSeconds() const;

private:
    // The wall clock's position in beats; logs it.
    double getCurrentPositionInBeats();
    double samplesToBeats(std::int64_t samplePosition) const;
    // The beats of `position` counted from the start offset, or nothing
    // after a logged refusal.
    std::optional<double> beatsAt(std::int64_t position);
    // False, after the stopped warning, while the recorder is closed.
    bool acceptsEvents() const;
    void writeNote(const Note& note);
    // Runs `write` with the beats of `position` while the recorder is open
    // and the position converts.
    template <typename Write>
    void writeAt(std::int64_t position, Write write);

    std::vector<Note> notes_;
    bool isStarted_ = false;
    double startTime_ = 0.0;
    double startElapsed_ = 0.0;  // the steady clock's time of the last start()
    double startPosition_ = 0.0;
    double beatsFactor_ = 2.0;
    double tempoFactor_ = 1.0;
    double tempo_ = 120.0;
};

}  // namespace zov
