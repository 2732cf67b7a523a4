// The master chord phrase re-voicing other chord phrases onto its chords.
#include "midi/phrases/midi_chord_phrase.h"

#include "platform/line_sink.h"

#include <algorithm>

namespace zov {

void MIDIChordPhrase::transposeTrack(MIDIChordPhrase& track) {
    if (!isMasterTrack_) {
        platform::printLine("Error: Only a master track can transpose other tracks.");
        return;
    }
    const std::vector<double> ends = spanEnds();
    for (std::size_t i = 0; i < chords_.size(); ++i) {
        transposeChords(ends[i], ends[i + 1], track, i);
    }
    // Re-voicing changes only the rules of the track's chords, so its notes are rebuilt once,
    // after the last span.
    track.regenerateEvents();
}

void MIDIChordPhrase::transposeChords(double from, double to, MIDIChordPhrase& track, std::size_t index) {
    // Held here: re-voicing the master itself replaces this very rule.
    const std::shared_ptr<ChordRule> master = chords_[index].nrule;
    for (Chord& chord : track.chords_) {
        // The span includes its start but not its end: a chord right on a master change takes the
        // new harmony. Chords before the first master chord fall in no span and keep their own.
        if (chord.position < from || chord.position >= to) {
            continue;
        }
        auto revoiced = std::make_shared<ChordRule>();
        revoiced->index = master->index;
        revoiced->inversion = master->inversion;
        revoiced->longName = master->longName + " (*)";
        revoiced->shortName = master->shortName + " (*)";
        std::vector<int>& voices = chord.nrule->rule;
        // Octave doublings were appended at the end, so the voices are put in ascending order
        // before transpose() gets them. They are the chord's current voices, those of an earlier
        // re-voicing included.
        std::sort(voices.begin(), voices.end());
        revoiced->rule = chordRules()->transpose(*master, voices);
        chord.nrule = std::move(revoiced);
    }
}

}  // namespace zov
