/*
 * Builds tracks from a loaded sequence and moves them forward in time, one render cycle after
 * another. Both load entry points end in load(), which makes everything aside in a Loaded and
 * hands it to replaceLoaded() once nothing more can fail. From then on willRenderCycle() gives
 * each playback its range of frames and publishes the position reached. The clock, the frame count
 * and the playback pointers are shared with the render thread, so host calls change them only
 * inside withRenderingHeld(). Time is kept as an anchor in seconds plus the frames since, so every
 * jump or change of rate sets a new anchor and restarts the count.
 */
#include "platform/audioengine/av_audio_sequencer.h"

#include "platform/audioengine/av_audio_engine.h"
#include "platform/audiounit/os_status_error.h"
#include "platform/musicsequence/music_sequence_file.h"
#include "platform/musicsequence/music_track.h"
#include "platform/plist/value.h"

#include <algorithm>
#include <cmath>

namespace platform::audioengine {

namespace ms = platform::musicsequence;

namespace {

// Gives false in every case, so a caller can report and leave in one return statement; a null
// `error` just drops the details.
bool fail(platform::Error* error, ms::OSStatus status) {
    if (error != nullptr) {
        // Built only for its domain and its text; it is not thrown.
        const platform::audiounit::OSStatusError thrown(status);
        *error = {thrown.domain(), status, thrown.localizedDescription()};
    }
    return false;
}

// A length that cannot be read counts as 0 beats, which gives the track 0 as its length and an
// empty loop range rather than failing the load.
double lengthInBeats(const ms::MusicTrack& track) {
    double length = 0.0;
    std::uint32_t size = sizeof length;
    return ms::MusicTrackGetProperty(track, ms::kSequenceTrackProperty_TrackLength, &length, &size) == ms::noErr ? length : 0.0;
}

}  // namespace

std::shared_ptr<AVMusicTrack> AVAudioSequencer::makeTrack(const ms::MusicTrack& track, const ms::TempoMap& tempo,
                                                          bool playable) {
    auto made = std::make_shared<AVMusicTrack>();
    made->length_in_beats_ = lengthInBeats(track);
    // Uses the map passed in, since tempo_ still belongs to the previous file while a load is
    // under way. At a steady 120 beats per minute, 8 beats make 4 seconds.
    made->length_in_seconds_ = tempo.secondsForBeats(made->length_in_beats_);
    made->loop_range_ = {0.0, made->length_in_beats_};
    if (playable) {
        made->playback_ = std::make_unique<MusicTrackPlayback>();
        made->playback_->load(track);
    }
    // A plain pointer that owns nothing: replaceLoaded() and the destructor set it back to null,
    // because a host may hold the track for longer.
    made->sequencer_ = this;
    return made;
}

AVAudioSequencer::AVAudioSequencer(std::shared_ptr<AVAudioEngine> engine) : engine_(std::move(engine)) {
    // Tests the member, as the parameter has been moved from. Cycles may arrive from here on,
    // before any load; playing_ is still false and playbacks_ empty then.
    if (engine_) {
        engine_->addRenderCycleObserver(this);
    }
}

// Leaves the engine's observers before the members that willRenderCycle() reads are destroyed,
// then cuts the tracks' pointers back to this object.
AVAudioSequencer::~AVAudioSequencer() {
    if (engine_) {
        engine_->removeRenderCycleObserver(this);
    }
    for (const auto& track : tracks_) {
        track->sequencer_ = nullptr;
    }
    tempo_track_->sequencer_ = nullptr;
}

void AVAudioSequencer::withRenderingHeld(const std::function<void()>& change) {
    if (engine_) {
        engine_->withRenderingHeld(change);
    } else {
        // Without an engine no cycle is ever delivered, so there is nothing to hold.
        change();
    }
}

bool AVAudioSequencer::loadFromURL(const platform::foundation::URL& fileURL, AVMusicSequenceLoadOptions options,
                                   platform::Error* error) {
    // The file is read into a sequence of its own, so a failed read leaves the loaded one
    // untouched.
    ms::MusicSequence sequence;
    if (const auto status = ms::NewMusicSequence(&sequence); status != ms::noErr) {
        return fail(error, status);
    }
    if (const auto status = ms::MusicSequenceFileLoad(sequence, fileURL, ms::kMusicSequenceFile_MIDIType, options);
        status != ms::noErr) {
        return fail(error, status);
    }
    return load(std::move(sequence), error);
}

bool AVAudioSequencer::loadFromData(std::span<const std::uint8_t> data, AVMusicSequenceLoadOptions options,
                                    platform::Error* error) {
    ms::MusicSequence sequence;
    if (const auto status = ms::NewMusicSequence(&sequence); status != ms::noErr) {
        return fail(error, status);
    }
    if (const auto status = ms::MusicSequenceFileLoadData(sequence, data, ms::kMusicSequenceFile_MIDIType, options);
        status != ms::noErr) {
        return fail(error, status);
    }
    return load(std::move(sequence), error);
}

void AVAudioSequencer::clear() {
    ms::MusicSequence empty;
    if (ms::NewMusicSequence(&empty) == ms::noErr && load(std::move(empty), nullptr)) {
        return;
    }
    // Not even an empty sequence could be made: then nothing is loaded at all.
    Loaded nothing;
    // tempo_track_ is dereferenced without a null check in replaceLoaded() and the destructor, so
    // even an empty state needs a track here. The sequence stays empty, which
    // startAndReturnError() reports as having none.
    nothing.tempoTrack = std::make_shared<AVMusicTrack>();
    replaceLoaded(nothing);
    user_info_ = {};
}

void AVAudioSequencer::replaceLoaded(Loaded& loaded) {
    withRenderingHeld([&] {
        playing_.store(false, std::memory_order_relaxed);
        // Has to run while playbacks_ still lists the old tracks; after the move below it would
        // reach the new ones, and the old notes would not be ended.
        releaseNotes();
        for (const auto& track : tracks_) {
            track->sequencer_ = nullptr;
        }
        tempo_track_->sequencer_ = nullptr;
        // The old tracks go once rendering runs again, outside the hold.
        tracks_.swap(loaded.tracks);
        tempo_track_.swap(loaded.tempoTrack);
        // These point into the tracks swapped in above, so both change within one hold: no cycle
        // can meet a pointer to a track that has gone.
        playbacks_ = std::move(loaded.playbacks);
        // Assigned in place, so the pointer to tempo_ that clock_ was built with stays valid.
        tempo_ = std::move(loaded.tempo);
        sequence_ = std::move(loaded.sequence);
        // Comes last because it seeks the new playbacks and converts with the new tempo map.
        moveTo(0.0, 0.0);
    });
}

// Every step that reports a status comes before replaceLoaded(), so an error return leaves the old
// tracks, position and playing state as they were.
bool AVAudioSequencer::load(ms::MusicSequence sequence, platform::Error* error) {
    ms::MusicTrack tempoTrack;
    std::uint32_t count = 0;
    if (const auto status = ms::MusicSequenceGetTempoTrack(sequence, &tempoTrack); status != ms::noErr) {
        return fail(error, status);
    }
    if (const auto status = ms::MusicSequenceGetTrackCount(sequence, &count); status != ms::noErr) {
        return fail(error, status);
    }
    Loaded loaded;
    loaded.tempo = ms::TempoMap::forSequence(sequence);
    // Stays 0 for a sequence without tracks; tracks of 12.5 and 30 seconds give 30.
    double longest = 0.0;
    for (std::uint32_t index = 0; index < count; ++index) {
        ms::MusicTrack track;
        if (const auto status = ms::MusicSequenceGetIndTrack(sequence, index, &track); status != ms::noErr) {
            return fail(error, status);
        }
        loaded.tracks.push_back(makeTrack(track, loaded.tempo, true));
        // The track owns its playback on the heap, so this pointer holds however the vector of
        // tracks grows or is moved.
        loaded.playbacks.push_back(loaded.tracks.back()->playback_.get());
        longest = std::max(longest, loaded.tracks.back()->lengthInSeconds());
    }
    // Has no playback and is not added to `playbacks`, so cycles pass it by; its length does not
    // count towards the duration either.
    loaded.tempoTrack = makeTrack(tempoTrack, loaded.tempo, false);
    platform::plist::Dictionary info;
    info.set("approximate duration in seconds", platform::plist::Value::real(longest));
    info.set("tempo", platform::plist::Value::real(loaded.tempo.beatsPerMinute(0.0)));
    loaded.sequence = std::move(sequence);
    replaceLoaded(loaded);
    user_info_ = std::move(info);
    return true;
}

void AVAudioSequencer::prepareToPlay() {
    // A load leaves every track ready, and a destination is made ready when
    // it is set; nothing is left to do before starting.
}

bool AVAudioSequencer::startAndReturnError(platform::Error* error) {
    if (!sequence_) {
        return fail(error, ms::kAudioToolboxErr_NoSequence);
    }
    if (!engine_ || !engine_->isRunning()) {
        return fail(error, ms::kAudioToolboxErr_InvalidPlayerState);
    }
    // Leaves before moveTo(), which would seek the playbacks again in the middle of playing.
    if (isPlaying()) {
        return true;
    }
    withRenderingHeld([this] {
        // Takes up the stored position with a fresh anchor and a new seek. Seconds and beats are
        // passed as a pair, so a beat set by the host is not changed by a conversion there and
        // back.
        moveTo(position_seconds_.load(std::memory_order_relaxed), position_beats_.load(std::memory_order_relaxed));
        playing_.store(true, std::memory_order_relaxed);
    });
    return true;
}

void AVAudioSequencer::stop() {
    withRenderingHeld([this] {
        // The exchange lets only the call that really stops playback release notes. The position
        // is left alone, so a later start goes on from it.
        if (playing_.exchange(false, std::memory_order_relaxed)) {
            releaseNotes();
        }
    });
}

void AVAudioSequencer::setCurrentPositionInSeconds(double seconds) {
    // The clamp below would let NaN through, since std::max(NaN, 0.0) returns its first argument.
    if (!std::isfinite(seconds)) {
        return;
    }
    withRenderingHeld([&] {
        releaseNotes();
        // -2.0 becomes 0.0. playing_ is not touched, so a sequencer that plays goes on from the
        // new position.
        const double from = std::max(seconds, 0.0);
        moveTo(from, tempo_.beatsForSeconds(from));
    });
}

void AVAudioSequencer::setCurrentPositionInBeats(double beats) {
    if (!std::isfinite(beats)) {
        return;
    }
    withRenderingHeld([&] {
        releaseNotes();
        // The beat itself, not the beat of its seconds, which may lie a
        // hair after it and so after the messages on it.
        const double from = std::max(beats, 0.0);
        moveTo(tempo_.secondsForBeats(from), from);
    });
}

void AVAudioSequencer::setRate(float rate) {
    if (!std::isfinite(rate) || rate <= 0.0f) {
        return;
    }
    withRenderingHeld([&] {
        // The clock goes on from here at the new rate.
        clock_.anchorSeconds = position_seconds_.load(std::memory_order_relaxed);
        // The frames counted so far are already part of the new anchor; left in place they would
        // be counted twice, and at the new rate.
        frames_ = 0;
        clock_.rate = rate;
    });
}

void AVAudioSequencer::moveTo(double seconds, double beats) {
    position_seconds_.store(seconds, std::memory_order_relaxed);
    position_beats_.store(beats, std::memory_order_relaxed);
    clock_.anchorSeconds = seconds;
    frames_ = 0;
    // Reads the position just stored, so the stores above have to come first.
    const double from = dueFromBeat();
    for (MusicTrackPlayback* playback : playbacks_) {
        playback->seek(from);
    }
}

double AVAudioSequencer::dueFromBeat() const noexcept {
    const double beats = position_beats_.load(std::memory_order_relaxed);
    // Without a frame rate there is no half frame to go back by, and the division below would be
    // by zero.
    if (clock_.sampleRate <= 0.0) {
        return beats;
    }
    // A cycle plays what comes before the nearest frame to its end: what
    // lies less than half a frame before the position has not played yet.
    const double halfFrame = 0.5 * clock_.rate / clock_.sampleRate;
    // At rate 1 and 48000 Hz half a frame is about 10.4 microseconds of the file, at rate 2 twice
    // that. The minimum keeps the result from passing the exact beat when the conversion rounds
    // upwards.
    return std::min(beats, tempo_.beatsForSeconds(position_seconds_.load(std::memory_order_relaxed) - halfFrame));
}

void AVAudioSequencer::releaseNotes() {
    for (MusicTrackPlayback* playback : playbacks_) {
        playback->releaseNotes(0, clock_.sampleRate);
    }
}

// The engine's sample time is not used: frames_ counts only the frames played since the anchor, so
// the position stands still while the sequencer is stopped.
void AVAudioSequencer::willRenderCycle(std::int64_t, platform::audiounit::AUAudioFrameCount frames,
                                       double sampleRate) noexcept {
    if (!playing_.load(std::memory_order_relaxed) || sampleRate <= 0.0) {
        // Ends of notes a stop had no room for still go out.
        for (MusicTrackPlayback* playback : playbacks_) {
            playback->finishRelease(sampleRate);
        }
        return;
    }
    if (sampleRate != clock_.sampleRate) {
        // The engine renders at another rate now: the clock goes on from here.
        clock_.anchorSeconds = clock_.secondsAtFrame(frames_);
        frames_ = 0;
        // Set after the anchor, which has to turn the old frame count into seconds at the old
        // rate.
        clock_.sampleRate = sampleRate;
    }
    // The next cycle starts at the frame where this one ends: cycles of 512 frames cover 0 to 512,
    // then 512 to 1024, with no gap between them.
    const std::int64_t end = frames_ + frames;
    for (MusicTrackPlayback* playback : playbacks_) {
        playback->render(clock_, frames_, end);
    }
    frames_ = end;
    // Worked out from the anchor and the whole frame count rather than added up cycle by cycle, so
    // rounding errors do not pile up.
    const double seconds = clock_.secondsAtFrame(frames_);
    position_seconds_.store(seconds, std::memory_order_relaxed);
    position_beats_.store(tempo_.beatsForSeconds(seconds), std::memory_order_relaxed);
}

}  // namespace platform::audioengine
