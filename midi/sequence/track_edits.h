#pragma once

// Quiet edits of a music track by a walk of its events, for the sequence
// classes' own bookkeeping: they log nothing and give nothing back.

#include "platform/musicsequence/music_event_iterator.h"
#include "platform/musicsequence/music_track.h"

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zov::track_edits {

// Walks `track` once; the event at each place of the walk goes when
// `remove(index, time, type, record)` says so. The walk ends where the
// platform will not step on.
template <typename Remove>
void removeWhere(const platform::musicsequence::MusicTrack& track, Remove remove) {
    using namespace platform::musicsequence;
    MusicEventIterator iterator;
    if (!track || NewMusicEventIterator(track, &iterator) != noErr) {
        return;
    }
    std::uint8_t hasEvent = 0;
    MusicEventIteratorHasCurrentEvent(iterator, &hasEvent);
    for (std::size_t index = 0; hasEvent != 0; ++index) {
        MusicTimeStamp time = 0.0;
        MusicEventType type = 0;
        const void* data = nullptr;
        std::uint32_t size = 0;
        if (MusicEventIteratorGetEventInfo(iterator, &time, &type, &data, &size) == noErr &&
            remove(index, time, type, std::span(static_cast<const std::uint8_t*>(data), data ? size : 0))) {
            MusicEventIteratorDeleteEvent(iterator);  // it stands before the next event then
        }
        MusicEventIteratorHasNextEvent(iterator, &hasEvent);
        if (MusicEventIteratorNextEvent(iterator) != noErr) {
            break;
        }
    }
    DisposeMusicEventIterator(iterator);
}

// Removes every meta event of `track`; its other events stay.
inline void removeMetaEvents(const platform::musicsequence::MusicTrack& track) {
    removeWhere(track, [](std::size_t, platform::musicsequence::MusicTimeStamp,
                          platform::musicsequence::MusicEventType type, std::span<const std::uint8_t>) {
        return type == platform::musicsequence::kMusicEventType_Meta;
    });
}

// One event of a track as it stands there: its time, kind and record.
struct TrackEvent {
    platform::musicsequence::MusicTimeStamp time = 0.0;
    platform::musicsequence::MusicEventType type = 0;
    std::vector<std::uint8_t> record;

    auto operator<=>(const TrackEvent&) const = default;
};

// The events of `track` other than tempo events, sorted.
inline std::vector<TrackEvent> eventsOtherThanTempo(const platform::musicsequence::MusicTrack& track) {
    std::vector<TrackEvent> events;
    removeWhere(track, [&](std::size_t, platform::musicsequence::MusicTimeStamp time,
                           platform::musicsequence::MusicEventType type, std::span<const std::uint8_t> record) {
        if (type != platform::musicsequence::kMusicEventType_ExtendedTempo) {
            events.push_back({time, type, {record.begin(), record.end()}});
        }
        return false;
    });
    std::sort(events.begin(), events.end());
    return events;
}

// Removes from `track` one event equal to each of `events` (sorted), as far
// as it holds them.
inline void removeEvents(const platform::musicsequence::MusicTrack& track, std::vector<TrackEvent> events) {
    if (events.empty()) {
        return;
    }
    removeWhere(track, [&](std::size_t, platform::musicsequence::MusicTimeStamp time,
                           platform::musicsequence::MusicEventType type, std::span<const std::uint8_t> record) {
        const TrackEvent event{time, type, {record.begin(), record.end()}};
        const auto found = std::lower_bound(events.begin(), events.end(), event);
        if (found == events.end() || *found != event) {
            return false;
        }
        events.erase(found);
        return true;
    });
}

}  // namespace zov::track_edits
