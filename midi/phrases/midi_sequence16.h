#pragma once

#include "midi/sequence/midi_sequence.h"
#include "platform/midi/extended_tempo_event.h"
#include "platform/musicsequence/music_event_records.h"
#include "platform/musicsequence/music_player.h"

#include <cstdint>
#include <variant>
#include <vector>

namespace zov {

// A MIDI sequence for sixteen-channel material: a music sequence of exactly
// sixteen ordinary tracks, track i for MIDI channel i, next to the tempo
// track. The event writers put each event on the track of its channel, so
// here every channel lands on a track of its own. A file loaded later
// brings its own tracks; checkTracks() tells whether they still fit.
//
// Made with MIDISequence::make<MIDISequence16>(). Runs on its caller's
// thread; lines are printed at once on that thread (the base class's own
// lines go through safeprint()).
class MIDISequence16 : public MIDISequence {
public:
    // One event of a track as the platform holds it: its music event type,
    // its time in beats and a copy of its record. The three records of
    // variable length (user data, meta event, raw data) are copied as the
    // platform declares them, with their length field and one data byte.
    struct TimedMIDIEvent {
        using Record = std::variant<std::monostate, platform::musicsequence::ExtendedNoteOnEvent,
                                    platform::midi::ExtendedTempoEvent, platform::midi::MusicEventUserData,
                                    platform::midi::MIDIMetaEvent, platform::midi::MIDINoteMessage,
                                    platform::midi::MIDIChannelMessage, platform::midi::MIDIRawData,
                                    platform::musicsequence::ParameterEvent>;

        std::uint32_t eventType = 0;
        double eventTimeStamp = 0.0;
        Record event;  // monostate: none
    };

    static constexpr std::uint8_t trackCount = 16;

    explicit MIDISequence16(Construct construct) : MIDISequence(construct) {}
    ~MIDISequence16() override;

    // True when the music sequence has tracks at the indexes 0 to 15 (more
    // tracks pass too); prints why not otherwise.
    virtual bool checkTracks();

    // The events of ordinary track `trackIndex` (0 is channel 0's, never the
    // tempo track), or of `track`, in the track's order. Events of types
    // without a record here (0, 2, 10, ...) are left out with a line; an
    // event whose record cannot be read is left out too. Empty when there is
    // no such track or it cannot be walked.
    std::vector<TimedMIDIEvent> getTrackEvents(std::int64_t trackIndex);
    std::vector<TimedMIDIEvent> getTrackEvents(const MusicTrack& track);

    // Plays the music sequence through a new music player, which the
    // sequence keeps until stop(), the next play() or its own end. No sound
    // comes from it: the platform's player keeps the position only.
    void play();
    // Stops the player of the last play() and lets it go.
    void stop();

protected:
    // A music sequence of sixteen tracks in place of the base's one.
    void initialise() override;

private:
    platform::musicsequence::MusicPlayer player_;
};

}  // namespace zov
