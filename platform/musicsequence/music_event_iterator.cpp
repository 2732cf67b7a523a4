/*
 * Walks, reads and edits the events of one track through a cursor that outlives changes to the
 * track. Each call takes the interface lock and gives an injected fault the first say; all but
 * creation and disposal do so through enterIteratorCall, which then checks the iterator and its
 * track. The cursor is a key with a cached place and the track version that place belongs to.
 * Moves set all three through standAt(), and place() searches for the key again once the version
 * differs. Reading, replacing and deleting need onEvent() to hold, since a key may also name a
 * gap.
 */
#include "platform/musicsequence/music_event_iterator.h"

#include "platform/musicsequence/sequence_model.h"

#include <iterator>
#include <optional>

namespace platform::musicsequence {

using faults::Call;

// The place is kept as an event key, not as a place in the track: a place
// goes stale with edits, a key never does. The place of the key is kept
// beside it while the track stays as it was, so a walk steps, and deletes
// where it stands, without looking for its key again.
struct OpaqueMusicEventIterator {
    using Place = TrackEvents::const_iterator;

    MusicTrack track;
    std::optional<EventKey> at;  // absent: past the last event
    // A flag rather than a release, because other copies of the shared handle may remain; calls
    // through them then fail with kAudio_ParamError.
    bool disposed = false;
    // MusicEventIteratorGetEventInfo hands out a pointer into this buffer, so refilling or
    // clearing it ends the use of an earlier pointer.
    std::vector<std::uint8_t> current;  // the record last handed out

    // The first event whose key is not before `at`.
    Place place() {
        // `at` must hold a key here. If its event has been removed, the search yields the event
        // that followed, or the end.
        if (version_ != track->events.version()) {
            place_ = track->events.lowerBound(*at);
            version_ = track->events.version();
        }
        return place_;
    }

    bool onEvent() {
        if (!at) {
            return false;
        }
        const Place here = place();
        // The end is ruled out before the key is read. Differing keys mean a gap: the event named
        // by `at` is gone and `here` is the one after it.
        return here != track->events.end() && here->key == *at;
    }

    // Stands on the event at `here`, or past the end when that is the end.
    void standAt(Place here) {
        if (here != track->events.end()) {
            at = here->key;
        } else {
            at.reset();
        }
        // Place and version are stored together, so the next place() needs no search while the
        // track stays unchanged. Past the end `at` is empty, and callers use the track's end
        // instead of calling place().
        place_ = here;
        version_ = track->events.version();
    }

