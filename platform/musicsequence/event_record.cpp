// Checked copies of event records, one rule for every way an event comes in:
// the adders, the iterator's replacement of a record, and the MIDI file
// reader.
#include "platform/midi/extended_tempo_event.h"
#include "platform/musicsequence/sequence_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace platform::musicsequence::detail {

namespace {

using platform::midi::ExtendedTempoEvent;

// Copies the bytes into a local Record rather than casting the pointer, because a caller's block
// need not be aligned for Record. The caller must already know that the block holds at least
// sizeof(Record) bytes.
template <typename Record>
Record readRecord(const void* data) {
    Record record;
    std::memcpy(&record, data, sizeof record);
    return record;
}

// A record of a fixed size that passes `valid`.
template <typename Record, typename Valid>
OSStatus fixedRecord(MusicEventType type, const void* data, std::size_t blockSize, Valid valid,
                     EventRecord* outRecord) {
    // The size test comes first, so a short block is refused before readRecord can read past its
    // end. A longer block is accepted, but only its first sizeof(Record) bytes are kept.
    if (blockSize < sizeof(Record) || !valid(readRecord<Record>(data))) {
        return kAudio_ParamError;
    }
    *outRecord = rawRecord(type, {static_cast<const std::uint8_t*>(data), sizeof(Record)},
                           sizeof(Record));
    return noErr;
}

// A header with a 32-bit payload length at `lengthOffset`, the payload from
// `payloadOffset` on.
template <typename Record>
OSStatus variableRecord(MusicEventType type, const void* data, std::size_t blockSize,
                        std::size_t lengthOffset, std::size_t payloadOffset,
                        EventRecord* outRecord) {
    // The header has to be there in full before the length is read from it. For MIDIRawData, whose
    // payload starts at offset 4, a block of 3 bytes fails here, and one of 4 bytes passes when
    // its length is 0.
    if (blockSize < payloadOffset) {
        return kAudio_ParamError;
    }
    std::uint32_t length = 0;
    std::memcpy(&length, static_cast<const std::uint8_t*>(data) + lengthOffset, sizeof length);
    // Widened before the addition, so that a 64-bit size_t holds the sum without wrapping. A
    // MIDIRawData length of 5 gives 9 bytes, which the block must cover; the second limit keeps
    // the size within the 32 bits of EventRecord::size.
    const std::size_t size = payloadOffset + std::size_t{length};
    if (size > blockSize || size > std::numeric_limits<std::uint32_t>::max()) {
        return kAudio_ParamError;
    }
    *outRecord = rawRecord(type, {static_cast<const std::uint8_t*>(data), size}, sizeof(Record));
    return noErr;
}

// MIDI keeps the top bit for status bytes, so data bytes run from 0 to 127.
bool isDataByte(std::uint8_t byte) { return byte < 0x80; }

}  // namespace

// Refuses NaN and both infinities. NaN compares as neither before nor after any number, so it has
// no place among events ordered by time.
bool isFiniteTime(double time) { return std::isfinite(time); }

// Checks nothing about the type or the content; makeRecord does that for the records it lets
// through.
EventRecord rawRecord(MusicEventType type, std::span<const std::uint8_t> bytes,
                      std::size_t declaredSize) {
    EventRecord record;
    record.type = type;
    record.size = static_cast<std::uint32_t>(bytes.size());
    // The buffer is zero-filled up to the declared size, while `size` keeps the count given. Raw
    // data with one payload byte has size 5 but a buffer of 8 bytes, so the whole declared struct
    // can be read.
    record.bytes.assign(std::max(bytes.size(), declaredSize), 0);
    std::copy(bytes.begin(), bytes.end(), record.bytes.begin());
    return record;
}

// Chooses the check by event type and writes `outRecord` only on success. Null data is refused
// before the type is looked at, so it gives kAudio_ParamError even for an unknown type.
OSStatus makeRecord(MusicEventType type, const void* data, std::size_t blockSize,
                    EventRecord* outRecord) {
    if (data == nullptr) {
        return kAudio_ParamError;
    }
    switch (type) {
    case kMusicEventType_ExtendedNote:
        return fixedRecord<ExtendedNoteOnEvent>(
            type, data, blockSize,
            [](const ExtendedNoteOnEvent& note) {
                // Only the argument count is tested; the other fields are stored as they come.
                return note.extendedParams.argCount == 2 || note.extendedParams.argCount == 3;
            },
            outRecord);
    case kMusicEventType_ExtendedTempo:
        return fixedRecord<ExtendedTempoEvent>(
            type, data, blockSize,
            [](const ExtendedTempoEvent& tempo) { return std::isfinite(tempo.bpm) && tempo.bpm > 0.0; },
            outRecord);
    case kMusicEventType_User:
        return variableRecord<MusicEventUserData>(type, data, blockSize,
                                                  offsetof(MusicEventUserData, length),
                                                  offsetof(MusicEventUserData, data), outRecord);
    case kMusicEventType_Meta:
        return variableRecord<MIDIMetaEvent>(type, data, blockSize,
                                             offsetof(MIDIMetaEvent, dataLength),
                                             offsetof(MIDIMetaEvent, data), outRecord);
    case kMusicEventType_MIDINoteMessage:
        return fixedRecord<MIDINoteMessage>(
            type, data, blockSize,
            [](const MIDINoteMessage& note) {
                // The duration may be zero, but not negative, infinite or NaN.
                return note.channel < 16 && isDataByte(note.note) && isDataByte(note.velocity) &&
                       isDataByte(note.releaseVelocity) && std::isfinite(note.duration) &&
                       note.duration >= 0.0f;
            },
            outRecord);
    case kMusicEventType_MIDIChannelMessage:
        return fixedRecord<MIDIChannelMessage>(
            type, data, blockSize,
            [](const MIDIChannelMessage& message) {
                // Data bytes are tested only as far as the status uses them: with a count of 1,
                // `data2` may hold anything. The count is taken before the status itself is
                // tested, so dataByteCount is also called with values below 0x80.
                const int count = dataByteCount(message.status);
                return message.status >= 0x80 && (count < 1 || isDataByte(message.data1)) &&
                       (count < 2 || isDataByte(message.data2));
            },
            outRecord);
    case kMusicEventType_MIDIRawData:
        return variableRecord<MIDIRawData>(type, data, blockSize, offsetof(MIDIRawData, length),
                                           offsetof(MIDIRawData, data), outRecord);
    case kMusicEventType_Parameter:
        // Any content passes; only the block's size can fail.
        return fixedRecord<ParameterEvent>(
            type, data, blockSize, [](const ParameterEvent&) { return true; }, outRecord);
    case kMusicEventType_AUPreset:
        return fixedRecord<AUPresetEvent>(
            type, data, blockSize, [](const AUPresetEvent&) { return true; }, outRecord);
    default:
        return kAudioToolboxErr_InvalidEventType;
    }
}

// A tempo track holds just tempo and meta events, while other tracks take any type, tempo events
// included.
bool trackTakes(const OpaqueMusicTrack& track, MusicEventType type) {
    return !track.isTempoTrack || type == kMusicEventType_ExtendedTempo ||
           type == kMusicEventType_Meta;
}

}  // namespace platform::musicsequence::detail
