#pragma once

// The inside of the music-sequence interface, shared by its sources; callers
// use the public headers only.

#include "platform/midi/channel_message.h"
#include "platform/musicsequence/fault_injection.h"
#include "platform/musicsequence/music_event_records.h"
#include "platform/musicsequence/music_sequence.h"
#include "platform/musicsequence/music_track.h"

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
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
    // The key places the event; its record may be replaced where it stands.
    mutable EventRecord record;
};

// The events of one track, in the order of their keys, kept in a balanced
// tree: stepping from one event to the next, adding one after the last and
// removing the one a place names cost the same however long the track is;
// adding one elsewhere, or finding the place of a key, costs the logarithm
// of its length.
class TrackEvents {
    struct ByKey {
        using is_transparent = void;
        bool operator()(const StoredEvent& a, const StoredEvent& b) const { return a.key < b.key; }
        bool operator()(const StoredEvent& a, const EventKey& b) const { return a.key < b; }
        bool operator()(const EventKey& a, const StoredEvent& b) const { return a < b.key; }
    };
    using Set = std::set<StoredEvent, ByKey>;

public:
    using const_iterator = Set::const_iterator;

    TrackEvents() = default;
    TrackEvents(const TrackEvents&) = delete;
    TrackEvents& operator=(const TrackEvents&) = delete;
    TrackEvents(TrackEvents&& other) noexcept : events_(std::move(other.events_)) { other.changed(); }
    TrackEvents& operator=(TrackEvents&& other) noexcept {
        events_ = std::move(other.events_);
        changed();
        other.changed();
        return *this;
    }

    const_iterator begin() const { return events_.begin(); }
    const_iterator end() const { return events_.end(); }
    std::size_t size() const { return events_.size(); }
    bool empty() const { return events_.empty(); }

    // The first event whose key is not before `key`.
    const_iterator lowerBound(const EventKey& key) const { return events_.lower_bound(key); }
    // Adds an event; its key must be new.
    const_iterator insert(StoredEvent event) {
        changed();
        const auto hint =
            events_.empty() || events_.rbegin()->key < event.key ? events_.end() : events_.lower_bound(event.key);
        return events_.insert(hint, std::move(event));
    }
    // Removes the event at `at`; the place after it.
    const_iterator erase(const_iterator at) {
        changed();
        return events_.erase(at);
    }
    template <typename Predicate>
    void eraseIf(Predicate predicate) {
        changed();
        std::erase_if(events_, predicate);
    }
    void clear() {
        changed();
        events_.clear();
    }
    // Gives each event the key `rekey` returns for it, where it returns one.
    template <typename Rekey>
    void rekeyEach(Rekey rekey) {
        changed();
        Set rekeyed;
        while (!events_.empty()) {
            auto node = events_.extract(events_.begin());
            if (const std::optional<EventKey> key = rekey(node.value().key)) {
                node.value().key = *key;
            }
            rekeyed.insert(std::move(node));
        }
        events_ = std::move(rekeyed);
    }

    // A number that changes with every change of the events, never to one
    // it had before: a place kept beside it stays good while it is the same.
    std::uint64_t version() const { return version_; }

private:
    void changed() { version_ = nextVersion(); }
    static std::uint64_t nextVersion() {
        static std::atomic<std::uint64_t> counter{0};
        return ++counter;
    }

    Set events_;
    std::uint64_t version_ = nextVersion();
};

struct OpaqueMusicTrack {
    std::weak_ptr<OpaqueMusicSequence> owner;
    bool isTempoTrack = false;
    bool disposed = false;
    TrackEvents events;

    MusicTrackLoopInfo loopInfo;
    double offsetTime = 0.0;
    bool mute = false;
    bool solo = false;
    std::uint32_t automatedParameters = 0;
    double length = 0.0;  // the length set; see lengthInBeats()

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
