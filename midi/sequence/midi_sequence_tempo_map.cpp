// The tempo map: the extended tempo events of the tempo track, the current
// tempo and the song length.
#include "common/log.h"
#include "common/text_extensions.h"
#include "midi/model/convert_tempo.h"
#include "midi/sequence/iterated_event.h"
#include "midi/sequence/midi_sequence.h"
#include "midi/sequence/sample_time.h"
#include "midi/sequence/sequence_log.h"
#include "platform/midi/extended_tempo_event.h"

#include <cstring>
#include <string>

namespace zov {

using namespace platform::musicsequence;
using sequence_log::failure;
using sequence_log::kNoSequence;

namespace {

// Also the value currentTempo_ falls back to whenever the tempo events are removed or read out.
constexpr double kDefaultTempo = 120.0;

// Byte 2 of an audio-unit tempo event: the tempo as a whole number while it
// fits below 255, 120 otherwise.
std::uint8_t wholeTempo(double bpm) {
    // The cast cuts off the fraction: 127.9 gives 127 and 0.5 gives 0, while 255 and above give
    // 120. NaN fails both comparisons and so gives 120 too, which keeps the cast within the range
    // of a byte.
    return bpm > 0.0 && bpm < 255.0 ? static_cast<std::uint8_t>(bpm) : static_cast<std::uint8_t>(kDefaultTempo);
}

}  // namespace

// The length only grows here: with 8 held, a call with 4 leaves 8 and a call with 12 makes it 12.
// A NaN compares false and changes nothing.
void MIDISequence::ensureSongLength(double length) {
    if (sequenceLength_ < length) {
        sequenceLength_ = length;
    }
}

// Returns the held value without looking at the tempo track. A tempo added at a position by the
// two-argument setTempo does not show here.
double MIDISequence::getTempo() {
    return currentTempo_;
}

// A null result stands for both a missing sequence and a failed call, so callers test the track
// before they use it.
MIDISequence::MusicTrack MIDISequence::getTempoTrack() {
    if (!musicSequence_) {
        return nullptr;
    }
    MusicTrack track;
    const OSStatus status = MusicSequenceGetTempoTrack(musicSequence_, &track);
    if (status != noErr) {
        safeprint(failure(status, ". \nDie Tempo Spur konnte nicht ermittelt werden."));
        checkStatus(status);
        return nullptr;
    }
    return track;
}

// Replaces the tempo map with a single tempo at position 0. To add a change and keep the existing
// ones, use the overload that takes a position.
void MIDISequence::setTempo(double tempo) {
    if (!musicSequence_) {
        safeprint("MIDISequence::Fehler: Die Sequenz ist undefiniert. Tempo kann nicht gesetzt werden.");
        return;
    }
    currentTempo_ = tempo;
    const MusicTrack track = getTempoTrack();
    if (!track) {
        return;
    }
    // Has to come before the new event is added, or the walk would delete that one as well.
    removeTempoEvents(track);
    const OSStatus status = MusicTrackNewExtendedTempoEvent(track, 0.0, tempo);
    if (status != noErr) {
        safeprint(failure(status, ". \nDas Tempo für die Sequenz konnte nicht festgelegt weren."));
        checkStatus(status);
        return;
    }
    // Needed although the field was set above, because removeTempoEvents has put it back to 120 in
    // between. If adding the event fails, the method returns before this line and 120 stays.
    currentTempo_ = tempo;
    safeprint("Das Tempo der Sequenz wurde auf " + describe(tempo) + " gesetzt.");
}

// Adds one tempo event and leaves the others and currentTempo_ as they are.
void MIDISequence::setTempo(double tempo, double at) {
    if (!musicSequence_) {
        safeprint(std::string(kNoSequence));
        return;
    }
    const MusicTrack track = getTempoTrack();
    if (!track) {
        return;
    }
    const OSStatus status = MusicTrackNewExtendedTempoEvent(track, at, tempo);
    if (status != noErr) {
        safeprint(failure(status, ". \nDas Tempo konnte nicht zur Tempo Spur hinzugefügt werden."));
        checkStatus(status);
        return;
    }
    safeprint("MIDISequence::Info: Ein neues Tempo '" + describe(tempo) + "' wurde in die Tempo Spur eingefügt.");
}

// Calls tempoStep with the iterator, the time and the tempo of each readable extended tempo event.
// Other events, short records and failed reads get a log line and are stepped over, so one bad
// event does not end the walk. The step may delete the current event through the iterator.
template <typename TempoStep>
void MIDISequence::walkTempoEvents(const MusicTrack& track, TempoStep tempoStep) {
    std::optional<bool> hasEvent;
    const MusicEventIterator iterator = openIterator(track, hasEvent);
    if (!iterator) {
        return;
    }
    // True only when the optional holds false; an empty one gives no warning here, but it also
    // keeps the loop from running.
    if (hasEvent == false) {
        safeprint("MIDISequence::Warnung: Die Spur enthält keine Daten.");
    }
    std::uint8_t more = hasEvent.value_or(false) ? 1 : 0;
    while (more != 0) {
        // Made anew on each pass, so nothing from the previous event is left over if a read fails.
        IteratedEvent event;
        const OSStatus read = readIteratedEvent(iterator, event);
        if (read != noErr) {
            safeprint("MIDISequence::Warnung: " + std::to_string(read) +
                      ". \nZum Event konnten keine Timestamp Informationen abgerufen werden.");
        } else if (event.type != kMusicEventType_ExtendedTempo) {
            safeprint("MIDISequence::Warnung: Anderes MIDI Event auf der Tempospur vom Type " +
                      std::to_string(event.type) + " gefunden.");
        } else if (event.record.size() < sizeof(platform::midi::ExtendedTempoEvent)) {
            safeprint("MIDISequence::Fehler: Es wurde ein NULL Pointer als Event übergeben!");
        } else {
            platform::midi::ExtendedTempoEvent tempo;
            // The size was checked in the branch above, so the copy stays within the record.
            // Copying also avoids reading the struct through a byte pointer that may not be
            // aligned for it.
            std::memcpy(&tempo, event.record.data(), sizeof tempo);
            tempoStep(iterator, event.time, tempo.bpm);
        }
        // After a delete the iterator stands before the event that followed,
        // so the step lands on it: tempo events in a row are all seen.
        if (!stepToNextEvent(iterator, more)) {
            // Leaves the loop and not the method, so the iterator is still disposed of below.
            break;
        }
    }
    DisposeMusicEventIterator(iterator);
}

// Deletes the extended tempo events only; other events found on the track stay. currentTempo_
// becomes 120 even when there was nothing to delete.
void MIDISequence::removeTempoEvents(const MusicTrack& track) {
    if (!musicSequence_) {
        safeprint(std::string(kNoSequence));
        return;
    }
    currentTempo_ = kDefaultTempo;
    safeprint("MIDISequence::Warnung: Alle Tempo Events werden aus der Spur gelöscht.");
    walkTempoEvents(track, [&](const MusicEventIterator& iterator, MusicTimeStamp time, double bpm) {
        safeprint("MIDISequence::Info: Lösche Extended Tempo Message: " + describe(bpm) +
                  ", Position = " + describe(time));
        // A failed delete is logged and the walk goes on with the next event.
        const OSStatus deleted = MusicEventIteratorDeleteEvent(iterator);
        if (deleted != noErr) {
            safeprint("MIDISequence::Warnung: " + std::to_string(deleted) +
                      ". \nEin Tempo Event konnte nicht gelöscht werden.");
            checkStatus(deleted);
        }
    });
}

// Returns the events in track order. nodesToAUMIDIEvent starts its list with them, so at equal
// sample times they stay ahead of the track events that are appended later.
MIDISequence::AUMIDIEvents MIDISequence::getTempoEvents(const MusicTrack& track, double samplerate) {
    AUMIDIEvents events;
    if (!musicSequence_) {
        safeprint(std::string(kNoSequence));
        return events;
    }
    currentTempo_ = kDefaultTempo;
    std::int64_t count = 0;
    walkTempoEvents(track, [&](const MusicEventIterator&, MusicTimeStamp time, double bpm) {
        safeprint("MIDISequence::Info: Extended Tempo Event: " + describe(bpm) + ", Position = " + describe(time));
        const std::optional<std::int64_t> sampleTime = sampleTimeOf(time, samplerate);
        // The negated comparison also catches NaN, which a test for bpm <= 0.0 would let through.
        // This has to precede the conversion to bytes, which needs a finite tempo above zero.
        if (!(bpm > 0.0) || !std::isfinite(bpm) || !sampleTime) {
            safeprint("MIDISequence::Warnung: Das Tempo Event " + describe(bpm) + ", Position = " + describe(time) +
                      " kann nicht umgerechnet werden und wird übersprungen.");
            // Ends this step only. The count has not moved yet, so the ids stay consecutive across
            // skipped events.
            return;
        }
        // A MIDI file's set-tempo event carries the last three of the four
        // bytes of microseconds per quarter note.
        const std::vector<std::uint8_t> number = ConvertTempo().tempoToBytes(bpm);
        // At 120 bpm a quarter note lasts 500000 microseconds, 0x07A120, so the third byte is 120
        // and the last three are 07 A1 20. The 3 before them is the length of that number.
        const std::vector<std::uint8_t> bytes{STATUS_META, META_SETTEMPO, wholeTempo(bpm), 0xFF,     META_SETTEMPO,
                                              3,           number[1],     number[2],       number[3]};
        auto event = std::make_shared<AUMIDIEventEx>(platform::audiounit::AURenderEventMIDISysEx, bytes,
                                                     static_cast<std::uint32_t>(bytes.size()), 0);
        // Ids run 1000000, 1000001 and so on. nodesToAUMIDIEvent replaces them with list positions
        // after sorting, so they last only for direct callers.
        event->id = 1'000'000 + count++;
        event->event().eventSampleTime = *sampleTime;
        // For a tempo event the duration field holds the exact tempo, since the whole-number byte
        // loses the fraction.
        event->duration = bpm;
        events.push_back(std::move(event));
    });
    return events;
}

}  // namespace zov
