/*
 * Reads and sets track properties, adds events to a track and edits ranges of its beats. Each call
 * takes the interface lock, passes enterTrackCall, checks its arguments and only then changes the
 * track, so a refused call leaves the track as it was. The event adders differ in event type and
 * block size and share addEvent; copy-insert and merge share copyRange. Events are ordered by a
 * key of time and serial, and the edits erase, rekey or insert: a kept serial keeps an event's
 * rank among those of its time, a fresh one puts it last.
 */
#include "platform/musicsequence/music_track.h"

#include "platform/midi/extended_tempo_event.h"
#include "platform/musicsequence/sequence_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::musicsequence {

using faults::Call;

namespace {

// Copies a property value out of the caller's bytes. A longer buffer is accepted and its tail
// ignored; a null or short one leaves `value` untouched. The copy goes through memcpy because the
// buffer need not be aligned for Value.
template <typename Value>
OSStatus readValue(const void* data, std::uint32_t length, Value* value) {
    if (data == nullptr || length < sizeof(Value)) {
        return kAudio_ParamError;
    }
    std::memcpy(value, data, sizeof(Value));
    return noErr;
}

// `*ioLength` comes in as the room available and goes out as the size written; on refusal it keeps
// its old value. Neither pointer is checked here, so the caller must have ruled out null.
template <typename Value>
OSStatus writeValue(const Value& value, void* data, std::uint32_t* ioLength) {
    if (*ioLength < sizeof(Value)) {
        return kAudio_ParamError;
    }
    std::memcpy(data, &value, sizeof(Value));
    *ioLength = sizeof(Value);
    return noErr;
}

// Zero passes. The finite test is what stops infinity, which the comparison alone would let
// through.
bool isLength(double beats) { return std::isfinite(beats) && beats >= 0.0; }

// The shared path of the event adders. It takes the interface lock itself, and a std::mutex does
// not nest, so an adder must not hold it already. `blockSize` bounds what makeRecord may read from
// `data`.
OSStatus addEvent(Call call, const MusicTrack& track, MusicTimeStamp timeStamp,
                  MusicEventType type, const void* data, std::size_t blockSize) {
    const auto lock = detail::lockInterface();
    if (const OSStatus status = detail::enterTrackCall(call, track); status != noErr) {
        return status;
    }
    if (!detail::isFiniteTime(timeStamp)) {
        return kAudio_ParamError;
    }
    // Tested before the record is built, so a note sent to the tempo track gets the destination
    // error even when its values are bad too.
    if (!detail::trackTakes(*track, type)) {
        return kAudioToolboxErr_IllegalTrackDestination;
    }
    EventRecord record;
    if (const OSStatus status = detail::makeRecord(type, data, blockSize, &record); status != noErr) {
        return status;
    }
    track->insert(timeStamp, std::move(record));
    return noErr;
}

// A range [start, end): start before end, both finite.
bool isRange(MusicTimeStamp start, MusicTimeStamp end) {
    return std::isfinite(start) && std::isfinite(end) && start < end;
}

// For [2, 4), events at 2 and 3.9 are in and one at 4 is out. An end at kMusicTimeStamp_EndOfTrack
// or beyond drops the upper bound, so that events at or past that time count as well.
bool inRange(MusicTimeStamp time, MusicTimeStamp start, MusicTimeStamp end) {
    return time >= start && (time < end || end >= kMusicTimeStamp_EndOfTrack);
}

// Copies in three steps: gather the range from the source, make room in the destination if
// `moveLater` is set, then insert. With range [2, 4) and insertTime 8, a source event at 3 lands
// at 9; with `moveLater`, a destination event at 8 goes to 10 and one at 7.5 stays.
OSStatus copyRange(Call call, const MusicTrack& source, MusicTimeStamp start, MusicTimeStamp end,
                   const MusicTrack& destination, MusicTimeStamp insertTime, bool moveLater) {
    const auto lock = detail::lockInterface();
    if (const OSStatus status = detail::enterTrackCall(call, source); status != noErr) {
        return status;
    }
    // The destination gets the handle check alone, because enterTrackCall has already looked up
    // the fault for this call.
    if (const OSStatus status = detail::checkTrack(destination); status != noErr) {
        return status;
    }
    if (!isRange(start, end) || !std::isfinite(insertTime)) {
        return kAudio_ParamError;
    }
    // Copied first, so that a track copied into itself gives its events as
    // they were.
    std::vector<StoredEvent> copies;
    for (const StoredEvent& event : source->events) {
        if (!inRange(event.key.time, start, end)) {
            continue;
        }
        // One event the destination cannot hold refuses the whole copy. Nothing has been changed
        // yet, so no part of the range is left behind.
        if (!detail::trackTakes(*destination, event.record.type)) {
            return kAudioToolboxErr_IllegalTrackDestination;
        }
        // Serial 0 is a placeholder; the real one is drawn at insertion.
        copies.push_back({{event.key.time - start + insertTime, 0}, event.record});
    }
    // Must come before the insertion: the copies land at or after insertTime and would otherwise
    // be shifted too.
    if (moveLater) {
        destination->events.rekeyEach([&](const EventKey& key) -> std::optional<EventKey> {
            if (key.time < insertTime) {
                return std::nullopt;
            }
            // All shifted events move by the same amount and keep their serials, so their order
            // among themselves holds.
            return EventKey{key.time + (end - start), key.serial};
        });
    }
    // The copies were gathered in key order and draw rising serials, so copies of one time keep
    // their order and follow events already at that time.
    for (StoredEvent& copy : copies) {
        copy.key.serial = detail::nextSerial();
        destination->events.insert(std::move(copy));
    }
    return noErr;
}

}  // namespace

