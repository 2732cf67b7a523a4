#pragma once

#include "platform/foundation/url.h"
#include "platform/musicsequence/music_sequence.h"

#include <cstdint>
#include <span>
#include <vector>

namespace platform::musicsequence {

// Standard MIDI files, read and written by our own codec. The reader takes
// every file as hostile: it refuses (kAudioFileInvalidFileError) what it
// cannot read whole and safely, and then leaves the sequence as it was.
using MusicSequenceFileTypeID = std::uint32_t;
inline constexpr MusicSequenceFileTypeID kMusicSequenceFile_AnyType = 0;  // loading only
inline constexpr MusicSequenceFileTypeID kMusicSequenceFile_MIDIType = 0x6D696469;  // 'midi'

// How the file's tracks become the sequence's tracks. Tempo changes, time
// signatures and SMPTE offsets always go to the tempo track.
using MusicSequenceLoadFlags = std::uint32_t;
// One track for each track of the file. The first track of a format 1 file
// (its conductor track) feeds the tempo track; should it hold channel or
// system-exclusive events too, they go to an extra first track.
inline constexpr MusicSequenceLoadFlags kMusicSequenceLoadSMF_PreserveTracks = 0;
// One track for each MIDI channel found, in channel order, then one track for
// the system-exclusive and meta events, when there are any.
inline constexpr MusicSequenceLoadFlags kMusicSequenceLoadSMF_ChannelsToTracks = 1;

using MusicSequenceFileFlags = std::uint32_t;
inline constexpr MusicSequenceFileFlags kMusicSequenceFileFlags_Default = 0;
// Replaces a file that exists; without it saving over one fails (dupFNErr).
inline constexpr MusicSequenceFileFlags kMusicSequenceFileFlags_EraseFile = 1;

// Caps on what the reader takes.
inline constexpr std::size_t kMusicSequenceFileMaximumBytes = 16u << 20;
inline constexpr std::size_t kMusicSequenceFileMaximumEvents = 1u << 21;
// The tracks a file holds, the tempo track among them: as many as its
// header can count. The writer writes no more, and the reader reads every
// one it may hold.
inline constexpr std::size_t kMusicSequenceFileMaximumTracks = 0xFFFF;

// Replaces the sequence's tracks, tempo track events and time resolution by
// the file's. Notes become MIDINoteMessage records: a note-off (a 0x80
// message or a note-on of velocity 0) ends the earliest note of its key and
// channel still sounding in the track it lands in, the file's tracks that
// feed one track (a track per channel) read as one stream in time order, of
// one time in the order of the file's tracks; a note still sounding at the
// end ends where that track ends; a note-off without a note-on is dropped.
// Paired so, notes saved read back as they were. A set-tempo event of three bytes
// and more than 0 microseconds becomes an extended tempo event; a file's
// end-of-track event sets its track's length. Files in a RIFF wrapper and
// files timed in SMPTE frames are refused. A file that is refused, or whose
// load cannot get the memory it needs (kAudio_MemFullError), leaves the
// sequence as it was.
OSStatus MusicSequenceFileLoad(const MusicSequence& sequence, const foundation::URL& fileURL,
                               MusicSequenceFileTypeID fileTypeHint,
                               MusicSequenceLoadFlags flags);
OSStatus MusicSequenceFileLoadData(const MusicSequence& sequence, std::span<const std::uint8_t> data,
                                   MusicSequenceFileTypeID fileTypeHint,
                                   MusicSequenceLoadFlags flags);

// Writes a format 1 file: the tempo track first, then every track in order.
// `resolution` is ticks per beat (1 to 32767), or 0 for the tempo track's time
// resolution. Only MIDI events are written: user, extended note, parameter
// and preset events are left out, as are notes of velocity 0 (a MIDI file
// reads them as note-offs). A note's note-off carries its release velocity;
// tempos are written in whole microseconds, at most 0xFFFFFF per beat.
// What no reader would take back is left out too, each kind with a line:
// meta events whose data do not fit their type (a set-tempo event of other
// than three bytes, a key signature of eight sharps, ...), and end-of-track
// events inside a track (every track of the file ends with one, after its
// last event).
// A time that would need a delta of more than 0x0FFFFFFF ticks, and a
// sequence of more tracks than a file holds (kMusicSequenceFileMaximumTracks,
// the tempo track among them), fail the save (kAudio_ParamError), and so do
// bytes that cannot get their memory (kAudio_MemFullError). The file is
// written beside the target and renamed over it, so a failed save leaves the
// old file whole.
OSStatus MusicSequenceFileCreate(const MusicSequence& sequence, const foundation::URL& fileURL,
                                 MusicSequenceFileTypeID fileType, MusicSequenceFileFlags flags,
                                 std::int16_t resolution);
// The same file as bytes; `flags` plays no part. A failure leaves `outData`
// as it was.
OSStatus MusicSequenceFileCreateData(const MusicSequence& sequence, MusicSequenceFileTypeID fileType,
                                     MusicSequenceFileFlags flags, std::int16_t resolution,
                                     std::vector<std::uint8_t>* outData);

}  // namespace platform::musicsequence
