// Bytes as a standard MIDI file, loaded both ways (the file's tracks kept, and
// channels to tracks). The reader refuses them with its status and leaves the
// sequence alone, or reads them into records that the interface itself would
// take from a caller, of exactly the sizes they declare. A sequence read is
// written out, and the file written reads back and writes out again to the
// very same bytes. Two things a file read cannot always give back: a time
// further from the one before than the largest delta a file holds (where
// the events between were dropped, note-offs without note-ons), which fails
// the writing; and a note's duration, a 32-bit float, which holds a number of
// ticks exactly only below 2^23 or so: a longer note's note-off may move a
// little on the way, so that writing may fail or the bytes change.
#include "platform/musicsequence/music_event_iterator.h"
#include "platform/musicsequence/music_sequence.h"
#include "platform/musicsequence/music_sequence_file.h"
#include "platform/musicsequence/music_track.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace platform::musicsequence;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The size a record of `type` must have, judged by its own header.
std::size_t declaredSize(MusicEventType type, const std::uint8_t* record, std::uint32_t size) {
    std::uint32_t length = 0;
    switch (type) {
    case kMusicEventType_Meta:
        check(size >= 8);
        std::memcpy(&length, record + 4, sizeof length);
        return 8 + std::size_t{length};
    case kMusicEventType_MIDIRawData:
        check(size >= 4);
        std::memcpy(&length, record, sizeof length);
        return 4 + std::size_t{length};
    case kMusicEventType_MIDINoteMessage:
        return sizeof(MIDINoteMessage);
    case kMusicEventType_MIDIChannelMessage:
        return sizeof(MIDIChannelMessage);
    case kMusicEventType_ExtendedTempo:
        return 8;
    default:
        std::abort();  // the reader makes no other kind
    }
}

// A note of this many ticks or more may not come back to the same tick.
constexpr double kExactNoteTicks = 1 << 22;
constexpr long long kLargestDelta = 0x0FFFFFFF;

// What a walk found that a file may not give back.
struct Walked {
    bool exact = true;         // every note's duration held exactly
    bool longGap = false;      // a time too far from the one before
};

// Walks a track; every record is added again to `scratch` (a fresh track of
// the same kind, so that the events arrive in its order), which must take it.
Walked walk(const MusicTrack& track, const MusicTrack& scratch, std::int16_t division) {
    MusicEventIterator iterator;
    check(NewMusicEventIterator(track, &iterator) == noErr);
    Walked walked;
    std::vector<long long> ticks{0};
    auto tickOf = [&](double beats) { return std::llround(beats * division); };
    std::uint8_t hasCurrent = 0;
    check(MusicEventIteratorHasCurrentEvent(iterator, &hasCurrent) == noErr);
    while (hasCurrent) {
        MusicTimeStamp time = 0.0;
        MusicEventType type = 0;
        const void* data = nullptr;
        std::uint32_t size = 0;
        check(MusicEventIteratorGetEventInfo(iterator, &time, &type, &data, &size) == noErr);
        const auto* record = static_cast<const std::uint8_t*>(data);
        check(declaredSize(type, record, size) == size);
        ticks.push_back(tickOf(time));
        OSStatus added = noErr;
        switch (type) {
        case kMusicEventType_Meta:
            added = MusicTrackNewMetaEvent(scratch, time, static_cast<const MIDIMetaEvent*>(data), size);
            break;
        case kMusicEventType_MIDIRawData:
            added = MusicTrackNewMIDIRawDataEvent(scratch, time, static_cast<const MIDIRawData*>(data),
                                                  size);
            break;
        case kMusicEventType_MIDINoteMessage: {
            const auto* note = static_cast<const MIDINoteMessage*>(data);
            walked.exact = walked.exact && double{note->duration} * division < kExactNoteTicks;
            ticks.push_back(tickOf(time + note->duration));
            added = MusicTrackNewMIDINoteEvent(scratch, time, note);
            break;
        }
        case kMusicEventType_MIDIChannelMessage:
            added = MusicTrackNewMIDIChannelEvent(scratch, time,
                                                  static_cast<const MIDIChannelMessage*>(data));
            break;
        default: {
            double bpm = 0.0;
            std::memcpy(&bpm, record, sizeof bpm);
            added = MusicTrackNewExtendedTempoEvent(scratch, time, bpm);
        }
        }
        check(added == noErr);
        check(MusicEventIteratorHasNextEvent(iterator, &hasCurrent) == noErr);
        check(MusicEventIteratorNextEvent(iterator) == noErr);
    }
    check(DisposeMusicEventIterator(iterator) == noErr);
    double length = 0.0;
    std::uint32_t size = sizeof length;
    check(MusicTrackGetProperty(track, kSequenceTrackProperty_TrackLength, &length, &size) == noErr);
    ticks.push_back(tickOf(length));
    std::sort(ticks.begin(), ticks.end());
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        walked.longGap = walked.longGap || ticks[i] - ticks[i - 1] > kLargestDelta;
    }
    return walked;
}

