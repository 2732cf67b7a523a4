#pragma once

#include "midi/names/chord_rules.h"
#include "midi/phrases/midi_phrase.h"

#include <memory>
#include <vector>

namespace zov {

// A phrase that understands harmony. After loading it recognises the
// chords its notes play (by the rules of ChordRules, asked at every note
// on with the notes then held), keeps one chord per (quantised) position
// and rebuilds its playable notes, events1(), from the chords: each chord
// tone above baseC(), the C at or below the lowest chord note.
//
// One chord phrase of an arrangement is the master track: its progression
// is reduced to changes of chord, its chord notes last until the next
// chord, and it re-voices the other chord phrases onto its progression
// (transposeTrack()). The others keep their own rhythm: their rebuilt notes
// take the lengths of the notes they were loaded with.
//
// No note offs are made: durations give the ends. Lines are printed at once
// on the calling thread. All chord phrases share one ChordRules, whose
// scratch state every recognition overwrites: one thread at a time.
class MIDIChordPhrase : public MIDIPhrase {
public:
    // The gap in beats between the end of a master chord's notes and the
    // next chord.
    static constexpr double DONOTOVERLAPP = 0.0001;
    // The shortest master chord note kept, in beats (1/32 beat).
    static constexpr double MINDURATION = 0.03125;

    // The rule set all chord phrases share, made on first use.
    static const std::shared_ptr<ChordRules>& chordRules();
    static void setChordRules(std::shared_ptr<ChordRules> rules);

    // The master track; set it before loadPhrase(), which reduces the
    // master's progression.
    bool isMasterTrack() const { return isMasterTrack_; }
    void setIsMasterTrack(bool master) { isMasterTrack_ = master; }

    // The rebuilt notes: note ons with durations.
    const PhraseEvents& events1() const { return events1_; }
    void setEvents1(PhraseEvents events) { events1_ = std::move(events); }

    // Reads the file as a phrase does, then recognises its chords, sets
    // baseC() and rebuilds events1(). When there is no file it works on the
    // events the phrase already holds. (Saving is the phrase's own: chords
    // and events1() are not written.)
    void loadPhrase(const platform::foundation::URL& url) override;

    // Rebuilds events1() from the chords and prints them.
    virtual void regenerateEvents();

    // On the master: every chord of `track` that starts within a master
    // chord's span (from that chord to the next one, the last one to beat
    // 16) takes that master chord's harmony, each voice moving up by the
    // smallest step to a free tone of it; then `track` rebuilds events1().
    // `track` keeps its positions, rhythm and register. On another phrase
    // it prints an error and changes nothing.
    virtual void transposeTrack(MIDIChordPhrase& track);

private:
    // One recognised chord: its own copy of the rule (with the octave
    // doublings added), its quantised position and the note ons that made
    // it, the note on that completed it first.
    struct Chord {
        std::shared_ptr<ChordRule> nrule;
        double position = 0.0;
        PhraseEvents notes;
    };

    void buildChords();
    void findChordRule(const std::vector<int>& currentChord, const std::shared_ptr<PhraseEvent>& event);
    void addChord(Chord chord);
    // Keeps the first of each run of chords of one rule.
    void reduceChords();
    // Where the chords' spans end: chord i sounds from ends[i] up to
    // ends[i + 1], the last one up to the end of the phrase.
    std::vector<double> spanEnds() const;
    void transposeChords(double from, double to, MIDIChordPhrase& track, std::size_t index);

    bool isMasterTrack_ = false;
    PhraseEvents events1_;
    std::vector<Chord> chords_;
};

}  // namespace zov
