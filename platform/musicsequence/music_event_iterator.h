#pragma once

#include "platform/musicsequence/music_event_records.h"
#include "platform/musicsequence/music_sequence.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::musicsequence {

// A cursor over the events of one track, in the track's order. It stands on
// an event, in the gap before an event, or past the last event. It stays
// sound while the track changes under it: it keeps its place by the event's
// time and the order of adding, so events added or removed elsewhere neither
// make it skip nor repeat one. After the event it stands on is removed (by
// MusicEventIteratorDeleteEvent or any other edit) it stands in the gap
// before the event that followed, so that the next step lands on that event.
// A step, and a deletion where it stands, cost the same however long the
// track is, so a walk that deletes as it goes costs what the track holds.
struct OpaqueMusicEventIterator;
using MusicEventIterator = std::shared_ptr<OpaqueMusicEventIterator>;

// On the track's first event, or past the end of an empty track.
OSStatus NewMusicEventIterator(const MusicTrack& track, MusicEventIterator* outIterator);
OSStatus DisposeMusicEventIterator(const MusicEventIterator& iterator);

// On the first event at or after `timeStamp`, or past the end.
OSStatus MusicEventIteratorSeek(const MusicEventIterator& iterator, MusicTimeStamp timeStamp);
// To the next event; from the last event to past the end (noErr). Past the
// end it fails with kAudioToolboxErr_EndOfTrack.
OSStatus MusicEventIteratorNextEvent(const MusicEventIterator& iterator);
// To the event before; from past the end to the last event. On or before the
// first event it fails with kAudioToolboxErr_StartOfTrack and stays.
OSStatus MusicEventIteratorPreviousEvent(const MusicEventIterator& iterator);

// True while it stands on an event.
OSStatus MusicEventIteratorHasCurrentEvent(const MusicEventIterator& iterator,
                                           std::uint8_t* outHasCurrentEvent);
// True when an event follows the current one (or the gap it stands in).
OSStatus MusicEventIteratorHasNextEvent(const MusicEventIterator& iterator,
                                        std::uint8_t* outHasNextEvent);
OSStatus MusicEventIteratorHasPreviousEvent(const MusicEventIterator& iterator,
                                            std::uint8_t* outHasPreviousEvent);

// The current event: its time stamp, type, record and the record's size in
// bytes, header and payload. The record is the iterator's own copy, valid
// until the iterator is used again or disposed; a variable-length record is
// followed by zero bytes at least up to the size of its declared struct.
// Without a current event: kAudioToolboxErr_EndOfTrack, outputs untouched.
// Any output may be null.
OSStatus MusicEventIteratorGetEventInfo(const MusicEventIterator& iterator,
                                        MusicTimeStamp* outTimeStamp,
                                        MusicEventType* outEventType,
                                        const void** outEventData,
                                        std::uint32_t* outEventDataSize);
// Replaces the current event's type and record (checked as when adding it;
// `dataSize` is the size of the block at `eventData`); the event keeps its
// time and its place.
OSStatus MusicEventIteratorSetEventInfo(const MusicEventIterator& iterator,
                                        MusicEventType eventType, const void* eventData,
                                        std::size_t dataSize);
// Removes the current event; the iterator then stands before the next one.
OSStatus MusicEventIteratorDeleteEvent(const MusicEventIterator& iterator);

}  // namespace platform::musicsequence
