// Chord recognition and the rebuilding of a chord phrase's notes.
#include "midi/phrases/midi_chord_phrase.h"

#include "common/text_extensions.h"
#include "platform/line_sink.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace zov {

namespace {

std::shared_ptr<ChordRules>& sharedChordRules() {
    // Starts out empty. Getter and setter both go through this one pointer, so a rule set put in
    // later reaches all chord phrases.
    static std::shared_ptr<ChordRules> rules;
    return rules;
}

}  // namespace

// Setting a null rule set is a reset: the next call here makes a fresh one. The returned reference
// is to the shared pointer itself, so it shows a later replacement too.
const std::shared_ptr<ChordRules>& MIDIChordPhrase::chordRules() {
    std::shared_ptr<ChordRules>& rules = sharedChordRules();
    if (!rules) {
        rules = std::make_shared<ChordRules>();
    }
    return rules;
}

void MIDIChordPhrase::setChordRules(std::shared_ptr<ChordRules> rules) { sharedChordRules() = std::move(rules); }

void MIDIChordPhrase::loadPhrase(const platform::foundation::URL& url) {
    // The events must be read first, since buildChords() works on events().
    MIDIPhrase::loadPhrase(url);
    buildChords();
}

void MIDIChordPhrase::buildChords() {
    chords_.clear();
    // Chords are recognised at note ons only, with the notes held then; at
    // one position the note offs of the chord before come first (events()
    // is sorted by position, note offs right after their note ons).
    std::vector<int> held;
    for (const auto& event : events()) {
        if (event->type == PhraseEvent::noteOff) {
            const auto released = std::find(held.begin(), held.end(), event->number);
            if (released != held.end()) {
                // Only one entry goes per note off, so a key struck twice stays held until its
                // second note off.
                held.erase(released);
            }
        } else if (event->type == PhraseEvent::noteOn) {
            // The new note joins the held ones before the recognition, so that it counts as part
            // of the chord it completes.
            held.push_back(event->number);
            findChordRule(held, event);
        }
    }
    if (isMasterTrack_) {
        // Reducing comes before the search for the lowest note, so the chords dropped here have no
        // say in baseC().
        reduceChords();
    }

    platform::printLine(isMasterTrack_ ? "MIDIChordPhrase: Following chord sequence (reduced) was detected: "
                                       : "MIDIChordPhrase: Following chord sequence was detected: ");
    int lowest = 255;
    for (std::size_t i = 0; i < chords_.size(); ++i) {
        const Chord& chord = chords_[i];
        // The number in brackets is the place in bars of four beats, counted from 1: position 6
        // prints as 2.5, the middle of the second bar.
        platform::printLine(std::to_string(i) + " : " + chord.nrule->longName + " at " + describe(chord.position) +
                            " (" + describe(chord.position / 4.0 + 1.0) + ")");
        for (const auto& note : chord.notes) {
            lowest = std::min<int>(lowest, note->number);
        }
    }
    platform::printLine("lowest note is: " + std::to_string(lowest));
    // Whole-number division drops to the C below: 64 / 12 * 12 is 60. It must be set before
    // regenerateEvents(), which adds it to every chord tone.
    setBaseC(static_cast<std::uint8_t>(lowest / 12 * 12));
    platform::printLine("lowest octave start is: " + std::to_string(baseC()));
    regenerateEvents();
}

void MIDIChordPhrase::findChordRule(const std::vector<int>& currentChord, const std::shared_ptr<PhraseEvent>& event) {
    ChordRules& rules = *chordRules();
    const ChordRules::Rules matches = rules.findMatches(currentChord);
    if (matches.empty()) {
        platform::printLine("MIDIChordPhrase: Warning: No chord detected.");
        return;
    }
    // The index points into the matches of the findMatches() call just made; another recognition
    // in between would overwrite it, and the octave pattern read further down.
    const std::int64_t exact = rules.getMatchingIndex();
    if (exact < 0) {
        // Only part of a chord is held so far, two notes of a triad say.
        platform::printLine("MIDIChordPhrase: Warning: No exact chord match (possibly precalculation).");
        return;
    }
    const ChordRule& rule = *matches[static_cast<std::size_t>(exact)];

    Chord chord;
    chord.notes.push_back(event);
    // At 8 steps per beat 1.07 becomes 9 / 8 = 1.125. Notes struck slightly apart so land on one
    // position, which addChord() compares exactly.
    chord.position = quantizeEvents()
                         ? std::round(event->position * quantizePrecision()) / quantizePrecision()
                         : event->position;
    chord.nrule = std::make_shared<ChordRule>(rule);  // the shared rule set stays as it is

    // A pitch class held twice adds its octave above, three times or more
    // also the second octave.
    const std::vector<int> pattern = rules.getOctavePattern();
    // The loop runs over the shared rule while the copy grows, so the added tones are not visited
    // themselves. Tone 4 held twice adds 16, held three times 16 and 28; a tone outside 0 to 11
    // has no count and adds nothing.
    for (int semitone : rule.rule) {
        const int held = semitone >= 0 && semitone < 12 ? pattern[static_cast<std::size_t>(semitone)] : 0;
        for (int count = std::min(held, 3); count > 1; --count) {
            semitone += 12;
            chord.nrule->rule.push_back(semitone);
        }
    }
    addChord(std::move(chord));
}

