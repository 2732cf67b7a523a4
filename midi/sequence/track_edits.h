#pragma once

// Quiet edits of a music track by a walk of its events, for the sequence
// classes' own bookkeeping: they log nothing and give nothing back.

#include "platform/musicsequence/music_event_iterator.h"
#include "platform/musicsequence/music_track.h"

#include <cstddef>
#include <cstdint>
#include <span>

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

}  // namespace zov::track_edits
