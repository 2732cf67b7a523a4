#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zov {

// The chord vocabulary: a table of 103 chord types (rows 0...102), each with
// a short name ("m7"), a long name ("Minor 7th") and its semitones above the
// root, and the enumeration whose last case counts the chord types that get
// recognition rules (rows 0...13). The case names follow an older order and
// match the rows only up to 5; the rows are what counts. Stateless; any
// thread.
struct EnumMIDIChords {
    enum Value : int {
        C8, C5, CM, Cm, Cd, Ca, C7, CM7, Cm7, CSus2, CSus4, C_5, C6, Cm6,
        NUMBEROFCHORDSINKEY  // 14
    };

    // The case of that raw value; none outside 0...14.
    static std::optional<Value> fromRawValue(int rawValue);

    // The row's names; "" for a number outside 0...102.
    static std::string getShortName(std::int64_t rowNumber);
    static std::string getLongName(std::int64_t rowNumber);

    // A new list of the row's semitones, root (0) first and ascending; empty
    // for a number outside 0...102.
    static std::vector<int> getRule(std::int64_t rowNumber);

    // The entries in order with negative ones dropped and 12 taken once from
    // those of 12 or more: 0, 11, 12, 23, 24, 30, -1 gives 0, 11, 0, 11, 12, 18.
    static std::vector<int> limitToOctave(const std::vector<int>& array);
};

}  // namespace zov