void MIDIChordPhrase::addChord(Chord chord) {
    // A chord played note by note is recognised in stages at one position:
    // a fuller recognition replaces the one before and takes over its notes.
    for (auto other = chords_.begin(); other != chords_.end(); ++other) {
        // The sizes include the octave doublings, so a triad with its root doubled (4 tones)
        // replaces the plain triad (3).
        if (other->position == chord.position && chord.nrule->rule.size() > other->nrule->rule.size()) {
            // The old notes go behind the new one, so the note on that completed the chord stays
            // first. The break is needed as well: erase() has made the iterator invalid.
            chord.notes.insert(chord.notes.end(), other->notes.begin(), other->notes.end());
            chords_.erase(other);
            break;
        }
    }
    // Reached with an equal position only when the new chord is no fuller than the one kept. Its
    // harmony is dropped, but its notes still join the kept chord and can lend their durations.
    if (!chords_.empty() && chords_.back().position == chord.position) {
        platform::printLine("Warning: Multiple chords at position " + describe(chord.position) +
                            " were filtered out.");
        Chord& kept = chords_.back();
        kept.notes.insert(kept.notes.end(), chord.notes.begin(), chord.notes.end());
        return;
    }
    chords_.push_back(std::move(chord));
}

void MIDIChordPhrase::reduceChords() {
    std::int64_t previous = -1;
    std::erase_if(chords_, [&](const Chord& chord) {
        // Only the rule index is compared, so chords that differ just in octave doublings count as
        // one. Indexes 5, 5, 7, 5 leave 5, 7, 5.
        if (chord.nrule->index == previous) {
            return true;
        }
        previous = chord.nrule->index;
        return false;
    });
}

std::vector<double> MIDIChordPhrase::spanEnds() const {
    std::vector<double> ends;
    for (const Chord& chord : chords_) {
        ends.push_back(chord.position);
    }
    // The extra entry makes ends[i + 1] valid for the last chord: chords at 0, 4 and 8 give 0, 4,
    // 8, 16. Without chords it is the only entry.
    ends.push_back(static_cast<double>(MAXBEATLENGTH));
    return ends;
}

void MIDIChordPhrase::regenerateEvents() {
    events1_.clear();
    // Ids start again at 0 on each rebuild and are spent before the length tests below, so a
    // dropped master note leaves a gap.
    std::int64_t nextID = 0;
    const std::vector<double> ends = spanEnds();

    const int base = baseC();
    const std::uint8_t channel = eventChannel();
    for (std::size_t i = 0; i < chords_.size(); ++i) {
        const Chord& chord = chords_[i];
        const std::vector<int>& tones = chord.nrule->rule;
        for (std::size_t j = 0; j < tones.size(); ++j) {
            int number = tones[j] + base;
            if (number >= 128) {
                number -= 127;
            }
            auto event = std::make_shared<PhraseEvent>(PhraseEvent{.id = nextID++,
                                                                   .type = PhraseEvent::noteOn,
                                                                   .channel = channel,
                                                                   .number = static_cast<std::uint8_t>(number),
                                                                   .position = chord.position,
                                                                   .value = 100,
                                                                   .value2 = 0});
            if (!isMasterTrack_) {
                // Tones and notes pair up by index; when there are more tones than notes, the rest
                // take the last note's duration. With 2 notes, the third tone uses notes[1]. A
                // chord has at least the one note findChordRule() gave it, so size() - 1 cannot
                // wrap.
                event->duration = chord.notes[std::min(j, chord.notes.size() - 1)]->duration;
                events1_.push_back(std::move(event));
                continue;
            }
            // The master's chord notes last until just before the next chord.
            const double span = ends[i + 1] - ends[i];
            // A chord at beat 16 itself has no span left and gets no notes.
            if (span <= 0.0) {
                continue;
            }
            event->duration = span - DONOTOVERLAPP;
            // The gap is already taken off here: a span of exactly 0.03125 leaves 0.03115 and is
            // dropped, while one step of 0.125 passes.
            if (event->duration < MINDURATION) {
                platform::printLine("Warning: A chord event is too short " + describe(event->duration) +
                                    " and filtered out.");
                continue;
            }
            events1_.push_back(std::move(event));
        }
    }

    platform::printLine(isMasterTrack_ ? "Following chord events (reduced) were (re)generated: "
                                       : "Following events on channel " + std::to_string(this->channel()) +
                                             " were (re)generated: ");
    for (const auto& event : events1_) {
        platform::printLine(std::to_string(event->id) + " (" + std::to_string(event->number) +
                            ") position: " + describe(event->position) + ", duration: " + describe(event->duration));
    }
}

}  // namespace zov
