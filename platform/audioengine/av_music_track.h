#pragma once

#include "platform/audioengine/music_track_playback.h"

#include <cstdint>
#include <memory>

namespace platform::audioengine {

class AVAudioSequencer;
class AVAudioUnit;

// A range of beats on a track's time line.
struct AVBeatRange {
    double start = 0.0;
    double length = 0.0;
};

// numberOfLoops: repeat the loop range until the sequencer stops.
inline constexpr std::int64_t AVMusicTrackLoopCountForever = -1;

// One track of an engine's sequencer: where its MIDI goes, how long it is,
// and whether it loops. The sequencer makes its tracks when it loads a file;
// a track of an earlier load, or of a sequencer that has gone, keeps its
// settings but plays no more.
//
// Host threads, one at a time; a change reaches the render thread from the
// next cycle on.
class AVMusicTrack {
public:
    AVMusicTrack() = default;
    AVMusicTrack(const AVMusicTrack&) = delete;
    AVMusicTrack& operator=(const AVMusicTrack&) = delete;

    // The unit that receives the track's MIDI through its render event list;
    // null: the track sounds nowhere. A unit that gets a new track, or is
    // given up, first hears the end of the notes the track started there.
    // The unit is kept alive while it is the destination.
    std::shared_ptr<AVAudioUnit> destinationAudioUnit() const { return destination_; }
    void setDestinationAudioUnit(std::shared_ptr<AVAudioUnit> unit);

    // The end of the track's last event (a note ends after its duration), or
    // the length the file set when that is later; seconds through the
    // sequence's tempo map.
    double lengthInBeats() const { return length_in_beats_; }
    double lengthInSeconds() const { return length_in_seconds_; }

    // Looping repeats loopRange() (by default the whole track, from beat 0
    // for lengthInBeats()): the track plays up to the range's end, then the
    // range again numberOfLoops() more times, or until the sequencer stops
    // (AVMusicTrackLoopCountForever, the default), then what follows it.
    // A range shorter than a 480th of a beat does not loop. A change ends
    // the notes the track has sounding and goes on from the sequencer's
    // position.
    bool isLoopingEnabled() const { return looping_; }
    void setLoopingEnabled(bool enabled);
    AVBeatRange loopRange() const { return loop_range_; }
    void setLoopRange(AVBeatRange range);
    // Below AVMusicTrackLoopCountForever counts as forever.
    std::int64_t numberOfLoops() const { return number_of_loops_; }
    void setNumberOfLoops(std::int64_t loops);

private:
    friend class AVAudioSequencer;

    // Passes the settings to the playback, through the sequencer while one
    // plays the track.
    void settingsChanged(bool destinationChanged);

    AVAudioSequencer* sequencer_ = nullptr;  // null once the sequencer lets go of the track
    std::unique_ptr<MusicTrackPlayback> playback_;  // null for the tempo track
    std::shared_ptr<AVAudioUnit> destination_;
    double length_in_beats_ = 0.0;
    double length_in_seconds_ = 0.0;
    bool looping_ = false;
    AVBeatRange loop_range_;
    std::int64_t number_of_loops_ = AVMusicTrackLoopCountForever;
};

}  // namespace platform::audioengine
