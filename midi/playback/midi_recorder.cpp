/*
 * Turns incoming MIDI calls into beat-stamped events of the sequence the recorder inherits from.
 * An event that gets written passes the same gates: acceptsEvents() refuses it while the recorder
 * is closed, then its time becomes beats, either from elapsed seconds or, through beatsAt(), from
 * a sample position. Notes wait in notes_ until their note-off gives them a duration, while other
 * events go straight to a writer through writeAt(). Beats are fixed on arrival with the factors
 * and start offset of that moment, so tempo and offset belong before start(), and start() before
 * the first event.
 */
#include "midi/playback/midi_recorder.h"

#include "common/log.h"
#include "common/text_extensions.h"
#include "midi/names/midi_enumerations.h"
#include "platform/dispatch/clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>

namespace zov {

namespace {

constexpr const char* kStopped = "Warnung: Der MIDI Recorder wurde angehalten, empfängt aber Ereignisse.";

// Exactly 0.0 is a reliable mark of an open note: the field begins with that value and is changed
// only when the note closes, just before it leaves notes_.
bool matches(const MIDIRecorder::Note& note, std::uint8_t channel, std::uint8_t number) {
    return note.channel == channel && note.number == number && note.duration == 0.0;
}

}  // namespace

void MIDIRecorder::initialise() {
    MIDISequence::initialise();
    setMaxTracks(trackCount);
    create(trackCount);
}

double MIDIRecorder::currentTimeSeconds() const {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The start offset survives, so after setBeatPosition(3.0) a note played at the very moment of
// start() lands on (0 + 3.0) * 2.0 = beat 6 at the default tempo.
void MIDIRecorder::start() {
    startTime_ = currentTimeSeconds();
    startElapsed_ = platform::dispatch::Clock::now();
    isStarted_ = true;
    // Open notes hold beats counted from the previous start; a note-off measured from the new one
    // would give them a meaningless duration.
    notes_.clear();
}

// Keys still held are dropped without being written. Only start() opens the recorder again, and it
// counts elapsed time from zero, so carrying on where the pause fell needs a start offset set to
// match.
void MIDIRecorder::pause() {
    isStarted_ = false;
    notes_.clear();
}

// Tempo, tempo factor and beats factor are kept for the next recording. startElapsed_ may stay
// stale because no event is timed until start() sets it again.
void MIDIRecorder::stop() {
    isStarted_ = false;
    startTime_ = 0.0;
    startPosition_ = 0.0;
    notes_.clear();
}

void MIDIRecorder::reset() {
    if (sequenceNode()) {
        sequenceNode()->clear();
    }
}

// Both setters write the same field, so the last call wins. The unit is decided by the reader:
// getCurrentPositionInBeats() adds the value as seconds, beatsAt() subtracts it as samples.
void MIDIRecorder::setBeatPosition(double position) { startPosition_ = position; }

void MIDIRecorder::setStartPosition(double sampletime) { startPosition_ = sampletime; }

void MIDIRecorder::setTempofactor(double value) {
    // Both comparisons of the clamp are false for NaN, which would be stored and turn every later
    // sample position into NaN. Infinities need no such test, since they clamp to 0.1 or 10.0.
    if (std::isnan(value)) {
        return;
    }
    // Changes the sample clock alone; beatsFactor_ and the sequence's tempo event keep their
    // values, so use setTempoValue() to move all of them together.
    tempoFactor_ = value < 0.1 ? 0.1 : value > 10.0 ? 10.0 : value;
}

void MIDIRecorder::setTempoValue(double value) {
    // The sequence's tempo event takes the value as it is, and a MIDI file
    // cannot hold a tempo that is not a positive number.
    if (!std::isfinite(value) || value <= 0.0) {
        safeprint("Fehler: Das Tempo " + describe(value) + " ist ungültig und wurde nicht übernommen.");
        return;
    }
    // The range is that of the tempo factor times 120, so the clamp inside setTempofactor()
    // changes nothing here. A value of 2000 is held to 1200, giving a factor of 10.0 and 20 beats
    // a second.
    tempo_ = value < 12.0 ? 12.0 : value > 1200.0 ? 1200.0 : value;
    setTempofactor(tempo_ / 120.0);
    // Both clocks count beats at the tempo the file is given, so that the
    // recording plays back at the times it was recorded: the wall clock two
    // beats a second at 120, and a tempo held to its range goes into the
    // file as held, since the beats are counted at that one.
    beatsFactor_ = tempo_ / 60.0;
    // Events already written and notes already open keep the beats they were given, so a change in
    // mid-recording applies only to positions computed afterwards.
    MIDISequence::setTempo(tempo_);
}

double MIDIRecorder::getCurrentPositionInBeats() {
    // Counted on the clock that never steps, so that setting the wall clock
    // (by hand or to a time server) moves no note.
    const double elapsed = platform::dispatch::Clock::now() - startElapsed_;
    // The offset is in seconds, so it is added before scaling. At 90 beats a minute the factor is
    // 1.5, and 2 s after start() with an offset of 1 s the result is (2 + 1) * 1.5 = 4.5 beats.
    const double position = (elapsed + startPosition_) * beatsFactor_;
    safeprint("Info: Momentane Position ist: " + describe(position));
    return position;
}

// At factor 1.0, 48000 samples are 2 beats; at tempo 90 the factor is 0.75 and the same samples
// are 1.5 beats, which still last one second.
double MIDIRecorder::samplesToBeats(std::int64_t samplePosition) const {
    // At the tempo set the sequence plays tempoFactor_ times as many beats a
    // second as at 120 beats a minute, so a sample is as many more beats:
    // the recording plays back at the times it was recorded.
    return (static_cast<double>(samplePosition) / samplesPerBeat) * tempoFactor_;
}

std::optional<double> MIDIRecorder::beatsAt(std::int64_t position) {
    // 2^63 is exactly a double; every finite value below it converts.
    constexpr double kLimit = 9223372036854775808.0;
    // This has to come before the cast below, because converting a double outside the 64-bit range
    // is undefined. The bounds differ on purpose: -2^63 is a valid integer, +2^63 is not.
    if (!std::isfinite(startPosition_) || startPosition_ >= kLimit || startPosition_ < -kLimit) {
        safeprint("Fehler: Die Startposition " + describe(startPosition_) +
                  " ist keine gültige Sampleposition. Das Ereignis wurde verworfen.");
        return std::nullopt;
    }
    std::int64_t relative = 0;
    // The builtin reports a difference that does not fit, where a plain signed subtraction would
    // be undefined. A position before the offset is accepted and gives negative beats: 24000 with
    // an offset of 48000 is -1.0 at factor 1.0.
    if (__builtin_sub_overflow(position, static_cast<std::int64_t>(startPosition_), &relative)) {
        safeprint("Fehler: Die Position " + std::to_string(position) +
                  " liegt zu weit von der Startposition entfernt. Das Ereignis wurde verworfen.");
        return std::nullopt;
    }
    return samplesToBeats(relative);
}

bool MIDIRecorder::acceptsEvents() const {
    if (!isStarted()) {
        safeprint(kStopped);
        return false;
    }
    return true;
}

void MIDIRecorder::writeNote(const Note& note) {
    createNoteEvent(note.position, note.channel, note.number, note.velocity, note.release,
                    static_cast<float>(note.duration));
}

// Pressing a key that is already open adds a second note. samplePosition stays 0, so such a note
// has to be closed by noteOff(): the sample path would measure its length from sample 0.
void MIDIRecorder::noteOn(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity) {
    if (!acceptsEvents()) {
        return;
    }
    Note opened;
    opened.channel = channel;
    opened.number = note;
    opened.velocity = velocity;
    opened.position = getCurrentPositionInBeats();
    notes_.push_back(opened);
}

void MIDIRecorder::noteOff(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity) {
    if (!acceptsEvents()) {
        return;
    }
    // Read once, ahead of the loop, so that notes closed together share one end and the position
    // is logged once.
    const double end = getCurrentPositionInBeats();
    bool found = false;
    for (auto it = notes_.begin(); it != notes_.end();) {
        if (!matches(*it, channel, note)) {
            ++it;
            continue;
        }
        found = true;
        it->release = velocity;
        it->duration = end - it->position;
        writeNote(*it);
        // The note is written before this, as writeNote() takes a reference into the vector.
        // erase() returns the element that follows, so the iterator is advanced only for notes
        // that do not match.
        it = notes_.erase(it);
    }
    if (!found) {
        safeprint("Warnung: Eine OFF Note konnte nicht zugeordnet werden.");
    }
}

void MIDIRecorder::controller(std::uint8_t /*channel*/, std::uint8_t /*number*/, std::uint8_t /*value*/) {}

void MIDIRecorder::noteOnAtSamplePosition(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity,
                                          std::int64_t position) {
    if (!acceptsEvents()) {
        return;
    }
    // Converted before the note is opened, so a refused position leaves nothing in notes_ for a
    // later note-off to find.
    const auto beats = beatsAt(position);
    if (!beats) {
        return;
    }
    Note opened;
    opened.channel = channel;
    opened.number = note;
    opened.velocity = velocity;
    opened.position = *beats;
    // Kept beside the beats so that the length can be checked in whole samples, whatever the tempo
    // factor or offset has become by the note-off.
    opened.samplePosition = position;
    notes_.push_back(opened);
}

void MIDIRecorder::noteOffAtSamplePosition(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity,
                                           std::int64_t position) {
    if (!acceptsEvents()) {
        return;
    }
    // Arrival order makes the first match the oldest. With the same key opened at samples 0 and
    // 12000, note-offs at 24000 and 36000 write two notes of 24000 samples each; noteOff() would
    // end both at once.
    auto open = std::find_if(notes_.begin(), notes_.end(), [&](const Note& n) { return matches(n, channel, note); });
    if (open == notes_.end()) {
        safeprint("Warnung: Eine OFF Note " + std::to_string(note) + " auf Kanal " + std::to_string(channel) +
                  " konnte nicht zugeordnet werden, an position " + std::to_string(position) + ".");
        return;
    }
    std::int64_t sampleDuration = 0;
    if (__builtin_sub_overflow(position, open->samplePosition, &sampleDuration)) {
        safeprint("Fehler: Die Position " + std::to_string(position) +
                  " liegt zu weit vom Beginn der Note entfernt. Das Ereignis wurde verworfen.");
        return;
    }
    // The note is removed as well as skipped, or it would stay open and take the next note-off of
    // that key. Note-on and note-off both at sample 48000 end here.
    if (sampleDuration <= 0) {
        safeprint("Warnung: MIDI Note mit der Länge 0 oder negativ wurde entfernt.");
        notes_.erase(open);
        return;
    }
    const auto end = beatsAt(position);
    if (!end) {
        return;
    }
    open->sampleDuration = sampleDuration;
    open->release = velocity;
    const double start = open->position;
    // With no offset and factor 1.0, a note from sample 24000 to 60000 starts at beat 1.0, ends at
    // 2.5 and lasts 1.5 beats.
    open->duration = *end - start;
    if (open->duration <= 0.0) {
        // The tempo factor or the start offset changed while the note was open.
        safeprint("ERROR: Die Dauer der Note ist " + describe(open->duration) + ", von " + describe(start) + " bis " +
                  describe(*end) + ".");
    }
    writeNote(*open);
    notes_.erase(open);
}

// The shared frame of all sample-timed events other than notes. `write` runs before this returns
// and is not stored, which is why the callers' lambdas may capture their arguments by reference.
template <typename Write>
void MIDIRecorder::writeAt(std::int64_t position, Write write) {
    if (!acceptsEvents()) {
        return;
    }
    if (const auto beats = beatsAt(position)) {
        write(*beats);
    }
}

void MIDIRecorder::controllerAtSamplePosition(std::uint8_t channel, std::uint8_t number, std::uint8_t value,
                                              std::int64_t position) {
    writeAt(position, [&](double beats) { createControllerEvent(beats, channel, number, value); });
}

void MIDIRecorder::aftertouchAtSamplePosition(std::uint8_t channel, std::uint8_t number, std::uint8_t /*value*/,
                                              std::int64_t position) {
    writeAt(position, [&](double beats) { createAfterTouchEvent(beats, channel, number); });
}

void MIDIRecorder::pitchWheelAtSamplePosition(std::uint8_t channel, std::uint8_t number, std::uint8_t value,
                                              std::int64_t position) {
    writeAt(position, [&](double beats) { createPitchWheelEvent(beats, channel, number, value); });
}

void MIDIRecorder::polyPressureAtSamplePosition(std::uint8_t channel, std::uint8_t number, std::uint8_t value,
                                                std::int64_t position) {
    writeAt(position, [&](double beats) { createPolyphonicPressureEvent(beats, channel, number, value); });
}

void MIDIRecorder::programChangeAtSamplePosition(std::uint8_t channel, std::uint8_t number, std::uint8_t /*value*/,
                                                 std::int64_t position) {
    writeAt(position, [&](double beats) { createProgramChangeEvent(beats, channel, number); });
}

void MIDIRecorder::sysexAtSamplePosition(std::int64_t length, const std::vector<std::uint8_t>& data,
                                         std::int64_t position) {
    writeAt(position, [&](double beats) {
        // Together these tests make the narrowing to 16 bits lossless and keep the length within
        // the data. They run only once the recorder is open and the position has converted.
        if (length < 0 || length > std::numeric_limits<std::uint16_t>::max() ||
            length > static_cast<std::int64_t>(data.size())) {
            safeprint("Fehler: Die Länge " + std::to_string(length) + " passt nicht zu den " +
                      std::to_string(data.size()) + " Bytes der SysEx Nachricht. Das Ereignis wurde verworfen.");
            return;
        }
        createSysExEvent(beats, static_cast<std::uint16_t>(length), data);
    });
}

void MIDIRecorder::metaAtSamplePosition(std::int64_t length, const std::vector<std::uint8_t>& data,
                                        std::int64_t position, std::uint8_t type) {
    writeAt(position, [&](double beats) { createMetaEvent(beats, length, data, type); });
}

void MIDIRecorder::addAUMIDIEvent(const AUMIDIEventEx& event) {
    const AUMIDIEvent& header = event.event();
    const std::uint8_t status = header.data[0];
    const std::uint8_t d1 = header.data[1];
    const std::uint8_t d2 = header.data[2];
    const std::int64_t t = header.eventSampleTime;
    const std::uint8_t channel = status & 0x0F;
    // System messages are sorted out before the status is split, because their low four bits are
    // part of the message type and not a channel.
    if (status == MIDIStatus::SysEx) {
        sysexAtSamplePosition(event.length(), event.array(), t);
        return;
    }
    if (status == MIDIStatus::EOX) {
        return;
    }
    if (status == MIDIStatus::_0xFD) {  // the meta marker of audio-unit event lists
        metaAtSamplePosition(event.length(), event.array(), t, event.meta);
        return;
    }
    // What remains must be a channel message: a byte below the note-off status is data, and a
    // length of 1 or less has no data byte to pass on.
    if (status < MIDIStatus::NoteOff || event.length() <= 1) {
        return;
    }
    switch (status & 0xF0) {
    case MIDIStatus::NoteOff:
        noteOffAtSamplePosition(channel, d1, d2, t);
        break;
    case MIDIStatus::NoteOn:
        // MIDI allows a note-on with velocity 0 to stand for a note-off. It carries no release
        // velocity, so the middle value 64 is used: bytes 0x92 0x3C 0x00 close key 60 on channel
        // 2.
        if (d2 == 0) {
            noteOffAtSamplePosition(channel, d1, 0x40, t);
        } else {
            noteOnAtSamplePosition(channel, d1, d2, t);
        }
        break;
    case MIDIStatus::ControlChange:
        controllerAtSamplePosition(channel, d1, d2, t);
        break;
    case MIDIStatus::PolyPressure:
        polyPressureAtSamplePosition(channel, d1, d2, t);
        break;
    case MIDIStatus::ChannelPressure:
        aftertouchAtSamplePosition(channel, d1, d2, t);
        break;
    case MIDIStatus::ProgramChange:
        programChangeAtSamplePosition(channel, d1, d2, t);
        break;
    case MIDIStatus::PitchBend:
        pitchWheelAtSamplePosition(channel, d1, d2, t);
        break;
    default:
        safeprint(std::to_string(status & 0xF0));
        break;
    }
}

// Events are handled in list order, so a note-off placed ahead of its note-on finds nothing to
// close. The pointers must not be null.
void MIDIRecorder::addAUMIDIEvents(const std::vector<std::shared_ptr<AUMIDIEventEx>>& events) {
    for (const auto& event : events) {
        addAUMIDIEvent(*event);
    }
}

}  // namespace zov
