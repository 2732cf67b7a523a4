/*
 * Creates and disposes sequences and tracks, looks tracks up by index or handle, and converts
 * between beats and seconds. It also holds the lock, the serial counter and the handle checks that
 * the rest of the interface builds on. Disposal marks an object instead of freeing it, so handles
 * still held elsewhere get a status from the checks. A sequence owns its tracks while each track
 * refers back without owning, so the two do not keep each other alive. Public functions lock, run
 * the fault and handle checks, test their arguments, and write their output only on success.
 */
#include "platform/musicsequence/music_sequence.h"

#include "platform/musicsequence/sequence_model.h"

#include <algorithm>
#include <cstring>

namespace platform::musicsequence {

using faults::Call;

namespace detail {

// The lock is handed to the caller and lasts as long as the caller's variable. The mutex is not
// recursive, so code holding it must use the detail helpers and never call a public function of
// the interface.
std::unique_lock<std::mutex> lockInterface() {
    static std::mutex mutex;
    return std::unique_lock<std::mutex>(mutex);
}

// The first serial is 1. One counter serves every track of every sequence, so serials within a
// track rise but need not be consecutive.
std::uint64_t nextSerial() {
    static std::uint64_t serial = 0;  // guarded by the interface lock
    return ++serial;
}

OSStatus checkSequence(const MusicSequence& sequence) {
    return sequence == nullptr || sequence->disposed ? kAudio_ParamError : noErr;
}

// Null gives a parameter error, while a track that was once valid gives track-not-found, whether
// it was disposed itself or its sequence was disposed or freed. Needs the interface lock held,
// since it reads flags that other calls set.
OSStatus checkTrack(const MusicTrack& track) {
    if (track == nullptr) {
        return kAudio_ParamError;
    }
    // Yields null once the sequence has been freed; otherwise it keeps the sequence in memory
    // while its flag is read.
    const MusicSequence owner = track->owner.lock();
    return track->disposed || owner == nullptr || owner->disposed ? kAudioToolboxErr_TrackNotFound
                                                                  : noErr;
}

// The fault comes first, so an injected status is returned even for a null or disposed handle.
OSStatus enterSequenceCall(Call call, const MusicSequence& sequence) {
    if (const auto fault = injectedFault(call)) {
        return *fault;
    }
    return checkSequence(sequence);
}

OSStatus enterTrackCall(Call call, const MusicTrack& track) {
    if (const auto fault = injectedFault(call)) {
        return *fault;
    }
    return checkTrack(track);
}

}  // namespace detail

void OpaqueMusicTrack::insert(MusicTimeStamp time, EventRecord record) {
    // A new serial is the largest there is, so the event goes after every
    // event of its time.
    events.insert(StoredEvent{{time, detail::nextSerial()}, std::move(record)});
}

// The stored length is a minimum: with length 4, a note at 3.5 lasting 1 beat gives 4.5, and a
// track without events gives 4.
double OpaqueMusicTrack::lengthInBeats() const {
    double end = length;
    // Every event is visited because the last one need not end last: a note at 0 lasting 8 beats
    // outlasts one at 5 lasting 1.
    for (const StoredEvent& event : events) {
        double eventEnd = event.key.time;
        // Only these notes add their duration; any other event, an extended note included, counts
        // by its time stamp alone.
        if (event.record.type == kMusicEventType_MIDINoteMessage) {
            MIDINoteMessage note;
            // Copied out because the byte buffer is not a note object to be read through a cast.
            // The record must hold at least a whole note.
            std::memcpy(&note, event.record.bytes.data(), sizeof note);
            eventEnd += note.duration;
        }
        end = std::max(end, eventEnd);
    }
    return end;
}

namespace {

MusicTrack makeTrack(const MusicSequence& owner, bool isTempoTrack) {
    auto track = std::make_shared<OpaqueMusicTrack>();
    track->owner = owner;
    track->isTempoTrack = isTempoTrack;
    return track;
}

}  // namespace

OSStatus NewMusicSequence(MusicSequence* outSequence) {
    const auto lock = detail::lockInterface();
    if (const auto fault = detail::injectedFault(Call::NewMusicSequence)) {
        return *fault;
    }
    if (outSequence == nullptr) {
        return kAudio_ParamError;
    }
    auto sequence = std::make_shared<OpaqueMusicSequence>();
    // The sequence must already be held by a shared pointer here, because the track's back
    // reference is made from it.
    sequence->tempoTrack = makeTrack(sequence, true);
    *outSequence = std::move(sequence);
    return noErr;
}

OSStatus DisposeMusicSequence(const MusicSequence& sequence) {
    const auto lock = detail::lockInterface();
    if (const OSStatus status = detail::enterSequenceCall(Call::DisposeMusicSequence, sequence);
        status != noErr) {
        return status;
    }
    // From here on checkSequence() refuses the handle, so a second disposal fails too. The tempo
    // track stays attached and keeps its events until it is freed.
    sequence->disposed = true;
    sequence->tempoTrack->disposed = true;
    // Marked before the list is emptied, as clearing it drops the sequence's only way to reach
    // them, while callers may still hold handles.
    for (const MusicTrack& track : sequence->tracks) {
        track->disposed = true;
    }
    sequence->tracks.clear();
    return noErr;
}

OSStatus MusicSequenceNewTrack(const MusicSequence& sequence, MusicTrack* outTrack) {
    const auto lock = detail::lockInterface();
    if (const OSStatus status = detail::enterSequenceCall(Call::MusicSequenceNewTrack, sequence);
        status != noErr) {
        return status;
    }
    if (outTrack == nullptr) {
        return kAudio_ParamError;
    }
    sequence->tracks.push_back(makeTrack(sequence, false));
    *outTrack = sequence->tracks.back();
    return noErr;
}

OSStatus MusicSequenceDisposeTrack(const MusicSequence& sequence, const MusicTrack& track) {
    const auto lock = detail::lockInterface();
    if (const OSStatus status = detail::enterSequenceCall(Call::MusicSequenceDisposeTrack, sequence);
        status != noErr) {
        return status;
    }
    // Tested before the search: the tempo track is not in the list, so it would otherwise be
    // reported as not found.
    if (track == sequence->tempoTrack) {
        return kAudioToolboxErr_IllegalTrackDestination;
    }
    const auto found = std::find(sequence->tracks.begin(), sequence->tracks.end(), track);
    if (track == nullptr || found == sequence->tracks.end()) {
        return kAudioToolboxErr_TrackNotFound;
    }
    track->disposed = true;
    // Frees the events now, even if a handle held elsewhere keeps the track object in memory.
    track->events.clear();
    sequence->tracks.erase(found);
    return noErr;
}

OSStatus MusicSequenceGetTrackCount(const MusicSequence& sequence, std::uint32_t* outNumberOfTracks) {
    const auto lock = detail::lockInterface();
    if (const OSStatus status = detail::enterSequenceCall(Call::MusicSequenceGetTrackCount, sequence);
        status != noErr) {
        return status;
    }
    if (outNumberOfTracks == nullptr) {
        return kAudio_ParamError;
    }
    *outNumberOfTracks = static_cast<std::uint32_t>(sequence->tracks.size());
    return noErr;
}

OSStatus MusicSequenceGetIndTrack(const MusicSequence& sequence, std::uint32_t trackIndex,
                                  MusicTrack* outTrack) {
    const auto lock = detail::lockInterface();
    if (const OSStatus status = detail::enterSequenceCall(Call::MusicSequenceGetIndTrack, sequence);
        status != noErr) {
        return status;
    }
    if (outTrack == nullptr) {
        return kAudio_ParamError;
    }
    // With 3 tracks the last valid index is 2; an empty sequence refuses every index.
    if (trackIndex >= sequence->tracks.size()) {
        return kAudioToolboxErr_TrackIndexError;
    }
    *outTrack = sequence->tracks[trackIndex];
    return noErr;
}

OSStatus MusicSequenceGetTrackIndex(const MusicSequence& sequence, const MusicTrack& track,
                                    std::uint32_t* outTrackIndex) {
    const auto lock = detail::lockInterface();
    if (const OSStatus status = detail::enterSequenceCall(Call::MusicSequenceGetTrackIndex, sequence);
        status != noErr) {
        return status;
    }
    if (outTrackIndex == nullptr) {
        return kAudio_ParamError;
    }
    // Handles are compared by the object they point to, so a disposed track or one of another
    // sequence is not found. The tempo track is not found either, as it has no index.
    const auto found = std::find(sequence->tracks.begin(), sequence->tracks.end(), track);
    if (track == nullptr || found == sequence->tracks.end()) {
        return kAudioToolboxErr_TrackNotFound;
    }
    *outTrackIndex = static_cast<std::uint32_t>(found - sequence->tracks.begin());
    return noErr;
}

// The only lookup here that gives the tempo track, since indexes cover the ordinary tracks alone.
OSStatus MusicSequenceGetTempoTrack(const MusicSequence& sequence, MusicTrack* outTrack) {
    const auto lock = detail::lockInterface();
    if (const OSStatus status = detail::enterSequenceCall(Call::MusicSequenceGetTempoTrack, sequence);
        status != noErr) {
        return status;
    }
    if (outTrack == nullptr) {
        return kAudio_ParamError;
    }
    *outTrack = sequence->tempoTrack;
    return noErr;
}

// At a steady 120 beats per minute, beat 4 gives 2.0 seconds. The result depends on the tempo
// track as it stands at the call, so it goes stale when a tempo event changes.
OSStatus MusicSequenceGetSecondsForBeats(const MusicSequence& sequence, MusicTimeStamp beats,
                                         double* outSeconds) {
    const auto lock = detail::lockInterface();
    if (const OSStatus status = detail::enterSequenceCall(Call::MusicSequenceGetSecondsForBeats, sequence);
        status != noErr) {
        return status;
    }
    if (outSeconds == nullptr || !detail::isFiniteTime(beats)) {
        return kAudio_ParamError;
    }
    *outSeconds = detail::secondsForBeats(*sequence, beats);
    return noErr;
}

OSStatus MusicSequenceGetBeatsForSeconds(const MusicSequence& sequence, double seconds,
                                         MusicTimeStamp* outBeats) {
    const auto lock = detail::lockInterface();
    if (const OSStatus status = detail::enterSequenceCall(Call::MusicSequenceGetBeatsForSeconds, sequence);
        status != noErr) {
        return status;
    }
    // The same finiteness test serves seconds as well as beats. A refused value leaves the output
    // untouched.
    if (outBeats == nullptr || !detail::isFiniteTime(seconds)) {
        return kAudio_ParamError;
    }
    *outBeats = detail::beatsForSeconds(*sequence, seconds);
    return noErr;
}

}  // namespace platform::musicsequence
