#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zov {

// The twelve pitch classes, C = 0 to B = 11; a trailing underscore marks the
// sharp. Names use sharps only.
struct EnumMIDINotes {
    enum Value : int { C = 0, C_ = 1, D = 2, D_ = 3, E = 4, F = 5, F_ = 6, G = 7, G_ = 8, A = 9, A_ = 10, B = 11 };

    // The case of that raw value; none outside 0...11.
    static std::optional<Value> fromRawValue(int rawValue);

    // "C", "C#" ... "B" for 0...11; "" for any other number.
    static std::string getName(std::int64_t pitchClass);

    // Whether `name` contains "#" (nothing else about it matters).
    static bool isBlackKey(std::string_view name);
};

// The name of a MIDI key: the pitch name followed by the octave number
// key div 12 - 2, as in "C-2" (0), "C#1" (37), "C3" (60), "G8" (127).
// Keys 0...127.
std::string keyName(int key);

// One MIDI note: key number, octave, pitch class and name. Shared by
// reference: a note taken from a table and changed is changed in the table.
class MIDINote {
public:
    // "#" in the name.
    bool isSharp() const;

    // Moves the note by `value` semitones, wrapping over the ends of the 128
    // keys; shifts of 128 or more either way change nothing. Afterwards
    // `noteIndex` is the pitch class, `octaveIndex` key div 12 (0...10, not
    // the -2-based octave of key names) and `name` the pitch name without an
    // octave. A new note (key -1) moved by 0 lands on key 127.
    void transpose(std::int64_t value);

    // MIDI key 0...127; -1 while the note is not placed.
    std::int64_t index = -1;
    std::int64_t octaveIndex = -3;
    // Pitch class 0...11.
    std::int64_t noteIndex = 0;
    std::string name = "C";
};

// One octave of twelve notes: note i has key i, pitch class i, octave 2 and
// the pitch name without an octave.
class MIDIOctave {
public:
    MIDIOctave();

    std::vector<std::shared_ptr<MIDINote>> notes;
};

// The 128 MIDI keys as notes: note i has key i, pitch class i mod 12, octave
// i div 12 - 2 and the key name ("C-2" ... "G8").
class MIDINotes {
public:
    MIDINotes();

    // One table for the whole library, made on first use (thread-safe). Its
    // notes stay writable; whoever changes one shared between threads orders
    // the access.
    static MIDINotes& sharedInstance();

    std::vector<std::shared_ptr<MIDINote>> notes;
};

}  // namespace zov
