#pragma once

// Shared helpers of the phrase tests: phrase events as short texts, and
// phrases loaded from pattern files written for the test.

#include "common/text_extensions.h"
#include "midi/phrases/midi_chord_phrase.h"
#include "tests/midi/phrases/pattern_files.h"
#include "tests/midi/sequence/sequence_test_support.h"
#include "tests/support/printed_lines.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zov::test {

// "id kind channel number @position for duration value/value2", kinds as
// "on", "off", "cc" or the code: "0 on 9 60 @0.0 for 1.0 100/0".
inline std::string text(const PhraseEvent& event) {
    const char* kinds[] = {"0", "on", "off", "cc", "pc", "bend", "pressure"};
    const std::string kind = event.type >= 0 && event.type <= 6 ? kinds[event.type] : std::to_string(event.type);
    return std::to_string(event.id) + " " + kind + " " + std::to_string(event.channel) + " " +
           std::to_string(event.number) + " @" + describe(event.position) + " for " + describe(event.duration) + " " +
           std::to_string(event.value) + "/" + std::to_string(event.value2);
}

inline std::vector<std::string> texts(const PhraseEvents& events) {
    std::vector<std::string> result;
    for (const auto& event : events) {
        result.push_back(text(*event));
    }
    return result;
}

// The note numbers of events, in their order.
inline std::vector<int> numbers(const PhraseEvents& events) {
    std::vector<int> result;
    for (const auto& event : events) {
        result.push_back(event->number);
    }
    return result;
}

// Lines printed and pattern files written during one test.
struct PhraseFixture : ::testing::Test {
    PrintedLines lines;
    TempDir folder;

    ~PhraseFixture() override { lines.take(); }

    // Writes `pattern` as a file of its own and has `phrase` load it.
    void load(MIDIPhrase& phrase, const Pattern& pattern) {
        phrase.loadPhrase(writePattern(folder, "pattern" + std::to_string(++files_) + ".mid", pattern));
    }

private:
    int files_ = 0;
};

}  // namespace zov::test
