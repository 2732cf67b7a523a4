#pragma once

#include "midi/phrases/midi_chord_phrase.h"
#include "midi/phrases/midi_phrase.h"
#include "midi/phrases/midi_sequence16.h"
#include "platform/audiounit/render_event.h"
#include "platform/foundation/url.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zov {

// Puts six phrases together into one accompaniment: the master chord track
// (channel 0), four chord phrases re-voiced onto its chords on every mix
// (pad 13, sequence 12, lead 11, bass 10) and a drum phrase taken as it is
// (channel 9). The merged events, ordered by position, come out as a
// sixteen-track standard MIDI file or as audio-unit MIDI render events at
// 24000 samples per beat (no tempo enters).
//
// Each event keeps the channel its phrase gave it. An event on channel 16
// or above, or at a position that is not a finite number of beats a 64-bit
// sample time can hold, is left out of either form with a line.
//
// The arranger only configures the phrases, has the master re-voice the
// others, merges and converts; the phrases are filled through their own
// loadPhrase(). One thread at a time, never the render thread: mixing,
// saving and converting all allocate.
class MIDIPhraseArranger {
public:
    // Samples per beat of the render events.
    static constexpr double samplesPerBeat = 24000.0;

    MIDIPhraseArranger();
    virtual ~MIDIPhraseArranger() = default;
    MIDIPhraseArranger(const MIDIPhraseArranger&) = delete;
    MIDIPhraseArranger& operator=(const MIDIPhraseArranger&) = delete;

    // The six phrases; a setter replaces the phrase object (never null) and
    // leaves its channel as it is.
    const std::shared_ptr<MIDIChordPhrase>& chordTrack() const { return chordTrack_; }
    void setChordTrack(std::shared_ptr<MIDIChordPhrase> phrase) { chordTrack_ = std::move(phrase); }
    const std::shared_ptr<MIDIChordPhrase>& padTrack() const { return padTrack_; }
    void setPadTrack(std::shared_ptr<MIDIChordPhrase> phrase) { padTrack_ = std::move(phrase); }
    const std::shared_ptr<MIDIChordPhrase>& sequenceTrack() const { return sequenceTrack_; }
    void setSequenceTrack(std::shared_ptr<MIDIChordPhrase> phrase) { sequenceTrack_ = std::move(phrase); }
    const std::shared_ptr<MIDIChordPhrase>& leadTrack() const { return leadTrack_; }
    void setLeadTrack(std::shared_ptr<MIDIChordPhrase> phrase) { leadTrack_ = std::move(phrase); }
    const std::shared_ptr<MIDIChordPhrase>& bassTrack() const { return bassTrack_; }
    void setBassTrack(std::shared_ptr<MIDIChordPhrase> phrase) { bassTrack_ = std::move(phrase); }
    const std::shared_ptr<MIDIPhrase>& drumTrack() const { return drumTrack_; }
    void setDrumTrack(std::shared_ptr<MIDIPhrase> phrase) { drumTrack_ = std::move(phrase); }

    // Has no effect.
    virtual void loadTrack(std::int64_t track, const platform::foundation::URL& url);

    // Mixes and writes the result as a standard MIDI file of sixteen tracks,
    // one per channel, replacing the file at `url`. A note lasts its
    // duration; failures are logged by the sequence.
    virtual void save(const platform::foundation::URL& url);

    // Mixes and gives the result as MIDI render events (three bytes each,
    // cable 0, not linked), sorted by sample time. A note on with velocity 0
    // ends each note: drum notes where their phrase ends them, chord notes
    // after their duration, at the latest at beat 16.
    virtual std::vector<platform::audiounit::AUMIDIEvent> phraseEventsToAUMIDIEvents();

private:
    // Rebuilds the merged list: the master's notes, the four re-voiced
    // phrases' notes, the drums' events, by position (equal positions keep
    // that order). Every chord note is followed by its note off, which only
    // the render events use.
    void mixChannels();

    std::shared_ptr<MIDIChordPhrase> chordTrack_ = std::make_shared<MIDIChordPhrase>();
    std::shared_ptr<MIDIChordPhrase> padTrack_ = std::make_shared<MIDIChordPhrase>();
    std::shared_ptr<MIDIChordPhrase> sequenceTrack_ = std::make_shared<MIDIChordPhrase>();
    std::shared_ptr<MIDIChordPhrase> leadTrack_ = std::make_shared<MIDIChordPhrase>();
    std::shared_ptr<MIDIChordPhrase> bassTrack_ = std::make_shared<MIDIChordPhrase>();
    std::shared_ptr<MIDIPhrase> drumTrack_ = std::make_shared<MIDIPhrase>();
    // The sequence of the last save.
    std::shared_ptr<MIDISequence16> sequence_;
    // The merged list of the last mix.
    PhraseEvents events_;
};

}  // namespace zov