OSStatus MusicTrackGetProperty(const MusicTrack& track, std::uint32_t propertyID, void* outData,
                               std::uint32_t* ioLength) {
    const auto lock = detail::lockInterface();
    if (const OSStatus status = detail::enterTrackCall(Call::MusicTrackGetProperty, track);
        status != noErr) {
        return status;
    }
    // Both pointers are checked here for every property, since writeValue relies on it.
    if (outData == nullptr || ioLength == nullptr) {
        return kAudio_ParamError;
    }
    switch (propertyID) {
    case kSequenceTrackProperty_LoopInfo:
        return writeValue(track->loopInfo, outData, ioLength);
    case kSequenceTrackProperty_OffsetTime:
        return writeValue(track->offsetTime, outData, ioLength);
    case kSequenceTrackProperty_MuteStatus:
        // Converted to a byte first, so the size written is one whatever the size of bool.
        return writeValue(std::uint8_t{track->mute}, outData, ioLength);
    case kSequenceTrackProperty_SoloStatus:
        return writeValue(std::uint8_t{track->solo}, outData, ioLength);
    case kSequenceTrackProperty_AutomatedParameters:
        // Room for 32 bits gets the full number, less room a flag. A stored 256 reads as 256 into
        // four bytes and as 1 into one byte, not as its low byte 0.
        if (*ioLength >= sizeof(std::uint32_t)) {
            return writeValue(track->automatedParameters, outData, ioLength);
        }
        return writeValue(std::uint8_t{track->automatedParameters != 0}, outData, ioLength);
    case kSequenceTrackProperty_TrackLength:
        // The computed length, which can exceed the one set: after setting 4 on a track whose last
        // event ends at 10, this reads 10.
        return writeValue(track->lengthInBeats(), outData, ioLength);
    case kSequenceTrackProperty_TimeResolution:
        // The resolution lives in the sequence, which the track holds weakly. The dereference
        // below relies on enterTrackCall having refused a track whose sequence is gone.
        if (!track->isTempoTrack) {
            return kAudio_ParamError;
        }
        return writeValue(track->owner.lock()->timeResolution, outData, ioLength);
    default:
        return kAudio_ParamError;
    }
}