OSStatus write(const MusicSequence& sequence, std::vector<std::uint8_t>* bytes) {
    return MusicSequenceFileCreateData(sequence, kMusicSequenceFile_MIDIType,
                                       kMusicSequenceFileFlags_EraseFile, 0, bytes);
}

// The bytes read with the tracks kept and written again.
std::vector<std::uint8_t> rewritten(const std::vector<std::uint8_t>& bytes) {
    MusicSequence sequence;
    check(NewMusicSequence(&sequence) == noErr);
    check(MusicSequenceFileLoadData(sequence, bytes, kMusicSequenceFile_MIDIType,
                                    kMusicSequenceLoadSMF_PreserveTracks) == noErr);
    std::vector<std::uint8_t> again;
    check(write(sequence, &again) == noErr);
    return again;
}

void loadOneWay(std::span<const std::uint8_t> bytes, MusicSequenceLoadFlags flags) {
    MusicSequence sequence;
    check(NewMusicSequence(&sequence) == noErr);
    MusicTrack kept;
    check(MusicSequenceNewTrack(sequence, &kept) == noErr);
    const OSStatus status =
        MusicSequenceFileLoadData(sequence, bytes, kMusicSequenceFile_MIDIType, flags);
    std::uint32_t count = 0;
    check(MusicSequenceGetTrackCount(sequence, &count) == noErr);
    if (status != noErr) {
        check(status == kAudioFileInvalidFileError);
        MusicTrack first;
        check(count == 1 && MusicSequenceGetIndTrack(sequence, 0, &first) == noErr && first == kept);
        return;
    }

    MusicSequence scratch;
    check(NewMusicSequence(&scratch) == noErr);
    MusicTrack scratchTempo;
    check(MusicSequenceGetTempoTrack(scratch, &scratchTempo) == noErr);
    MusicTrack tempo;
    check(MusicSequenceGetTempoTrack(sequence, &tempo) == noErr);
    std::int16_t division = 0;
    std::uint32_t size = sizeof division;
    check(MusicTrackGetProperty(tempo, kSequenceTrackProperty_TimeResolution, &division, &size) ==
          noErr);
    Walked all = walk(tempo, scratchTempo, division);
    for (std::uint32_t i = 0; i < count; ++i) {
        MusicTrack track;
        check(MusicSequenceGetIndTrack(sequence, i, &track) == noErr);
        MusicTrack scratchTrack;
        check(MusicSequenceNewTrack(scratch, &scratchTrack) == noErr);
        const Walked walked = walk(track, scratchTrack, division);
        all.exact = all.exact && walked.exact;
        all.longGap = all.longGap || walked.longGap;
    }

    std::vector<std::uint8_t> first;
    const OSStatus saved = write(sequence, &first);
    if (!all.exact) {
        check(saved == noErr || saved == kAudio_ParamError);
        return;
    }
    check(saved == (all.longGap ? kAudio_ParamError : noErr));
    if (saved != noErr) {
        return;
    }
    // Channels to tracks can put notes of one key from several of the file's
    // tracks on one track, one inside the other; a single track of a file
    // cannot tell which note-off ends which, so they are paired anew once.
    if (flags == kMusicSequenceLoadSMF_ChannelsToTracks) {
        first = rewritten(first);
    }
    check(rewritten(first) == first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    loadOneWay(bytes, kMusicSequenceLoadSMF_PreserveTracks);
    loadOneWay(bytes, kMusicSequenceLoadSMF_ChannelsToTracks);
    return 0;
}
