#pragma once

// The inside of the music-sequence interface, shared by its sources; callers
// use the public headers only.

#include "platform/midi/channel_message.h"
#include "platform/musicsequence/fault_injection.h"
#include "platform/musicsequence/music_event_records.h"
#include "platform/musicsequence/music_sequence.h"
#include "platform/musicsequence/music_track.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace platform::musicsequence {

// An event's place in its track: its time, then the order of adding. Serials
// grow for the whole process and are never reused, so a key names one event
// for good, also after the event is gone.
struct EventKey {
    MusicTimeStamp time = 0.0;
    std::uint64_t serial = 0;

    auto operator<=>(const EventKey&) const = default;
};

// A copy of one record: `size` bytes as the caller gave them, then zero bytes
// up to at least the size of the record's declared struct, so that a reader
// that reads the declared struct never reads past the copy.
struct EventRecord {
    MusicEventType type = kMusicEventType_NULL;
    std::uint32_t size = 0;
    std::vector<std::uint8_t> bytes;
};

struct StoredEvent {
    EventKey key;
    EventRecord record;
};

struct OpaqueMusicTrack {
    std::weak_ptr<OpaqueMusicSequence> owner;
    bool isTempoTrack = false;
    bool disposed = false;
    std::vector<StoredEvent> events;  // ordered by key

    MusicTrackLoopInfo loopInfo;
    double offsetTime = 0.0;
    bool mute = false;
    bool solo = false;
    std::uint32_t automatedParameters = 0;
    double length = 0.0;  // the length set; see lengthInBeats()

    // Where an event of this key stands, or would stand.
    std::size_t lowerBound(const EventKey& key) const;
    // Adds an event after those of its time.
    void insert(MusicTimeStamp time, EventRecord record);
    // The later of the length set and the end of the last event.
    double lengthInBeats() const;
};

struct OpaqueMusicSequence {
    MusicTrack tempoTrack;
    std::vector<MusicTrack> tracks;
    std::int16_t timeResolution = 480;
    bool disposed = false;
};

}  // namespace platform::musicsequence

namespace platform::musicsequence::detail {

// The one lock of the interface; every public call holds it throughout.
std::unique_lock<std::mutex> lockInterface();

// A fault a test asked for; call with the lock held.
std::optional<OSStatus> injectedFault(faults::Call call);
// Whether the next record handed out should be absent; call with the lock held.
bool takeAbsentData();
void countIterator(int delta);

std::uint64_t nextSerial();

// kAudio_ParamError for a null or disposed sequence.
OSStatus checkSequence(const MusicSequence& sequence);
// kAudio_ParamError for a null track; kAudioToolboxErr_TrackNotFound for a
// disposed track or one whose sequence is gone or disposed.
OSStatus checkTrack(const MusicTrack& track);

// A call's way in: the fault a test asked for, else the handle's check.
OSStatus enterSequenceCall(faults::Call call, const MusicSequence& sequence);
OSStatus enterTrackCall(faults::Call call, const MusicTrack& track);

bool isFiniteTime(double time);

using platform::midi::dataByteCount;

// A checked copy of a record of `type` from a block of `blockSize` bytes:
// kAudio_ParamError for a block too small for the record it holds or for
// values a MIDI file cannot carry (see music_track.h).
OSStatus makeRecord(MusicEventType type, const void* data, std::size_t blockSize,
                    EventRecord* outRecord);
// A record of `size` bytes taken as they are, zero-padded as every record.
EventRecord rawRecord(MusicEventType type, std::span<const std::uint8_t> bytes,
                      std::size_t declaredSize);
// Whether `track` may hold an event of `type`.
bool trackTakes(const OpaqueMusicTrack& track, MusicEventType type);

// Seconds for beats and back over the tempo track's extended tempo events.
double secondsForBeats(const OpaqueMusicSequence& sequence, MusicTimeStamp beats);
MusicTimeStamp beatsForSeconds(const OpaqueMusicSequence& sequence, double seconds);

}  // namespace platform::musicsequence::detail
