#pragma once

#include "platform/musicsequence/music_event_records.h"
#include "platform/musicsequence/music_sequence.h"
#include "platform/musicsequence/status.h"

#include <cstddef>

namespace platform::musicsequence::faults {

// Lets tests make any call of the music-sequence interface fail, so that the
// failure paths of its callers can be driven. Process-wide; a FaultScope
// clears everything when it ends.
enum class Call {
    NewMusicSequence,
    DisposeMusicSequence,
    MusicSequenceNewTrack,
    MusicSequenceDisposeTrack,
    MusicSequenceGetTrackCount,
    MusicSequenceGetIndTrack,
    MusicSequenceGetTrackIndex,
    MusicSequenceGetTempoTrack,
    MusicSequenceGetSecondsForBeats,
    MusicSequenceGetBeatsForSeconds,
    MusicTrackGetProperty,
    MusicTrackSetProperty,
    MusicTrackNewMIDINoteEvent,
    MusicTrackNewMIDIChannelEvent,
    MusicTrackNewExtendedTempoEvent,
    MusicTrackNewExtendedNoteEvent,
    MusicTrackNewParameterEvent,
    MusicTrackNewAUPresetEvent,
    MusicTrackNewMIDIRawDataEvent,
    MusicTrackNewMetaEvent,
    MusicTrackNewUserEvent,
    MusicTrackClear,
    MusicTrackCut,
    MusicTrackMoveEvents,
    MusicTrackCopyInsert,
    MusicTrackMerge,
    NewMusicEventIterator,
    DisposeMusicEventIterator,
    MusicEventIteratorSeek,
    MusicEventIteratorNextEvent,
    MusicEventIteratorPreviousEvent,
    MusicEventIteratorHasCurrentEvent,
    MusicEventIteratorHasNextEvent,
    MusicEventIteratorHasPreviousEvent,
    MusicEventIteratorGetEventInfo,
    MusicEventIteratorSetEventInfo,
    MusicEventIteratorDeleteEvent,
    MusicSequenceFileLoad,
    MusicSequenceFileLoadData,
    MusicSequenceFileCreate,
    MusicSequenceFileCreateData,
    NewMusicPlayer,
    DisposeMusicPlayer,
    MusicPlayerSetSequence,
    MusicPlayerGetSequence,
    MusicPlayerPreroll,
    MusicPlayerStart,
    MusicPlayerStop,
    MusicPlayerIsPlaying,
    MusicPlayerGetTime,
    MusicPlayerSetTime,
};

// The next `times` calls of `call` return `status` at once and change
// nothing. A later request for the same call replaces an earlier one.
void failNextCalls(Call call, OSStatus status, int times = 1);
// The next `times` successful MusicEventIteratorGetEventInfo calls yield no
// record (a null data pointer and size 0) for their event.
void yieldAbsentDataForNextEvents(int times = 1);
void clearFaults();

// Iterators made and not yet disposed.
int liveIteratorCount();

class FaultScope {
public:
    FaultScope() = default;
    ~FaultScope() { clearFaults(); }
    FaultScope(const FaultScope&) = delete;
    FaultScope& operator=(const FaultScope&) = delete;
};

// Adds an event of any type, also one the interface has no adder for (types
// 0, 2 and above 10), with `size` bytes of `record`; for tests of callers
// that meet unknown event types. No checks beyond the track's.
OSStatus addEventOfAnyType(const MusicTrack& track, MusicTimeStamp timeStamp, MusicEventType type,
                           const void* record, std::size_t size);

}  // namespace platform::musicsequence::faults
