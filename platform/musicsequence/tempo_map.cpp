/*
 * Converts between beats and seconds by cutting the time line into stretches of constant tempo. A
 * map is built by scanning the tempo track once; each change stores the seconds elapsed at its
 * beat, so a conversion finds one stretch by binary search and interpolates inside it.
 */
#include "platform/musicsequence/tempo_map.h"

#include "platform/midi/extended_tempo_event.h"
#include "platform/musicsequence/sequence_model.h"

#include <algorithm>
#include <cstring>

namespace platform::musicsequence {

namespace {

constexpr double kDefaultBeatsPerMinute = 120.0;

// The tempo map of a sequence whose interface lock is held.
TempoMap tempoMapLocked(const OpaqueMusicSequence& sequence) {
    TempoMap map;
    for (const StoredEvent& event : sequence.tempoTrack->events) {
        if (event.record.type != kMusicEventType_ExtendedTempo) {
            continue;
        }
        platform::midi::ExtendedTempoEvent tempo;
        // Copied out rather than cast, so the record's bytes need no particular alignment.
        std::memcpy(&tempo, event.record.bytes.data(), sizeof tempo);
        map.addTempo(event.key.time, tempo.bpm);
    }
    return map;
}

}  // namespace

TempoMap::TempoMap() : changes_{{0.0, kDefaultBeatsPerMinute, 0.0}} {}

TempoMap TempoMap::forSequence(const MusicSequence& sequence) {
    // Held until the map is built; the returned map is independent of the sequence.
    const auto lock = detail::lockInterface();
    if (detail::checkSequence(sequence) != noErr) {
        return {};
    }
    return tempoMapLocked(*sequence);
}

void TempoMap::addTempo(MusicTimeStamp beat, double bpm) {
    if (beat <= 0.0) {
        // Beat and seconds stay 0 here, so of several such tempos the last one wins. Later entries
        // are not recomputed, hence the need for time order.
        changes_.front().bpm = bpm;
        return;
    }
    const Change& last = changes_.back();
    // With 120 in force from beat 0, a change to 60 at beat 4 stores 0 + 4 * 60 / 120 = 2 seconds.
    changes_.push_back({beat, bpm, last.seconds + (beat - last.beat) * 60.0 / last.bpm});
}

const TempoMap::Change& TempoMap::changeAt(MusicTimeStamp beats) const noexcept {
    // The search skips the first entry, so `after - 1` is valid even when nothing precedes
    // `beats`.
    const auto after = std::lower_bound(changes_.begin() + 1, changes_.end(), beats,
                                        [](const Change& c, MusicTimeStamp b) { return c.beat < b; });
    return *(after - 1);
}

double TempoMap::beatsPerMinute(MusicTimeStamp beat) const noexcept { return changeAt(beat).bpm; }

double TempoMap::secondsForBeats(MusicTimeStamp beats) const noexcept {
    const Change& c = changeAt(beats);
    // Before beat 0 the difference is negative: at 120, beat -2 gives -1 second.
    return c.seconds + (beats - c.beat) * 60.0 / c.bpm;
}

MusicTimeStamp TempoMap::beatsForSeconds(double seconds) const noexcept {
    // The last change that begins before `seconds`, or the first.
    const auto after = std::lower_bound(changes_.begin() + 1, changes_.end(), seconds,
                                        [](const Change& c, double s) { return c.seconds < s; });
    const Change& c = *(after - 1);
    return c.beat + (seconds - c.seconds) * c.bpm / 60.0;
}

}  // namespace platform::musicsequence

namespace platform::musicsequence::detail {

// Takes no lock, so the caller must hold the interface lock; every call rebuilds the map.
double secondsForBeats(const OpaqueMusicSequence& sequence, MusicTimeStamp beats) {
    return tempoMapLocked(sequence).secondsForBeats(beats);
}

MusicTimeStamp beatsForSeconds(const OpaqueMusicSequence& sequence, double seconds) {
    return tempoMapLocked(sequence).beatsForSeconds(seconds);
}

}  // namespace platform::musicsequence::detail
