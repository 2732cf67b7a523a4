#pragma once

#include "platform/audioengine/av_music_track.h"
#include "platform/audioengine/music_track_playback.h"
#include "platform/audioengine/render_cycle_observer.h"
#include "platform/error.h"
#include "platform/foundation/url.h"
#include "platform/musicsequence/music_sequence.h"
#include "platform/musicsequence/tempo_map.h"
#include "platform/plist/dictionary.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace platform::audioengine {

class AVAudioEngine;

// How a standard MIDI file's tracks become the sequencer's tracks.
enum AVMusicSequenceLoadOptions : std::uint32_t {
    // One track for each track of the file.
    AVMusicSequenceLoadSMF_PreserveTracks = 0,
    // One track for each MIDI channel, then one for the system-exclusive and
    // meta events.
    AVMusicSequenceLoadSMF_ChannelsToTracks = 1,
};

// Plays a standard MIDI file into audio units of an engine. The file is read
// by the platform's MIDI file reader into a music sequence; each track's
// notes, channel messages and system-exclusive messages go to the track's
// destination unit. The engine's clock drives playback, whichever it is
// (sound card, paced file, manual rendering): before each render cycle the
// sequencer posts the messages that play within the cycle into their units,
// which receive them in their render event lists at their sample offsets,
// so every message lands on the frame its time in the file's tempo map
// (scaled by the rate) gives it.
//
// Playing goes on past the file's end until stop(); stop() holds the
// position (it does not rewind) and ends the notes that sound. A unit takes
// up to 512 messages a cycle: the rest come first in the cycles after, with
// their spacing kept, late rather than lost.
//
// Host threads, one at a time. The sequencer keeps its engine alive; a
// change made while the engine renders waits for the cycle in progress.
class AVAudioSequencer : private RenderCycleObserver {
public:
    // `engine` may be null: such a sequencer loads files but cannot play.
    explicit AVAudioSequencer(std::shared_ptr<AVAudioEngine> engine);
    ~AVAudioSequencer() override;
    AVAudioSequencer(const AVAudioSequencer&) = delete;
    AVAudioSequencer& operator=(const AVAudioSequencer&) = delete;

    // Reads a standard MIDI file into new tracks, which replace the old ones
    // (those stop playing, and a playing sequencer stops); the position
    // goes back to 0. A file that cannot be read whole gives false, with the
    // reader's status in `error`, and changes nothing.
    bool loadFromURL(const platform::foundation::URL& fileURL, AVMusicSequenceLoadOptions options,
                     platform::Error* error = nullptr);
    bool loadFromData(std::span<const std::uint8_t> data, AVMusicSequenceLoadOptions options,
                      platform::Error* error = nullptr);
    // Forgets the loaded file as a load of a file without tracks would: its
    // tracks stop playing (a playing sequencer stops), none take their
    // place, and the position goes back to 0.
    void clear();

    // The tracks of the last load, in the order of the sequence; none before.
    const std::vector<std::shared_ptr<AVMusicTrack>>& tracks() const { return tracks_; }
    // The tempo and meta track; it takes a destination, but sends nothing.
    const std::shared_ptr<AVMusicTrack>& tempoTrack() const { return tempo_track_; }
    // About the loaded file: "approximate duration in seconds" (the longest
    // track's length) and "tempo" (beats per minute at beat 0); empty
    // before a load.
    const platform::plist::Dictionary& userInfo() const { return user_info_; }

    // Makes ready what playing needs; playing needs no more than a load.
    void prepareToPlay();
    // Plays from the present position. Fails (false, and `error` says why)
    // without a loaded file (kAudioToolboxErr_NoSequence) or while the engine
    // does not run (kAudioToolboxErr_InvalidPlayerState). Starting while
    // playing changes nothing.
    bool startAndReturnError(platform::Error* error = nullptr);
    // Stops where it is and ends the notes that sound.
    void stop();
    bool isPlaying() const { return playing_.load(std::memory_order_relaxed); }

    // The position on the sequencer's time line, as of the last cycle that
    // rendered. Setting it ends the notes that sound and goes on from there;
    // a value below 0 is taken as 0, one that is not finite is ignored.
    // Everything that plays at the position or after it plays, what lies
    // on a beat that is set included; so does a message that fell less than
    // half a frame before a position where playing stopped (its frame is
    // the nearest one, which had not come).
    double currentPositionInSeconds() const { return position_seconds_.load(std::memory_order_relaxed); }
    void setCurrentPositionInSeconds(double seconds);
    // The beat set stays the beat read until playing moves on.
    double currentPositionInBeats() const { return position_beats_.load(std::memory_order_relaxed); }
    void setCurrentPositionInBeats(double beats);

    // How fast the file plays: 1.0 as written, 2.0 twice as fast. A rate
    // that is not above 0 or not finite is ignored.
    float rate() const { return static_cast<float>(clock_.rate); }
    void setRate(float rate);

    // The loaded sequence's tempo map (120 beats per minute before a load).
    double secondsForBeats(double beats) const { return tempo_.secondsForBeats(beats); }
    double beatsForSeconds(double seconds) const { return tempo_.beatsForSeconds(seconds); }

private:
    friend class AVMusicTrack;

    // What a load makes, and what it takes the place of.
    struct Loaded {
        std::vector<std::shared_ptr<AVMusicTrack>> tracks;
        std::shared_ptr<AVMusicTrack> tempoTrack;
        std::vector<MusicTrackPlayback*> playbacks;
        platform::musicsequence::TempoMap tempo;
        platform::musicsequence::MusicSequence sequence;
    };

    bool load(platform::musicsequence::MusicSequence sequence, platform::Error* error);
    // Puts `loaded` in place of what is loaded, which it hands back in
    // `loaded` to be released once rendering runs again; playing stops, at 0.
    void replaceLoaded(Loaded& loaded);
    // A track of the sequence being loaded; the tempo track is not playable.
    std::shared_ptr<AVMusicTrack> makeTrack(const platform::musicsequence::MusicTrack& track,
                                            const platform::musicsequence::TempoMap& tempo, bool playable);
    // Runs `change` while no render cycle runs through the sequencer.
    void withRenderingHeld(const std::function<void()>& change);
    // While rendering is held: takes the playback to `seconds` of the file,
    // which is `beats` on its time line.
    void moveTo(double seconds, double beats);
    // The earliest beat of the sequencer's time line whose messages are
    // still to play at the position: the position itself, or half a frame
    // before it once the rate of the frames is known, since a message plays
    // on its nearest frame.
    double dueFromBeat() const noexcept;
    // While rendering is held: ends the notes of every track, at the next cycle's start.
    void releaseNotes();

    void willRenderCycle(std::int64_t sampleTime, platform::audiounit::AUAudioFrameCount frames,
                         double sampleRate) noexcept override;

    std::shared_ptr<AVAudioEngine> engine_;
    platform::musicsequence::MusicSequence sequence_;
    std::vector<std::shared_ptr<AVMusicTrack>> tracks_;
    std::shared_ptr<AVMusicTrack> tempo_track_ = std::make_shared<AVMusicTrack>();
    platform::plist::Dictionary user_info_;

    // Render side: changed on host threads only while rendering is held.
    platform::musicsequence::TempoMap tempo_;
    std::vector<MusicTrackPlayback*> playbacks_;
    PlaybackClock clock_{&tempo_};
    std::int64_t frames_ = 0;  // rendered since the clock's anchor
    std::atomic<bool> playing_{false};
    std::atomic<double> position_seconds_{0.0};
    std::atomic<double> position_beats_{0.0};
};

}  // namespace platform::audioengine
