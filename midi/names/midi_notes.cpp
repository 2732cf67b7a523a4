#include "midi/names/midi_notes.h"

#include <array>

namespace zov {

namespace {

constexpr std::array<std::string_view, 12> kPitchNames = {"C",  "C#", "D",  "D#", "E",  "F",
                                                         "F#", "G",  "G#", "A",  "A#", "B"};

// The remainder of a division by `divisor` in 0...divisor - 1, also for
// negative numbers.
std::int64_t floorMod(std::int64_t number, std::int64_t divisor) {
    const std::int64_t remainder = number % divisor;
    return remainder < 0 ? remainder + divisor : remainder;
}

}  // namespace

std::optional<EnumMIDINotes::Value> EnumMIDINotes::fromRawValue(int rawValue) {
    if (rawValue < C || rawValue > B) {
        return std::nullopt;
    }
    return static_cast<Value>(rawValue);
}

std::string EnumMIDINotes::getName(std::int64_t pitchClass) {
    if (pitchClass < 0 || pitchClass >= static_cast<std::int64_t>(kPitchNames.size())) {
        return "";
    }
    return std::string(kPitchNames[static_cast<std::size_t>(pitchClass)]);
}

bool EnumMIDINotes::isBlackKey(std::string_view name) { return name.find('#') != std::string_view::npos; }

std::string keyName(int key) { return EnumMIDINotes::getName(key % 12) + std::to_string(key / 12 - 2); }

bool MIDINote::isSharp() const { return EnumMIDINotes::isBlackKey(name); }

void MIDINote::transpose(std::int64_t value) {
    if (value <= -128 || value >= 128) {
        return;
    }
    // One wrap over either end, as modular arithmetic: for a key of -1...127
    // and a shift below 128 it is the same, and any other key the caller
    // may have set still lands on 0...127 without overflow.
    index = floorMod(floorMod(index, 128) + value, 128);
    noteIndex = index % 12;
    octaveIndex = index / 12;
    name = EnumMIDINotes::getName(noteIndex);
}

MIDIOctave::MIDIOctave() {
    for (int i = 0; i < 12; ++i) {
        auto note = std::make_shared<MIDINote>();
        note->index = i;
        note->name = EnumMIDINotes::getName(i);
        note->octaveIndex = 2;
        note->noteIndex = i;
        notes.push_back(std::move(note));
    }
}

MIDINotes::MIDINotes() {
    for (int key = 0; key < 128; ++key) {
        auto note = std::make_shared<MIDINote>();
        note->index = key;
        note->octaveIndex = key / 12 - 2;
        note->noteIndex = key % 12;
        note->name = keyName(key);
        notes.push_back(std::move(note));
    }
}

MIDINotes& MIDINotes::sharedInstance() {
    static MIDINotes table;
    return table;
}

}  // namespace zov
