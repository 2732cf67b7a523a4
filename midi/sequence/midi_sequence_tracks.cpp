// Tracks and their properties.
#include "common/log.h"
#include "midi/sequence/midi_sequence.h"
#include "midi/sequence/sequence_log.h"
#include "platform/musicsequence/music_event_iterator.h"

#include <cmath>
#include <optional>
#include <string>

namespace zov {

using namespace platform::musicsequence;
using sequence_log::failure;
using sequence_log::kNoSequence;

// Reads and changes the tracks of one platform music sequence through their handles: counting,
// finding, creating, deleting and emptying them, and getting or setting their properties. The
// operations on the sequence work on the shared musicSequence_, so it has to be set first; several
// of them check it, log its absence and return early. Property access runs through one pair of
// templates, readProperty and writeProperty, which the typed getters and setters wrap with a key
// and a German log text. Emptying a track combines its length property with an event iterator that
// tells whether it holds events.
void MIDISequence::setMusicSequence(MusicSequence sequence) {
    musicSequence_ = std::move(sequence);
    // A null sequence is still stored and only warned about; getNumberOfTracks() answers -1 from
    // then on, and getTrack() and createTrack() give null.
    if (!musicSequence_) {
        safeprint("MIDISequence::Warnung: Die Sequenz wurde auf NULL gesetzt.");
    }
}

MIDISequence::MusicSequence MIDISequence::getMusicSequence() {
    return musicSequence_;
}

std::shared_ptr<SequenceNode> MIDISequence::getSequenceNode() {
    return sequenceNode_;
}

// Returns the stored sequenceLength_ without asking the platform. Within this code only clear()
// changes it, to 0.0; setTrackLength() and deleteTrack() leave it as it was.
double MIDISequence::getLength() {
    return sequenceLength_;
}

// Gives -1 only for an undefined sequence. A failed query is logged and handed to checkStatus();
// if that returns, the result is count, which starts at 0. The 32-bit count widens to 64 bits, so
// no real count can collide with -1.
std::int64_t MIDISequence::getNumberOfTracks() {
    if (!musicSequence_) {
        safeprint(std::string(kNoSequence));
        return -1;
    }
    std::uint32_t count = 0;
    const OSStatus status = MusicSequenceGetTrackCount(musicSequence_, &count);
    if (status != noErr) {
        safeprint(failure(status, ". \nDie Anzahl der Spuren konnte nicht ermittelt werden."));
        checkStatus(status);
    }
    return count;
}

// Returns null when there is no sequence or no such track, so callers test the handle before use,
// as clear() does.
MIDISequence::MusicTrack MIDISequence::getTrack(std::int64_t trackIndex) {
    if (!musicSequence_) {
        safeprint(std::string(kNoSequence));
        return nullptr;
    }
    // A negative index, or one a 32-bit index cannot hold, names no track;
    // the platform would answer an index past the last one the same way.
    OSStatus status = kAudioToolboxErr_TrackIndexError;
    MusicTrack track;
    // The range check has to come before the cast: 4294967296 would be cut to 0 and quietly find
    // the first track. An index out of range skips the call, and status keeps the index error it
    // started with, so both cases share the report below.
    if (trackIndex >= 0 && trackIndex <= static_cast<std::int64_t>(UINT32_MAX)) {
        status = MusicSequenceGetIndTrack(musicSequence_, static_cast<std::uint32_t>(trackIndex), &track);
    }
    if (status != noErr) {
        safeprint(failure(status, ". \nFür den Index konnte keine Spur gefunden werden."));
        checkStatus(status);
        return nullptr;
    }
    return track;
}

// The new track's handle is returned only on success; without a sequence, or when the platform
// refuses, the result is null.
MIDISequence::MusicTrack MIDISequence::createTrack() {
    if (!musicSequence_) {
        safeprint(std::string(kNoSequence));
        return nullptr;
    }
    MusicTrack track;
    const OSStatus status = MusicSequenceNewTrack(musicSequence_, &track);
    if (status != noErr) {
        safeprint("MIDISequence::Fehler: Die Spur konnte nicht erzeugt werden. : " + std::to_string(status));
        checkStatus(status);
        return nullptr;
    }
    return track;
}

// Disposes of the track in the platform sequence only; sequenceNode_ and sequenceLength_ are not
// adjusted here.
void MIDISequence::deleteTrack(const MusicTrack& track) {
    if (!musicSequence_) {
        safeprint(std::string(kNoSequence));
        return;
    }
    const OSStatus status = MusicSequenceDisposeTrack(musicSequence_, track);
    if (status != noErr) {
        safeprint("MIDISequence::Fehler: Die Spur konnte nicht gelöscht werden. : " + std::to_string(status));
        checkStatus(status);
    }
}

std::uint32_t MIDISequence::getTrackIndex(const MusicTrack& track) {
    std::uint32_t index = 0;
    if (MusicSequenceGetTrackIndex(musicSequence_, track, &index) != noErr) {
        safeprint("MIDISequence::Fehler: Der Spur Index konnte nicht ermittelt werden.");
    }
    return index;
}

// Empties the tracks but keeps them in the sequence. Without a sequence the count is -1, so the
// loop never runs, yet the stored length is still reset.
void MIDISequence::clear() {
    const std::int64_t count = getNumberOfTracks();
    for (std::int64_t index = 0; index < count; ++index) {
        // A null handle is skipped, so the remaining indices still get their turn.
        if (const MusicTrack track = getTrack(index)) {
            clear(track);
        }
    }
    sequenceLength_ = 0.0;
}

void MIDISequence::clear(const MusicTrack& track) {
    const double length = getTrackLength(track);
    // Both branches leave an empty track alone, but only one with a length above 0.0 earns the
    // warning. For a null handle the length read fails and yields 0.0, and testing the handle
    // first in the other branch spares a second log line from isEmpty().
    if (length > 0.0) {
        if (isEmpty(track)) {
            safeprint("MIDISequence::Warnung: Die Spur ist leer.");
            return;
        }
    } else if (!track || isEmpty(track)) {
        return;
    }
    // A track's length is the end of its last event unless a longer one was
    // set: 0.0 for a track whose events all sit at 0.0, and the time of a
    // last event that lasts no time, which a range ending there leaves out.
    // The range reaches past every event instead, so the whole track empties.
    if (MusicTrackClear(track, 0.0, kMusicTimeStamp_EndOfTrack) != noErr) {
        safeprint("MIDISequence::Warnung: Die Spur konnte nicht geleert werden oder hatte keine Events.");
    }
}

// Also true when the answer is unknown: a null handle, an iterator that cannot be made, or a
// failed query that leaves hasEvent without a value.
bool MIDISequence::isEmpty(const MusicTrack& track) {
    if (!track) {
        safeprint("MIDISequence::Fehler: Die Spur ist undefiniert.");
        return true;
    }
    std::optional<bool> hasEvent;
    const MusicEventIterator iterator = openIterator(track, hasEvent);
    if (!iterator) {
        return true;  // nothing to ask: the track counts as empty, as an absent one does
    }
    DisposeMusicEventIterator(iterator);
    return !hasEvent.value_or(false);
}

// Has three outcomes. Null means no iterator was made, and hasEvent is left untouched. Otherwise
// the caller owns the iterator and must dispose of it, even when hasEvent comes back without a
// value because the platform could not tell.
MusicEventIterator MIDISequence::openIterator(const MusicTrack& track, std::optional<bool>& hasEvent) {
    MusicEventIterator iterator;
    const OSStatus made = NewMusicEventIterator(track, &iterator);
    if (made != noErr) {
        safeprint(failure(made, ". \nEs konnte kein Iterator erzeugt werden."));
        return nullptr;
    }
    std::uint8_t current = 0;
    const OSStatus asked = MusicEventIteratorHasCurrentEvent(iterator, &current);
    if (asked != noErr) {
        safeprint(failure(asked, ". \nEs konnte nicht festgestellt werden, ob sich Daten in der Spur befinden."));
        hasEvent.reset();
    } else {
        hasEvent = current != 0;
    }
    return iterator;
}

// Asks first and moves second, so `more` tells whether the iterator stands on an event after a
// successful step. On a track of three events, starting at the first, successive calls set it to
// 1, 1 and 0. A false result means the walk must stop, whatever `more` holds.
bool MIDISequence::stepToNextEvent(const MusicEventIterator& iterator, std::uint8_t& more) {
    // A platform that cannot tell or take the next step would hold a walk on
    // one event for ever: the walk ends there instead.
    const OSStatus hasNext = MusicEventIteratorHasNextEvent(iterator, &more);
    if (hasNext != noErr) {
        safeprint("MIDISequence::Warnung: " + std::to_string(hasNext) +
                  ". \nDas Folge Event konnte nicht ermittelt werden.");
        checkStatus(hasNext);
        return false;
    }
    // The step is taken even when `more` is 0, which moves the iterator past the last event.
    const OSStatus moved = MusicEventIteratorNextEvent(iterator);
    if (moved != noErr) {
        safeprint("MIDISequence::Warnung: " + std::to_string(moved) +
                  ". \nDas Folge Event konnte nicht abgerufen werden (Ende der Spur?).");
        checkStatus(moved);
        return false;
    }
    return true;
}

// Value must have the exact type and size the property has on the platform, since its bytes are
// filled in directly. It starts zeroed, so a failed read is logged and normally yields 0.0, false
// or an empty loop info; checkStatus() is not called.
template <typename Value>
Value MIDISequence::readProperty(const MusicTrack& track, std::uint32_t property, std::string_view failureText) {
    Value value{};
    std::uint32_t size = sizeof value;
    const OSStatus status = MusicTrackGetProperty(track, property, &value, &size);
    if (status != noErr) {
        safeprint(failure(status, failureText));
    }
    return value;
}

double MIDISequence::getTrackLength(const MusicTrack& track) {
    return readProperty<double>(track, kSequenceTrackProperty_TrackLength,
                                ". \nDie Länge der Spur konnte nicht ermittelt werden.");
}

MIDISequence::MusicTrackLoopInfo MIDISequence::getTrackLoopInfo(const MusicTrack& track) {
    return readProperty<MusicTrackLoopInfo>(track, kSequenceTrackProperty_LoopInfo,
                                            ". \nLoop Info für die Spur konnte nicht ermittelt werden.");
}

double MIDISequence::getTrackOffsetTime(const MusicTrack& track) {
    return readProperty<double>(track, kSequenceTrackProperty_OffsetTime,
                                ". \nDer Zeitverstaz der Spur konnte nicht ermittelt werden.");
}

bool MIDISequence::getTrackMuteStaus(const MusicTrack& track) {
    return readProperty<std::uint8_t>(track, kSequenceTrackProperty_MuteStatus,
                                      ". \nDie Stumm Schaltung der Spur konnte nicht ermittelt werden.") != 0;
}

bool MIDISequence::getTrackSoloStatus(const MusicTrack& track) {
    return readProperty<std::uint8_t>(track, kSequenceTrackProperty_SoloStatus,
                                      ". \nDie Solo Schaltung der Spur konnte nicht ermittelt werden.") != 0;
}

bool MIDISequence::getTrackAutomatedParameters(const MusicTrack& track) {
    return readProperty<std::uint8_t>(track, kSequenceTrackProperty_AutomatedParameters,
                                      ". \nDie Automations Info der Spur konnte nicht ermittelt werden.") != 0;
}

std::int16_t MIDISequence::getTrackTimeResolution(const MusicTrack& track) {
    return readProperty<std::int16_t>(track, kSequenceTrackProperty_TimeResolution,
                                      ". \nDie Zeitauflösung der Spur konnte nicht ermittelt werden.");
}

// The byte count passed on comes from Value, so callers must hand over the property's exact type.
// failureLine is a callable rather than a text: the message is built only on failure, and each
// setter can word it in its own way.
template <typename Value, typename Failure>
void MIDISequence::writeProperty(const MusicTrack& track, std::uint32_t property, const Value& value,
                                 Failure failureLine) {
    const OSStatus status = MusicTrackSetProperty(track, property, &value, sizeof value);
    if (status != noErr) {
        safeprint(failureLine(status));
    }
}

void MIDISequence::setTrackLength(const MusicTrack& track, double value) {
    // Negative lengths become 0.0: -2.5 is written as 0.0, while 8.0 goes through unchanged.
    const double length = value < 0.0 ? 0.0 : value;
    writeProperty(track, kSequenceTrackProperty_TrackLength, length, [](OSStatus status) {
        return failure(status, ". \nDie Länge der Spur konnte nicht gesetzt werden.");
    });
}

void MIDISequence::setLoopInfo(const MusicTrack& track, double from, double to, std::int32_t times) {
    const double duration = to - from;
    // Only the distance between the two positions is stored, not where the loop starts. From 4.0
    // to 12.0 gives 8.0; from 12.0 to 4.0 gives -8.0, which is replaced by 4.0; equal positions
    // keep 0.0. The loop count is passed on unchecked.
    const MusicTrackLoopInfo info{.loopDuration = duration < 0.0 ? 4.0 : duration, .numberOfLoops = times};
    writeProperty(track, kSequenceTrackProperty_LoopInfo, info, [](OSStatus status) {
        return "MIDISequence::Fehler: Die Loop Information konnte nicht zur Spur hinzugefügt werden: " +
               std::to_string(status);
    });
}

// Unlike the track length, a negative offset is not clamped but passed to the platform as it is.
void MIDISequence::setOfssetTime(const MusicTrack& track, double offset) {
    writeProperty(track, kSequenceTrackProperty_OffsetTime, offset, [](OSStatus status) {
        return failure(status, ". \nDer Zeitverstaz der Spur konnte nicht gestzt werden.");
    });
}

void MIDISequence::setMuteStatus(const MusicTrack& track, bool value) {
    // A one-byte flag matches what getTrackMuteStaus() reads back; writeProperty() takes the size
    // from this type.
    const std::uint8_t flag = value ? 1 : 0;
    writeProperty(track, kSequenceTrackProperty_MuteStatus, flag, [](OSStatus status) {
        return failure(status, ". \nDie Stumm Schaltung der Spur konnte nicht gestzt werden.");
    });
}

void MIDISequence::setSoloStatus(const MusicTrack& track, bool value) {
    const std::uint8_t flag = value ? 1 : 0;
    writeProperty(track, kSequenceTrackProperty_SoloStatus, flag, [](OSStatus status) {
        return failure(status, ". \nDie Solo Schaltung der Spur konnte nicht gestzt werden.");
    });
}

void MIDISequence::setAutomatedParameters(std::span<const MusicTrack> /*tracks*/) {}

void MIDISequence::setTimeResolution(std::span<const MusicTrack> /*tracks*/) {}

}  // namespace zov
