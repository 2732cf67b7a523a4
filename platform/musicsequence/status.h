#pragma once

#include "platform/audiounit/status.h"

namespace platform::musicsequence {

// The music-sequence interface answers every call with a status: noErr (0)
// for success, anything else for a failure. Callers compare with noErr only;
// the codes below say which failure it was.
using platform::audiounit::OSStatus;
using platform::audiounit::noErr;
// A missing or disposed handle, a value out of range, a record too short for
// the length it declares, a time stamp that is not a finite number.
using platform::audiounit::kAudio_ParamError;

inline constexpr OSStatus kAudioToolboxErr_InvalidSequenceType = -10846;
inline constexpr OSStatus kAudioToolboxErr_InvalidPlayerState = -10852;
// An event type the call does not take.
inline constexpr OSStatus kAudioToolboxErr_InvalidEventType = -10853;
// A player started or prerolled without a sequence.
inline constexpr OSStatus kAudioToolboxErr_NoSequence = -10854;
// An event the tempo track does not hold (it takes tempo and meta events only).
inline constexpr OSStatus kAudioToolboxErr_IllegalTrackDestination = -10855;
// A step back from the first event.
inline constexpr OSStatus kAudioToolboxErr_StartOfTrack = -10856;
// An iterator past the last event, or standing where no event is.
inline constexpr OSStatus kAudioToolboxErr_EndOfTrack = -10857;
// A track that was disposed, that belongs to another sequence, or whose
// sequence is gone.
inline constexpr OSStatus kAudioToolboxErr_TrackNotFound = -10858;
// A track index at or above the number of tracks.
inline constexpr OSStatus kAudioToolboxErr_TrackIndexError = -10859;
inline constexpr OSStatus kAudioToolboxErr_CannotDoInCurrentContext = -10863;

// Files.
inline constexpr OSStatus ioErr = -36;
// Memory that could not be had, as for a load of a file too large for it.
inline constexpr OSStatus kAudio_MemFullError = -108;
inline constexpr OSStatus kAudio_FileNotFoundError = -43;
// Saving without the erase flag over a file that exists.
inline constexpr OSStatus dupFNErr = -48;
inline constexpr OSStatus kAudio_FilePermissionError = -54;
// A MIDI file that is damaged, too large or of a kind this reader refuses:
// 'dta?'.
inline constexpr OSStatus kAudioFileInvalidFileError = 0x6474613F;

}  // namespace platform::musicsequence
