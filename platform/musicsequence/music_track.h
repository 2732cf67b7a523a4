#pragma once

#include "platform/midi/channel_message.h"
#include "platform/midi/meta_event.h"
#include "platform/midi/note_message.h"
#include "platform/midi/raw_data.h"
#include "platform/midi/user_data.h"
#include "platform/musicsequence/music_event_records.h"
#include "platform/musicsequence/music_sequence.h"

#include <cstddef>
#include <cstdint>

namespace platform::musicsequence {

using platform::midi::MIDIChannelMessage;
using platform::midi::MIDIMetaEvent;
using platform::midi::MIDINoteMessage;
using platform::midi::MIDIRawData;
using platform::midi::MusicEventUserData;

// Track properties, read and written as a value of the type given here.
inline constexpr std::uint32_t kSequenceTrackProperty_LoopInfo = 0;     // MusicTrackLoopInfo
inline constexpr std::uint32_t kSequenceTrackProperty_OffsetTime = 1;   // double, beats
inline constexpr std::uint32_t kSequenceTrackProperty_MuteStatus = 2;   // one byte, 0 or 1
inline constexpr std::uint32_t kSequenceTrackProperty_SoloStatus = 3;   // one byte, 0 or 1
// One byte, or a 32-bit number: the size the caller passes decides.
inline constexpr std::uint32_t kSequenceTrackProperty_AutomatedParameters = 4;
// double, beats: the length set, or the end of the last event (a note ends
// after its duration) when that is later. Setting it changes the set length.
inline constexpr std::uint32_t kSequenceTrackProperty_TrackLength = 5;
// std::int16_t ticks per beat; tempo track only, read only. 480 for a new
// sequence, the file's division after a MIDI file was loaded.
inline constexpr std::uint32_t kSequenceTrackProperty_TimeResolution = 6;

struct MusicTrackLoopInfo {
    double loopDuration = 0.0;  // beats
    std::int32_t numberOfLoops = 0;
};

// Reads a property into `outData`, a buffer of `*ioLength` bytes; on success
// `*ioLength` is the size written. A buffer smaller than the property's type
// is refused (kAudio_ParamError) and nothing is written.
OSStatus MusicTrackGetProperty(const MusicTrack& track, std::uint32_t propertyID, void* outData,
                               std::uint32_t* ioLength);
// Writes a property from `inLength` bytes. Lengths and times must be finite
// and not negative.
OSStatus MusicTrackSetProperty(const MusicTrack& track, std::uint32_t propertyID,
                               const void* inData, std::uint32_t inLength);

// Adding events. The record is copied; events stay in time order, events of
// one time in the order they were added. A time stamp must be a finite
// number; the tempo track takes extended tempo and meta events only
// (kAudioToolboxErr_IllegalTrackDestination for others). Values a MIDI file
// cannot carry are refused with kAudio_ParamError: a note's channel above 15,
// a key or velocity above 127, a duration below 0; a channel message whose
// status is below 0x80 or whose data bytes (those its status uses) are above
// 127; a tempo that is not above 0.
OSStatus MusicTrackNewMIDINoteEvent(const MusicTrack& track, MusicTimeStamp timeStamp,
                                    const MIDINoteMessage* message);
OSStatus MusicTrackNewMIDIChannelEvent(const MusicTrack& track, MusicTimeStamp timeStamp,
                                       const MIDIChannelMessage* message);
OSStatus MusicTrackNewExtendedTempoEvent(const MusicTrack& track, MusicTimeStamp timeStamp,
                                         double bpm);
// `argCount` of the note's parameters must be 2 or 3.
OSStatus MusicTrackNewExtendedNoteEvent(const MusicTrack& track, MusicTimeStamp timeStamp,
                                        const ExtendedNoteOnEvent* info);
OSStatus MusicTrackNewParameterEvent(const MusicTrack& track, MusicTimeStamp timeStamp,
                                     const ParameterEvent* info);
OSStatus MusicTrackNewAUPresetEvent(const MusicTrack& track, MusicTimeStamp timeStamp,
                                    const AUPresetEvent* info);
// The records of variable length come with the size of the block they stand
// in, header included: a record whose length field claims more bytes than
// the block holds is refused (kAudio_ParamError), never read past.
OSStatus MusicTrackNewMIDIRawDataEvent(const MusicTrack& track, MusicTimeStamp timeStamp,
                                       const MIDIRawData* rawData, std::size_t recordSize);
OSStatus MusicTrackNewMetaEvent(const MusicTrack& track, MusicTimeStamp timeStamp,
                                const MIDIMetaEvent* metaEvent, std::size_t recordSize);
OSStatus MusicTrackNewUserEvent(const MusicTrack& track, MusicTimeStamp timeStamp,
                                const MusicEventUserData* userData, std::size_t recordSize);

// Editing ranges of beats. A range [start, end) holds the events at start and
// after, before end; start must lie before end. An end of
// kMusicTimeStamp_EndOfTrack or later reaches every event.
//
// Removes the events of the range; the track and its properties stay.
OSStatus MusicTrackClear(const MusicTrack& track, MusicTimeStamp startTime, MusicTimeStamp endTime);
// Removes the events of the range and moves the later ones earlier by the
// range's length.
OSStatus MusicTrackCut(const MusicTrack& track, MusicTimeStamp startTime, MusicTimeStamp endTime);
// Moves the events of the range by `moveTime` beats (negative: earlier). A
// moved event comes after the events it meets at its new time.
OSStatus MusicTrackMoveEvents(const MusicTrack& track, MusicTimeStamp startTime,
                              MusicTimeStamp endTime, MusicTimeStamp moveTime);
// Copies the events of a range of `sourceTrack` to `destinationTrack` at
// `destinationInsertTime`, after moving the destination's events at and after
// that time later by the range's length. The tracks may be one and the same,
// and may belong to different sequences.
OSStatus MusicTrackCopyInsert(const MusicTrack& sourceTrack, MusicTimeStamp sourceStartTime,
                              MusicTimeStamp sourceEndTime, const MusicTrack& destinationTrack,
                              MusicTimeStamp destinationInsertTime);
// As MusicTrackCopyInsert, but the destination's events stay where they are.
OSStatus MusicTrackMerge(const MusicTrack& sourceTrack, MusicTimeStamp sourceStartTime,
                         MusicTimeStamp sourceEndTime, const MusicTrack& destinationTrack,
                         MusicTimeStamp destinationInsertTime);

}  // namespace platform::musicsequence
