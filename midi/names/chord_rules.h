#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zov {

// One chord type in one key: its number in the rule list, the chord symbol
// ("Am7"), the long name ("A Minor 7th"), an inversion number (kept at 0)
// and its pitch classes in chord order, root first ({9, 0, 4, 7}). Shared by
// reference: findMatches() hands out the rules ChordRules holds.
class ChordRule {
public:
    std::int64_t index = -1;
    std::string shortName;
    std::string longName;
    std::int64_t inversion = 0;
    std::vector<int> rule;
};

// Chord recognition by rules: one rule for each of the first 14 chord types
// of the chord table (single note to diminished 7th) in each of the 12 keys,
// 168 rules ordered by chord type, then key. It folds notes into pitch
// classes, finds the rules that held notes match and singles out the exact
// one, and re-voices notes onto a rule's chord tones. It keeps the results
// of its last call, so one instance serves one thread at a time; diagnostics
// are printed at once on the calling thread.
class ChordRules {
public:
    using Rules = std::vector<std::shared_ptr<ChordRule>>;

    // Builds the 168 rules.
    ChordRules();

    const Rules& rules() const { return rules_; }
    void setRules(Rules rules) { rules_ = std::move(rules); }

    // Appends the 168 rules, numbered from 0, to rules() (it does not clear).
    void makeRules();

    // The rules whose first k pitch classes are exactly the k pitch classes
    // of `notes` (any order, any octave), in list order. A rule with exactly
    // k pitch classes is an exact match; the last one found is remembered
    // (getMatchingIndex()). Also counts the notes per pitch class
    // (getOctavePattern()) unless `notes` is empty.
    Rules findMatches(const std::vector<int>& notes);

    // The position of the exact match in the last findMatches() result, or -1.
    std::int64_t getMatchingIndex() const { return exactMatch_; }

    // `values[getMatchingIndex()]`, or null when there is none.
    std::shared_ptr<ChordRule> getExactMatch(const Rules& values) const;

    // The pitch classes the notes hold, ascending and once each; counts them
    // per pitch class. Notes outside 0...127 are first folded in by steps of
    // 127 (128 gives 1, -1 gives 126). An empty list prints a warning and
    // leaves the counts.
    std::vector<int> reduceToOctave(const std::vector<int>& notes);

    // How many notes of the last reduceToOctave() fell on each pitch class.
    std::vector<int> getOctavePattern() const { return {opattern_.begin(), opattern_.end()}; }

    // Re-voices `notes` onto the chord tones of `rule`: each note, in the
    // order given, takes the lowest free chord key at or above it (a note
    // below 0 searches from 0; one above 127, or without a free chord key
    // left, yields nothing). With fewer notes than chord tones only the
    // rule's first tones count. Returns the taken keys ascending; an empty
    // rule gives none.
    std::vector<int> transpose(const ChordRule& rule, const std::vector<int>& notes);

    // Per MIDI key after the last transpose(): 0 no chord tone, 1 chord tone
    // not taken, 2 taken.
    std::vector<int> getCurrentKeys() const { return {keys_.begin(), keys_.end()}; }

    // Prints the rule count and one line per rule ("153: Am7, A Minor 7th").
    void dumpout() const;

private:
    Rules rules_;
    std::int64_t exactMatch_ = -1;
    std::array<int, 12> opattern_{};
    std::array<int, 128> keys_{};
};

}  // namespace zov
