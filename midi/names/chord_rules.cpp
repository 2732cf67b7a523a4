/*
 * Builds every chord type in every key from the chord table, then compares notes with these rules
 * as pitch classes 0...11. findMatches() reduces the notes first and leaves the exact match's
 * position for getExactMatch(), which therefore has to follow it with the same result list.
 * transpose() works apart from matching and leaves its key states in keys_ until its next call.
 */
#include "midi/names/chord_rules.h"

#include "midi/names/chord_table.h"
#include "midi/names/midi_notes.h"
#include "platform/line_sink.h"

#include <algorithm>

namespace zov {

namespace {

enum KeyState : int { kNoChordTone = 0, kFree = 1, kTaken = 2 };

// A note folded into 0...127 by steps of 127, without a loop and without
// overflow: above 127 it ends in 1...127, below 0 in 0...126.
int foldIntoKeys(int note) {
    // Taking 1 off before the remainder keeps multiples of 127 at the top: 254 gives 253 % 127 + 1
    // = 127, not 0.
    if (note > 127) {
        return (note - 1) % 127 + 1;
    }
    if (note < 0) {
        // A remainder of a negative number is negative or 0 in C++, hence the added 127; the
        // second remainder turns the 127 that -127 would give into 0.
        return (note % 127 + 127) % 127;
    }
    return note;
}

}  // namespace

ChordRules::ChordRules() { makeRules(); }

void ChordRules::makeRules() {
    std::int64_t number = 0;
    for (int type = 0; type < EnumMIDIChords::NUMBEROFCHORDSINKEY; ++type) {
        for (int key = 0; key < 12; ++key) {
            auto rule = std::make_shared<ChordRule>();
            rule->index = number++;
            rule->rule = EnumMIDIChords::getRule(type);
            for (int& pitch : rule->rule) {
                // Moves the root to `key` and wraps at the octave, keeping chord order: type 11
                // {0, 4, 7, 10} in key 7 becomes {7, 11, 2, 5}, with index 11 * 12 + 7 = 139.
                pitch = (pitch + key) % 12;
            }
            rule->shortName = EnumMIDINotes::getName(key) + EnumMIDIChords::getShortName(type);
            rule->longName = EnumMIDINotes::getName(key) + " " + EnumMIDIChords::getLongName(type);
            rules_.push_back(std::move(rule));
        }
    }
}

std::vector<int> ChordRules::reduceToOctave(const std::vector<int>& notes) {
    if (notes.empty()) {
        platform::printLine("Warning: The notes array is empty.");
        return {};
    }
    opattern_.fill(0);
    for (const int note : notes) {
        ++opattern_[static_cast<std::size_t>(foldIntoKeys(note) % 12)];
    }
    std::vector<int> pitchClasses;
    for (int pitch = 0; pitch < 12; ++pitch) {
        if (opattern_[static_cast<std::size_t>(pitch)] > 0) {
            pitchClasses.push_back(pitch);
        }
    }
    return pitchClasses;
}

ChordRules::Rules ChordRules::findMatches(const std::vector<int>& notes) {
    // Reset before the empty check, so that a query without notes also forgets the previous match.
    exactMatch_ = -1;
    Rules matches;
    if (notes.empty()) {
        return matches;
    }
    const std::vector<int> held = reduceToOctave(notes);
    const std::size_t k = held.size();
    for (const auto& candidate : rules_) {
        const std::vector<int>& tones = candidate->rule;
        if (tones.size() < k) {
            continue;
        }
        // `held` has k different pitch classes, so if the first k tones differ from each other and
        // all occur in it, the two sets are equal. Held {0, 4, 7} matches rules 24, 108 and 132,
        // of which only 24 has no further tone.
        const bool matching = std::all_of(tones.begin(), tones.begin() + static_cast<std::ptrdiff_t>(k), [&](int tone) {
            return std::find(held.begin(), held.end(), tone) != held.end();
        });
        if (!matching) {
            continue;
        }
        // The size before push_back() is the position this candidate gets in `matches`, not its
        // index in rules_.
        if (tones.size() == k) {
            // Among several exact matches the last one wins.
            exactMatch_ = static_cast<std::int64_t>(matches.size());
        }
        matches.push_back(candidate);
    }
    return matches;
}

std::shared_ptr<ChordRule> ChordRules::getExactMatch(const Rules& values) const {
    if (exactMatch_ < 0 || exactMatch_ >= static_cast<std::int64_t>(values.size())) {
        return nullptr;
    }
    return values[static_cast<std::size_t>(exactMatch_)];
}

std::vector<int> ChordRules::transpose(const ChordRule& rule, const std::vector<int>& notes) {
    // Cleared before the early return, so an empty rule leaves all keys at 0.
    keys_.fill(kNoChordTone);
    if (rule.rule.empty()) {
        return {};
    }
    // Cycling through the rule once per note marks its first
    // min(notes, tones) entries; entries outside 0...11 mark nothing.
    const std::size_t marked = std::min(notes.size(), rule.rule.size());
    for (std::size_t j = 0; j < marked; ++j) {
        const int tone = rule.rule[j];
        for (int key = 0; key < 128; ++key) {
            if (key % 12 == tone) {
                keys_[static_cast<std::size_t>(key)] = kFree;
            }
        }
    }
    // Notes compete for keys in the order given: with tones {0, 4, 7}, notes {60, 60, 61} take 60,
    // then 64, then 67.
    for (const int note : notes) {
        for (int key = std::max(note, 0); key < 128; ++key) {
            if (keys_[static_cast<std::size_t>(key)] == kFree) {
                keys_[static_cast<std::size_t>(key)] = kTaken;
                break;
            }
        }
    }
    std::vector<int> taken;
    for (int key = 0; key < 128; ++key) {
        if (keys_[static_cast<std::size_t>(key)] == kTaken) {
            taken.push_back(key);
        }
    }
    return taken;
}

void ChordRules::dumpout() const {
    platform::printLine("The count of chord rules is: " + std::to_string(rules_.size()));
    for (const auto& rule : rules_) {
        platform::printLine(std::to_string(rule->index) + ": " + rule->shortName + ", " + rule->longName);
    }
}

}  // namespace zov
