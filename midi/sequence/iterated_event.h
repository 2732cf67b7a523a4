#pragma once

// The event a music-event iterator stands on, as the walks of a track read
// it, and the end of a walk.

#include "platform/musicsequence/music_event_iterator.h"

#include <cstdint>
#include <span>
#include <utility>

namespace zov {

struct IteratedEvent {
    platform::musicsequence::MusicTimeStamp time = 0.0;
    platform::musicsequence::MusicEventType type = 0;
    // The event's record, exactly the size the platform reports; empty when
    // it gave none.
    std::span<const std::uint8_t> record;
};

// Reads the event under `iterator` into `event` and gives the platform's
// status; after a failure `event` holds nothing that was read.
inline platform::musicsequence::OSStatus readIteratedEvent(const platform::musicsequence::MusicEventIterator& iterator,
                                                           IteratedEvent& event) {
    const void* data = nullptr;
    std::uint32_t size = 0;
    const auto status =
        platform::musicsequence::MusicEventIteratorGetEventInfo(iterator, &event.time, &event.type, &data, &size);
    event.record =
        data != nullptr ? std::span(static_cast<const std::uint8_t*>(data), size) : std::span<const std::uint8_t>();
    return status;
}

// Disposes of the iterator of one walk however the walk ends.
class IteratorScope {
public:
    explicit IteratorScope(platform::musicsequence::MusicEventIterator iterator) : iterator_(std::move(iterator)) {}
    ~IteratorScope() { platform::musicsequence::DisposeMusicEventIterator(iterator_); }
    IteratorScope(const IteratorScope&) = delete;
    IteratorScope& operator=(const IteratorScope&) = delete;

private:
    platform::musicsequence::MusicEventIterator iterator_;
};

}  // namespace zov
