#include "platform/musicsequence/music_event_iterator.h"

#include "platform/musicsequence/sequence_model.h"

#include <optional>

namespace platform::musicsequence {

using faults::Call;

// The place is kept as an event key, not an index: the index of an event
// changes with every edit before it, its key never does.
struct OpaqueMusicEventIterator {
    MusicTrack track;
    std::optional<EventKey> at;  // absent: past the last event
    bool disposed = false;
    std::vector<std::uint8_t> current;  // the record last handed out

    std::size_t index() const { return track->lowerBound(*at); }

    bool onEvent() const {
        if (!at) {
            return false;
        }
        const std::size_t i = index();
        return i < track->events.size() && track->events[i].key == *at;
    }

    // Stands on the event at `i`, or past the end when there is none.
    void standAt(std::size_t i) {
        if (i < track->events.size()) {
            at = track->events[i].key;
        } else {
            at.reset();
        }
    }
};

namespace {

OSStatus checkIterator(const MusicEventIterator& iterator) {
    return iterator == nullptr || iterator->disposed ? kAudio_ParamError : noErr;
}

OSStatus enterIteratorCall(Call call, const MusicEventIterator& iterator) {
    if (const auto fault = detail::injectedFault(call)) {
        return *fault;
    }
    if (const OSStatus status = checkIterator(iterator); status != noErr) {
        return status;
    }
    return detail::checkTrack(iterator->track);
}

}  // namespace

OSStatus NewMusicEventIterator(const MusicTrack& track, MusicEventIterator* outIterator) {
    const auto lock = detail::lockInterface();
    if (const OSStatus status = detail::enterTrackCall(Call::NewMusicEventIterator, track);
        status != noErr) {
        return status;
    }
    if (outIterator == nullptr) {
        return kAudio_ParamError;
    }
    auto iterator = std::make_shared<OpaqueMusicEventIterator>();
    iterator->track = track;
    iterator->standAt(0);
    detail::countIterator(1);
    *outIterator = std::move(iterator);
    return noErr;
}

OSStatus DisposeMusicEventIterator(const MusicEventIterator& iterator) {
    const auto lock = detail::lockInterface();
    if (const auto fault = detail::injectedFault(Call::DisposeMusicEventIterator)) {
        return *fault;
    }
    if (const OSStatus status = checkIterator(iterator); status != noErr) {
        return status;
    }
    iterator->disposed = true;
    iterator->current.clear();
    detail::countIterator(-1);
    return noErr;
}

OSStatus MusicEventIteratorSeek(const MusicEventIterator& iterator, MusicTimeStamp timeStamp) {
    const auto lock = detail::lockInterface();
    if (const OSStatus status = enterIteratorCall(Call::MusicEventIteratorSeek, iterator);
        status != noErr) {
        return status;
    }
    if (!detail::isFiniteTime(timeStamp)) {
        return kAudio_ParamError;
    }
    iterator->standAt(iterator->track->lowerBound({timeStamp, 0}));
    return noErr;
}

OSStatus MusicEventIteratorNextEvent(const MusicEventIterator& iterator) {
    const auto lock = detail::lockInterface();
    if (const OSStatus status = enterIteratorCall(Call::MusicEventIteratorNextEvent, iterator);
        status != noErr) {
        return status;
    }
    if (!iterator->at) {
        return kAudioToolboxErr_EndOfTrack;
    }
    // From a gap the next event is the one the gap stands before.
    iterator->standAt(iterator->index() + (iterator->onEvent() ? 1 : 0));
    return noErr;
}

OSStatus MusicEventIteratorPreviousEvent(const MusicEventIterator& iterator) {
    const auto lock = detail::lockInterface();
    if (const OSStatus status = enterIteratorCall(Call::MusicEventIteratorPreviousEvent, iterator);
        status != noErr) {
        return status;
    }
    const std::size_t here = iterator->at ? iterator->index() : iterator->track->events.size();
    if (here == 0) {
        return kAudioToolboxErr_StartOfTrack;
    }
    iterator->standAt(here - 1);
    return noErr;
}

OSStatus MusicEventIteratorHasCurrentEvent(const MusicEventIterator& iterator,
                                           std::uint8_t* outHasCurrentEvent) {
    const auto lock = detail::lockInterface();
    if (const OSStatus status = enterIteratorCall(Call::MusicEventIteratorHasCurrentEvent, iterator);
        status != noErr) {
        return status;
    }
    if (outHasCurrentEvent == nullptr) {
        return kAudio_ParamError;
    }
    *outHasCurrentEvent = iterator->onEvent();
    return noErr;
}

OSStatus MusicEventIteratorHasNextEvent(const MusicEventIterator& iterator,
                                        std::uint8_t* outHasNextEvent) {
    const auto lock = detail::lockInterface();
    if (const OSStatus status = enterIteratorCall(Call::MusicEventIteratorHasNextEvent, iterator);
        status != noErr) {
        return status;
    }
    if (outHasNextEvent == nullptr) {
        return kAudio_ParamError;
    }
    if (!iterator->at) {
        *outHasNextEvent = false;
    } else {
        const std::size_t next = iterator->index() + (iterator->onEvent() ? 1 : 0);
        *outHasNextEvent = next < iterator->track->events.size();
    }
    return noErr;
}

OSStatus MusicEventIteratorHasPreviousEvent(const MusicEventIterator& iterator,
                                            std::uint8_t* outHasPreviousEvent) {
    const auto lock = detail::lockInterface();
    if (const OSStatus status =
            enterIteratorCall(Call::MusicEventIteratorHasPreviousEvent, iterator);
        status != noErr) {
        return status;
    }
    if (outHasPreviousEvent == nullptr) {
        return kAudio_ParamError;
    }
    const std::size_t here = iterator->at ? iterator->index() : iterator->track->events.size();
    *outHasPreviousEvent = here > 0;
    return noErr;
}

OSStatus MusicEventIteratorGetEventInfo(const MusicEventIterator& iterator,
                                        MusicTimeStamp* outTimeStamp,
                                        MusicEventType* outEventType,
                                        const void** outEventData,
                                        std::uint32_t* outEventDataSize) {
    const auto lock = detail::lockInterface();
    if (const OSStatus status = enterIteratorCall(Call::MusicEventIteratorGetEventInfo, iterator);
        status != noErr) {
        return status;
    }
    if (!iterator->onEvent()) {
        return kAudioToolboxErr_EndOfTrack;
    }
    const StoredEvent& event = iterator->track->events[iterator->index()];
    const bool absent = detail::takeAbsentData();
    if (absent) {
        iterator->current.clear();
    } else {
        iterator->current = event.record.bytes;
    }
    if (outTimeStamp != nullptr) {
        *outTimeStamp = event.key.time;
    }
    if (outEventType != nullptr) {
        *outEventType = event.record.type;
    }
    if (outEventData != nullptr) {
        *outEventData = absent ? nullptr : iterator->current.data();
    }
    if (outEventDataSize != nullptr) {
        *outEventDataSize = absent ? 0 : event.record.size;
    }
    return noErr;
}

OSStatus MusicEventIteratorSetEventInfo(const MusicEventIterator& iterator,
                                        MusicEventType eventType, const void* eventData,
                                        std::size_t dataSize) {
    const auto lock = detail::lockInterface();
    if (const OSStatus status = enterIteratorCall(Call::MusicEventIteratorSetEventInfo, iterator);
        status != noErr) {
        return status;
    }
    if (!iterator->onEvent()) {
        return kAudioToolboxErr_EndOfTrack;
    }
    if (!detail::trackTakes(*iterator->track, eventType)) {
        return kAudioToolboxErr_IllegalTrackDestination;
    }
    EventRecord record;
    if (const OSStatus status = detail::makeRecord(eventType, eventData, dataSize, &record);
        status != noErr) {
        return status;
    }
    iterator->track->events[iterator->index()].record = std::move(record);
    return noErr;
}

OSStatus MusicEventIteratorDeleteEvent(const MusicEventIterator& iterator) {
    const auto lock = detail::lockInterface();
    if (const OSStatus status = enterIteratorCall(Call::MusicEventIteratorDeleteEvent, iterator);
        status != noErr) {
        return status;
    }
    if (!iterator->onEvent()) {
        return kAudioToolboxErr_EndOfTrack;
    }
    auto& events = iterator->track->events;
    // The key stays: it now names the gap before the event that followed.
    events.erase(events.begin() + static_cast<std::ptrdiff_t>(iterator->index()));
    return noErr;
}

}  // namespace platform::musicsequence
