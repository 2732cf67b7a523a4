#pragma once

#include "platform/musicsequence/status.h"

#include <cstdint>
#include <memory>

namespace platform::musicsequence {

// A music sequence: a tempo track and any number of ordinary tracks of
// time-stamped events, times in beats. Sequences, tracks, iterators and
// players are handles; every call checks the handle it is given, so a
// disposed track, a track of another or a vanished sequence, or a disposed
// iterator gives a status and never reaches freed memory. A handle keeps the
// object it names in memory; a sequence that no one holds any more is freed.
//
// Every call may come from any thread: the whole interface is serialised by
// one lock. None is for the render thread.
struct OpaqueMusicSequence;
struct OpaqueMusicTrack;
using MusicSequence = std::shared_ptr<OpaqueMusicSequence>;
using MusicTrack = std::shared_ptr<OpaqueMusicTrack>;

// Beats.
using MusicTimeStamp = double;
// A time beyond every event: as the end of a range it reaches the last event.
inline constexpr MusicTimeStamp kMusicTimeStamp_EndOfTrack = 1000000000.0;

// A new sequence with an empty tempo track, no ordinary track, and a time
// resolution of 480 ticks per beat.
OSStatus NewMusicSequence(MusicSequence* outSequence);
// Ends the sequence and its tracks: later calls on them fail.
OSStatus DisposeMusicSequence(const MusicSequence& sequence);

// Appends an empty track after the existing ones.
OSStatus MusicSequenceNewTrack(const MusicSequence& sequence, MusicTrack* outTrack);
// Removes a track; the tracks after it move down one index. The tempo track
// cannot be removed (kAudioToolboxErr_IllegalTrackDestination).
OSStatus MusicSequenceDisposeTrack(const MusicSequence& sequence, const MusicTrack& track);
// Ordinary tracks only; the tempo track is not counted.
OSStatus MusicSequenceGetTrackCount(const MusicSequence& sequence, std::uint32_t* outNumberOfTracks);
// The track at a 0-based index; kAudioToolboxErr_TrackIndexError, with
// `outTrack` untouched, at or above the count.
OSStatus MusicSequenceGetIndTrack(const MusicSequence& sequence, std::uint32_t trackIndex,
                                  MusicTrack* outTrack);
OSStatus MusicSequenceGetTrackIndex(const MusicSequence& sequence, const MusicTrack& track,
                                    std::uint32_t* outTrackIndex);
// Always the same track for one sequence, also after a file was loaded.
OSStatus MusicSequenceGetTempoTrack(const MusicSequence& sequence, MusicTrack* outTrack);

// The tempo map: the extended tempo events of the tempo track, 120 beats per
// minute before the first of them. Beat 0 is second 0; times before it run at
// the tempo in effect at beat 0.
OSStatus MusicSequenceGetSecondsForBeats(const MusicSequence& sequence, MusicTimeStamp beats,
                                         double* outSeconds);
OSStatus MusicSequenceGetBeatsForSeconds(const MusicSequence& sequence, double seconds,
                                         MusicTimeStamp* outBeats);

// Prints a description of the sequence, its tracks and their events, a line
// at a time, through the platform's line sink.
void CAShow(const MusicSequence& sequence);

}  // namespace platform::musicsequence
