#pragma once

#include "platform/musicsequence/music_sequence.h"

#include <vector>

namespace platform::musicsequence {

// Beats and seconds over a tempo map: tempo changes, each in force from its
// beat on, 120 beats per minute before the first. Beat 0 is second 0; times
// before it run at the tempo in force at beat 0.
//
// Built off the render thread; once built, the conversions read it without
// allocating or locking, so a player's render thread may use them.
class TempoMap {
public:
    // 120 beats per minute throughout.
    TempoMap();
    // The map of the sequence's tempo track; the default map for a null or
    // disposed sequence. Host threads.
    static TempoMap forSequence(const MusicSequence& sequence);

    // A tempo from `beat` on, in beats per minute (above 0). Changes come in
    // time order; one at or before beat 0 sets the tempo at beat 0.
    void addTempo(MusicTimeStamp beat, double bpm);

    // The tempo in force at `beat`, in beats per minute.
    double beatsPerMinute(MusicTimeStamp beat) const noexcept;
    double secondsForBeats(MusicTimeStamp beats) const noexcept;
    MusicTimeStamp beatsForSeconds(double seconds) const noexcept;

private:
    struct Change {
        MusicTimeStamp beat = 0.0;
        double bpm = 0.0;
        double seconds = 0.0;  // at `beat`
    };

    // The change in force at `beats`: the last one before it, or the first.
    const Change& changeAt(MusicTimeStamp beats) const noexcept;

    std::vector<Change> changes_;  // the tempo at beat 0 first, then in time order
};

}  // namespace platform::musicsequence