OSStatus MusicTrackSetProperty(const MusicTrack& track, std::uint32_t propertyID,
                               const void* inData, std::uint32_t inLength) {
    const auto lock = detail::lockInterface();
    if (const OSStatus status = detail::enterTrackCall(Call::MusicTrackSetProperty, track);
        status != noErr) {
        return status;
    }
    switch (propertyID) {
    case kSequenceTrackProperty_LoopInfo: {
        // Read into a local first, so that a refused duration does not leave half-checked loop
        // info in the track.
        MusicTrackLoopInfo loopInfo;
        if (readValue(inData, inLength, &loopInfo) != noErr || !isLength(loopInfo.loopDuration)) {
            return kAudio_ParamError;
        }
        track->loopInfo = loopInfo;
        return noErr;
    }
    case kSequenceTrackProperty_OffsetTime: {
        double offset = 0.0;
        // A negative offset is accepted; it only has to be finite.
        if (readValue(inData, inLength, &offset) != noErr || !std::isfinite(offset)) {
            return kAudio_ParamError;
        }
        track->offsetTime = offset;
        return noErr;
    }
    case kSequenceTrackProperty_MuteStatus:
    case kSequenceTrackProperty_SoloStatus: {
        // Any nonzero byte turns the switch on, so reading it back gives 1.
        std::uint8_t value = 0;
        if (const OSStatus status = readValue(inData, inLength, &value); status != noErr) {
            return status;
        }
        (propertyID == kSequenceTrackProperty_MuteStatus ? track->mute : track->solo) = value != 0;
        return noErr;
    }
    case kSequenceTrackProperty_AutomatedParameters: {
        std::uint32_t value = 0;
        // One to three bytes are read as a single byte, whose value is stored as it is: 5 stays 5.
        // Zero bytes fail in readValue.
        if (inLength < sizeof value) {
            std::uint8_t flag = 0;
            if (const OSStatus status = readValue(inData, inLength, &flag); status != noErr) {
                return status;
            }
            value = flag;
        } else if (const OSStatus status = readValue(inData, inLength, &value); status != noErr) {
            return status;
        }
        track->automatedParameters = value;
        return noErr;
    }
    case kSequenceTrackProperty_TrackLength: {
        double length = 0.0;
        if (readValue(inData, inLength, &length) != noErr || !isLength(length)) {
            return kAudio_ParamError;
        }
        track->length = length;
        return noErr;
    }
    default:  // the time resolution among them: it is read only
        return kAudio_ParamError;
    }
}

// sizeof does not evaluate its operand, so `message` is not dereferenced here even if it is null.
OSStatus MusicTrackNewMIDINoteEvent(const MusicTrack& track, MusicTimeStamp timeStamp,
                                    const MIDINoteMessage* message) {
    return addEvent(Call::MusicTrackNewMIDINoteEvent, track, timeStamp,
                    kMusicEventType_MIDINoteMessage, message, sizeof *message);
}

OSStatus MusicTrackNewMIDIChannelEvent(const MusicTrack& track, MusicTimeStamp timeStamp,
                                       const MIDIChannelMessage* message) {
    return addEvent(Call::MusicTrackNewMIDIChannelEvent, track, timeStamp,
                    kMusicEventType_MIDIChannelMessage, message, sizeof *message);
}

OSStatus MusicTrackNewExtendedTempoEvent(const MusicTrack& track, MusicTimeStamp timeStamp,
                                         double bpm) {
    // A local is enough, because the track stores a copy of the bytes made before addEvent
    // returns.
    const platform::midi::ExtendedTempoEvent tempo{bpm};
    return addEvent(Call::MusicTrackNewExtendedTempoEvent, track, timeStamp,
                    kMusicEventType_ExtendedTempo, &tempo, sizeof tempo);
}

OSStatus MusicTrackNewExtendedNoteEvent(const MusicTrack& track, MusicTimeStamp timeStamp,
                                        const ExtendedNoteOnEvent* info) {
    return addEvent(Call::MusicTrackNewExtendedNoteEvent, track, timeStamp,
                    kMusicEventType_ExtendedNote, info, sizeof *info);
}

OSStatus MusicTrackNewParameterEvent(const MusicTrack& track, MusicTimeStamp timeStamp,
                                     const ParameterEvent* info) {
    return addEvent(Call::MusicTrackNewParameterEvent, track, timeStamp, kMusicEventType_Parameter,
                    info, sizeof *info);
}

OSStatus MusicTrackNewAUPresetEvent(const MusicTrack& track, MusicTimeStamp timeStamp,
                                    const AUPresetEvent* info) {
    return addEvent(Call::MusicTrackNewAUPresetEvent, track, timeStamp, kMusicEventType_AUPreset,
                    info, sizeof *info);
}

// The record's length varies, so `recordSize` from the caller takes the place of a sizeof.
OSStatus MusicTrackNewMIDIRawDataEvent(const MusicTrack& track, MusicTimeStamp timeStamp,
                                       const MIDIRawData* rawData, std::size_t recordSize) {
    return addEvent(Call::MusicTrackNewMIDIRawDataEvent, track, timeStamp,
                    kMusicEventType_MIDIRawData, rawData, recordSize);
}

