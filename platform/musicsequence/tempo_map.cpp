// Beats and seconds over a sequence's tempo map: the extended tempo events of
// its tempo track, each in force from its time on; 120 beats per minute
// before the first. Times before beat 0 run at the tempo in force at beat 0.
#include "platform/midi/extended_tempo_event.h"
#include "platform/musicsequence/sequence_model.h"

#include <cstring>
#include <vector>

namespace platform::musicsequence::detail {

namespace {

constexpr double kDefaultBeatsPerMinute = 120.0;

struct TempoChange {
    MusicTimeStamp beat = 0.0;
    double bpm = kDefaultBeatsPerMinute;
};

// The tempo at beat 0, then every later change, in time order.
std::vector<TempoChange> tempoMap(const OpaqueMusicSequence& sequence) {
    std::vector<TempoChange> map{{0.0, kDefaultBeatsPerMinute}};
    for (const StoredEvent& event : sequence.tempoTrack->events) {
        if (event.record.type != kMusicEventType_ExtendedTempo) {
            continue;
        }
        platform::midi::ExtendedTempoEvent tempo;
        std::memcpy(&tempo, event.record.bytes.data(), sizeof tempo);
        if (event.key.time <= 0.0) {
            map.front().bpm = tempo.bpm;
        } else {
            map.push_back({event.key.time, tempo.bpm});
        }
    }
    return map;
}

}  // namespace

double secondsForBeats(const OpaqueMusicSequence& sequence, MusicTimeStamp beats) {
    const std::vector<TempoChange> map = tempoMap(sequence);
    double seconds = 0.0;
    std::size_t i = 0;
    while (i + 1 < map.size() && map[i + 1].beat < beats) {
        seconds += (map[i + 1].beat - map[i].beat) * 60.0 / map[i].bpm;
        ++i;
    }
    return seconds + (beats - map[i].beat) * 60.0 / map[i].bpm;
}

MusicTimeStamp beatsForSeconds(const OpaqueMusicSequence& sequence, double seconds) {
    const std::vector<TempoChange> map = tempoMap(sequence);
    double elapsed = 0.0;  // seconds at map[i].beat
    std::size_t i = 0;
    while (i + 1 < map.size()) {
        const double span = (map[i + 1].beat - map[i].beat) * 60.0 / map[i].bpm;
        if (elapsed + span >= seconds) {
            break;
        }
        elapsed += span;
        ++i;
    }
    return map[i].beat + (seconds - elapsed) * map[i].bpm / 60.0;
}

}  // namespace platform::musicsequence::detail
