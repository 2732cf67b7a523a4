#pragma once

#include "midi/phrases/midi_sequence16.h"
#include "midi/sequence/sequence_found_delegate.h"
#include "platform/audioengine/av_audio_engine.h"
#include "platform/audioengine/av_audio_sequencer.h"
#include "platform/audioengine/av_audio_unit.h"
#include "platform/foundation/url.h"
#include "platform/musicsequence/music_sequence.h"
#include "platform/plist/dictionary.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace zov {

// Plays a standard MIDI file through the engine's MIDI file sequencer,
// bound to an engine its owner supplies, into one synthesizer unit or, track
// by track, into the unit of each track's MIDI channel. Start, pause,
// continue and stop; the position in beats and seconds, with the end of the
// file noticed when the position is asked for; the file's length; a playback
// rate; and the program numbers the file selects, collected while the file
// is parsed through a MIDISequence16 for which the player is the delegate.
//
// The player builds no audio graph: attaching and connecting the units and
// starting the engine are the owner's business. The load and routing lines
// go through debugprint(); the transport lines are printed at once. An
// operation that needs the sequencer before connect(engine) made one logs
// that and gives false, 0.0 or nothing.
//
// The caller's thread, one thread at a time; playing runs in the engine.
// The parse builds its song tree under the song-tree lock, as the other
// players and recorders do.
class MIDISequencer : public SequenceFoundDelegate {
public:
    using URL = platform::foundation::URL;
    using AVAudioEngine = platform::audioengine::AVAudioEngine;
    using AVAudioUnit = platform::audioengine::AVAudioUnit;
    using AVAudioSequencer = platform::audioengine::AVAudioSequencer;

    MIDISequencer();
    ~MIDISequencer() override;
    MIDISequencer(const MIDISequencer&) = delete;
    MIDISequencer& operator=(const MIDISequencer&) = delete;

    // The main bundle's "test1.mid", when it has one; nothing here reads it.
    const std::optional<URL>& defaultMIDIFile() const { return defaultMIDIFile_; }
    // The sequence the last loadMIDIFileAndParse() parsed its file with.
    const std::shared_ptr<MIDISequence16>& sequences() const { return sequences_; }

    // Stores the engine; the first engine given makes the sequencer, which
    // stays bound to it (later calls only replace the stored engine).
    virtual void connect(std::shared_ptr<AVAudioEngine> engine);
    // The unit that a load routes every track to.
    virtual void connect(std::shared_ptr<AVAudioUnit> unit);

    // Both loads stop the sequencer, forget the program numbers, the
    // lengths and the file loaded before, load the file (one track per MIDI
    // channel) and, with a unit connected, route every track to it and
    // prepare to play. A load that fails leaves an empty sequence, which
    // plays nothing.
    virtual void loadMIDIFile(const URL& url);
    // Parses the file first, collecting its program numbers, and loads what
    // the parse holds, written out again at 480 ticks a beat. A file that
    // cannot be read loads as an empty sequence.
    virtual void loadMIDIFileAndParse(const URL& url);
    // Routes each track to units[c], c being the MIDI channel the last parse
    // found for it; stops at the first track whose channel has no unit.
    // Without units or before a parse, logs and routes nothing.
    virtual void setTrackPorts(const std::vector<std::shared_ptr<AVAudioUnit>>& units);

    // ---- Transport ----

    virtual bool isPlaying();
    // Plays from beat 0.
    virtual bool start();
    // Stops where it is and remembers the position for play(); true.
    virtual bool pause();
    // Plays from the position of the last pause() (0.0 before one).
    virtual bool play();
    // Stops and rewinds; false when nothing was playing.
    virtual bool stop();

    // The position in beats. Once it lies more than 4 s past the file's
    // length, the file has ended: playing stops and the position goes to 0.
    virtual double getPosition();
    // The longest track in seconds and in beats; 1.0 while not known.
    virtual double getLength();
    virtual double getBeats();
    // The position in seconds.
    virtual double getTime();
    virtual platform::plist::Dictionary getInfo();
    // The playback rate (1.0 as written); one not above 0 or not finite is
    // ignored.
    virtual void setTempo(float factor);
    // The position in beats; play() and start() still go to their own.
    virtual void setPosition(float value);

    // ---- Program numbers ----

    // Every program the last load found, each once, in order of appearance,
    // after a leading 0; empty before any load.
    virtual std::vector<std::uint8_t> getMelodicPatches();
    // One 0 after any load; empty before.
    virtual std::vector<std::uint8_t> getRhythmicPatches();
    // The last program of MIDI channel 0 to 15; 0 for any other channel.
    virtual std::uint8_t getPatch(std::int64_t channel);

    // The parse's callback for program changes; the others do nothing.

    void foundProgramChangeEvent(const std::shared_ptr<MidiProgramChangeEvent>& event) override;

protected:
    // Prints "Error: " and the status, the platform's description of it and
    // the audio toolbox's name for it. Nothing here calls it.
    virtual void checkStatus(platform::musicsequence::OSStatus status);

private:
    // The music sequence as a standard MIDI file in memory; nothing after a
    // logged failure.
    std::optional<std::vector<std::uint8_t>> sequenceData(const platform::musicsequence::MusicSequence& sequence);
    // What each load does first: forgets the programs, stops, empties the
    // sequencer and zeroes the lengths.
    void beginLoad();
    // What a load that succeeded does last: names the file and, with a
    // unit, routes every track to it and prepares to play.
    void finishLoad(const URL& url);
    // Routes the tempo track and every track to unit_.
    void setTrackPorts();
    // The running longest track, and its line, for track `track` of a routing.
    void measure(const platform::audioengine::AVMusicTrack& track);
    // False, after a line naming `operation`, while there is no sequencer.
    bool hasSequencer(const char* operation) const;
    // Stops what plays and starts from `beats`; the error when it does not start.
    std::optional<platform::Error> restartAt(double beats);
    void resetPatches();

    std::optional<URL> defaultMIDIFile_;
    std::shared_ptr<MIDISequence16> sequences_;
    std::shared_ptr<AVAudioEngine> engine_;
    std::shared_ptr<AVAudioUnit> unit_;
    std::unique_ptr<AVAudioSequencer> sequencer_;
    platform::musicsequence::MusicSequence musicSequence_;  // the parse's, not owned
    double lengthInSeconds_ = 0.0;
    double lengthInBeats_ = 0.0;
    std::optional<URL> currentMIDIFile_;
    double currentPosition_ = 0.0;  // beats
    std::vector<std::uint8_t> melodicPatches_;
    std::vector<std::uint8_t> rhythmicPatches_;
    std::array<std::uint8_t, 16> patches_{};
};

}  // namespace zov