OSStatus MusicTrackNewMetaEvent(const MusicTrack& track, MusicTimeStamp timeStamp,
                                const MIDIMetaEvent* metaEvent, std::size_t recordSize) {
    return addEvent(Call::MusicTrackNewMetaEvent, track, timeStamp, kMusicEventType_Meta,
                    metaEvent, recordSize);
}

OSStatus MusicTrackNewUserEvent(const MusicTrack& track, MusicTimeStamp timeStamp,
                                const MusicEventUserData* userData, std::size_t recordSize) {
    return addEvent(Call::MusicTrackNewUserEvent, track, timeStamp, kMusicEventType_User,
                    userData, recordSize);
}

OSStatus MusicTrackClear(const MusicTrack& track, MusicTimeStamp startTime, MusicTimeStamp endTime) {
    const auto lock = detail::lockInterface();
    if (const OSStatus status = detail::enterTrackCall(Call::MusicTrackClear, track); status != noErr) {
        return status;
    }
    if (!isRange(startTime, endTime)) {
        return kAudio_ParamError;
    }
    // Counts as a change even if no event matches: eraseIf renews the version, so places kept
    // beside the old one lapse.
    track->events.eraseIf([&](const StoredEvent& event) { return inRange(event.key.time, startTime, endTime); });
    return noErr;
}

OSStatus MusicTrackCut(const MusicTrack& track, MusicTimeStamp startTime, MusicTimeStamp endTime) {
    const auto lock = detail::lockInterface();
    if (const OSStatus status = detail::enterTrackCall(Call::MusicTrackCut, track); status != noErr) {
        return status;
    }
    if (!isRange(startTime, endTime)) {
        return kAudio_ParamError;
    }
    track->events.eraseIf([&](const StoredEvent& event) { return inRange(event.key.time, startTime, endTime); });
    // After the erase, an event at 5 goes to 3 for a cut of [2, 4). Nothing is left between start
    // and end, so the moved events cannot pass earlier ones. With an end-of-track end, everything
    // from start on is already erased and nothing moves.
    track->events.rekeyEach([&](const EventKey& key) -> std::optional<EventKey> {
        if (key.time < endTime) {
            return std::nullopt;
        }
        return EventKey{key.time - (endTime - startTime), key.serial};
    });
    return noErr;
}

OSStatus MusicTrackMoveEvents(const MusicTrack& track, MusicTimeStamp startTime,
                              MusicTimeStamp endTime, MusicTimeStamp moveTime) {
    const auto lock = detail::lockInterface();
    if (const OSStatus status = detail::enterTrackCall(Call::MusicTrackMoveEvents, track);
        status != noErr) {
        return status;
    }
    if (!isRange(startTime, endTime) || !std::isfinite(moveTime)) {
        return kAudio_ParamError;
    }
    track->events.rekeyEach([&](const EventKey& key) -> std::optional<EventKey> {
        if (!inRange(key.time, startTime, endTime)) {
            return std::nullopt;
        }
        // rekeyEach visits events in key order, so the fresh serials keep the moved events in
        // order among themselves while ranking them behind those they meet. Even a move by 0 puts
        // them last at their time.
        return EventKey{key.time + moveTime, detail::nextSerial()};
    });
    return noErr;
}

OSStatus MusicTrackCopyInsert(const MusicTrack& sourceTrack, MusicTimeStamp sourceStartTime,
                              MusicTimeStamp sourceEndTime, const MusicTrack& destinationTrack,
                              MusicTimeStamp destinationInsertTime) {
    // The final true opens the gap; merge passes false and leaves the destination's events in
    // place.
    return copyRange(Call::MusicTrackCopyInsert, sourceTrack, sourceStartTime, sourceEndTime,
                     destinationTrack, destinationInsertTime, true);
}

OSStatus MusicTrackMerge(const MusicTrack& sourceTrack, MusicTimeStamp sourceStartTime,
                         MusicTimeStamp sourceEndTime, const MusicTrack& destinationTrack,
                         MusicTimeStamp destinationInsertTime) {
    return copyRange(Call::MusicTrackMerge, sourceTrack, sourceStartTime, sourceEndTime,
                     destinationTrack, destinationInsertTime, false);
}

}  // namespace platform::musicsequence