    // Removes the event it stands on; it then stands in the gap before the
    // event that followed.
    void deleteCurrent() {
        place_ = track->events.erase(place());
        // Read after the erase, so that the iterator's own deletion is not taken for someone
        // else's edit and does not cost a search.
        version_ = track->events.version();
    }

private:
    Place place_;
    std::uint64_t version_ = 0;  // no version of any track: the place is unknown
};

namespace {

OSStatus checkIterator(const MusicEventIterator& iterator) {
    return iterator == nullptr || iterator->disposed ? kAudio_ParamError : noErr;
}

// The caller must hold the interface lock, which guards the pending faults. An injected fault is
// returned even for a null iterator; the iterator check must come before the last line, which
// reads through the pointer.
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
    // On an empty track the beginning is also the end, so the iterator starts without a key.
    iterator->standAt(track->events.begin());
    // Counted only after the checks that can refuse the call, so a refused call adds nothing to
    // the live count.
    detail::countIterator(1);
    *outIterator = std::move(iterator);
    return noErr;
}

// The track is not checked here, so an iterator can be disposed of whatever has become of its
// track. An injected fault leaves it live and still counted.
OSStatus DisposeMusicEventIterator(const MusicEventIterator& iterator) {
    const auto lock = detail::lockInterface();
    if (const auto fault = detail::injectedFault(Call::DisposeMusicEventIterator)) {
        return *fault;
    }
    if (const OSStatus status = checkIterator(iterator); status != noErr) {
        return status;
    }
    // A second disposal now fails in checkIterator, so the count drops once per iterator.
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
    // Order 0 puts the search ahead of the events that share this time, so the first of several at
    // 4.0 is found. A time after the last event leaves the iterator past the end, with noErr.
    iterator->standAt(iterator->track->events.lowerBound({timeStamp, 0}));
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
    const bool onEvent = iterator->onEvent();
    const auto here = iterator->place();
    // Take events A, B and C with A just deleted: `here` is already B, and std::next would skip
    // it. In a gap with nothing after it, `here` is the end, so this step succeeds and the next
    // one reports the end of the track.
    iterator->standAt(onEvent ? std::next(here) : here);
    return noErr;
}

OSStatus MusicEventIteratorPreviousEvent(const MusicEventIterator& iterator) {
    const auto lock = detail::lockInterface();
    if (const OSStatus status = enterIteratorCall(Call::MusicEventIteratorPreviousEvent, iterator);
        status != noErr) {
        return status;
    }
    // An event and a gap need no distinction going back: with B deleted between A and C, `here` is
    // C and the event before it is A. Past the end, the track's end stands in for the missing key.
    const auto here = iterator->at ? iterator->place() : iterator->track->events.end();
    // This also catches an empty track, where the end equals the beginning, and keeps std::prev
    // from stepping off the front.
    if (here == iterator->track->events.begin()) {
        return kAudioToolboxErr_StartOfTrack;
    }
    iterator->standAt(std::prev(here));
    return noErr;
}

// In a gap the answer is 0 even when events follow, so a loop that deletes needs a
// MusicEventIteratorNextEvent before it asks again.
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
    // Handled apart because place() needs a key.
    if (!iterator->at) {
        *outHasNextEvent = false;
    } else {
        // The same choice as in MusicEventIteratorNextEvent. On the last event the answer is 0,
        // although a step from there still succeeds and moves past the end.
        const bool onEvent = iterator->onEvent();
        const auto here = iterator->place();
        *outHasNextEvent = (onEvent ? std::next(here) : here) != iterator->track->events.end();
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
    // Past the end the answer is 1 if the track has any event, and 0 if it is empty.
    const auto here = iterator->at ? iterator->place() : iterator->track->events.end();
    *outHasPreviousEvent = here != iterator->track->events.begin();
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
    const StoredEvent& event = *iterator->place();
    // Taken only once an event is known to be there, so a call that fails does not use up a
    // request for absent data.
    const bool absent = detail::takeAbsentData();
    if (absent) {
        iterator->current.clear();
    } else {
        // Copies the zero-filled tail as well, while the size reported below leaves it out. The
        // buffer is refilled even when `outEventData` is null, so asking only for the time also
        // ends the use of an earlier data pointer.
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
    // Tested before the record, so a type the track does not take is reported as such even when
    // its data is bad too.
    if (!detail::trackTakes(*iterator->track, eventType)) {
        return kAudioToolboxErr_IllegalTrackDestination;
    }
    // Built aside, so a refused record leaves the event as it was. It is a copy, so `eventData`
    // may point into `current`, the buffer an earlier MusicEventIteratorGetEventInfo handed out.
    EventRecord record;
    if (const OSStatus status = detail::makeRecord(eventType, eventData, dataSize, &record);
        status != noErr) {
        return status;
    }
    // Only the record changes, not the key, so the event keeps its place in the order. `current`
    // still holds the old bytes until the event is read again.
    iterator->place()->record = std::move(record);
    return noErr;
}

OSStatus MusicEventIteratorDeleteEvent(const MusicEventIterator& iterator) {
    const auto lock = detail::lockInterface();
    if (const OSStatus status = enterIteratorCall(Call::MusicEventIteratorDeleteEvent, iterator);
        status != noErr) {
        return status;
    }
    // After a deletion the iterator is in a gap, so a second deletion without a step fails here
    // instead of removing the event that followed.
    if (!iterator->onEvent()) {
        return kAudioToolboxErr_EndOfTrack;
    }
    // The key stays: it now names the gap before the event that followed.
    iterator->deleteCurrent();
    return noErr;
}

}  // namespace platform::musicsequence
