/*
 * Holds a fixed table of chord types and answers queries about it by row number. The name and rule
 * getters all go through row(), which checks the number, and return copies, so a caller may change
 * a result without touching the table. An unknown row gives an empty result instead of an error.
 * limitToOctave() does not read the table; it brings semitone lists such as the table's wider
 * chords into one octave.
 */
#include "midi/names/chord_table.h"

#include <array>
#include <string_view>

namespace zov {

namespace {

// The names are views of string literals, which live as long as the program, so a row owns no
// memory and the whole table can be a compile-time constant, ready before any constructor of a
// static object runs.
struct ChordType {
    std::string_view shortName;
    std::string_view longName;
    // The root 0, then up to six rising semitones; the zeros after them fill
    // the array.
    std::array<int, 7> semitones;

    // Gives the used entries only, root first. The root is itself 0 and is therefore copied before
    // the loop, which begins at entry 1 and stops at the first zero: {0, 4, 7, 0, 0, 0, 0} gives
    // {0, 4, 7}, and the single-note row gives {0}. The 13th chords fill all seven entries, so
    // there the size test has to end the loop.
    std::vector<int> rule() const {
        std::vector<int> rule{semitones[0]};
        for (std::size_t i = 1; i < semitones.size() && semitones[i] > 0; ++i) {
            rule.push_back(semitones[i]);
        }
        return rule;
    }
};

// The chord types, row by row: short name, long name and the semitones above
// the root (entries above 11 lie above the octave). Some rows repeat the set
// or a name of an earlier row; row 100 has 8, not 6, as its third entry.
constexpr std::array<ChordType, 103> kChordTable = {{
    {"8", "key", {0}},
    {"5", "5th", {0, 7}},
    {"M", "Major", {0, 4, 7}},
    {"m", "Minor", {0, 3, 7}},
    {"o", "Diminished", {0, 3, 6}},
    {"+", "Augmented", {0, 4, 8}},
    {"sus2", "Suspended 2nd", {0, 2, 7}},
    {"sus4", "Suspended 4th", {0, 5, 7}},
    {"-5", "Flat 5th", {0, 4, 6}},
    {"6", "6th", {0, 4, 7, 9}},
    {"m6", "Minor 6th", {0, 3, 7, 9}},
    {"7", "7th", {0, 4, 7, 10}},
    {"m7", "Minor 7th", {0, 3, 7, 10}},
    {"o7", "Diminished 7th", {0, 3, 6, 9}},
    {"M7", "Major 7th", {0, 4, 7, 11}},
    {"m,M7", "Minor, Major 7th", {0, 3, 7, 11}},
    {"add9", "Added 9th", {0, 4, 7, 14}},
    {"madd9", "Minor Added 9th", {0, 3, 7, 14}},
    {"add11", "Added 11th", {0, 4, 7, 17}},
    {"madd11", "Minor Added 11th", {0, 3, 7, 17}},
    {"add13", "Added 13th", {0, 4, 7, 21}},
    {"madd13", "Minor Added 13th", {0, 3, 7, 21}},
    {"7sus2", "7th Suspended 2nd", {0, 2, 7, 10}},
    {"7sus4", "7th Suspended 4th", {0, 5, 7, 10}},
    {"7-5", "7th -5", {0, 4, 6, 10}},
    {"7+5", "7th +5", {0, 4, 8, 10}},
    {"m7-5", "Minor 7th -5", {0, 3, 6, 10}},
    {"m7+5", "Minor 7th +5", {0, 3, 8, 10}},
    {"M7sus2", "Major 7th Suspended 2nd", {0, 2, 7, 11}},
    {"M7sus4", "Major 7th Suspended 4th", {0, 5, 7, 11}},
    {"M7-5", "Major 7th -5", {0, 4, 6, 11}},
    {"M7+5", "Major 7th +5", {0, 4, 8, 11}},
    {"m,M7-5", "Minor, Major 7th -5", {0, 3, 6, 11}},
    {"m,M7+5", "Minor, Major 7th +5", {0, 3, 8, 11}},
    {"7/6", "Seven-Six", {0, 4, 7, 9, 10}},
    {"9", "9th", {0, 4, 7, 10, 14}},
    {"m9", "Minor 9th", {0, 3, 7, 10, 14}},
    {"-9", "Flat 9th", {0, 4, 7, 10, 13}},
    {"m-9", "Minor Flat 9th", {0, 3, 7, 10, 13}},
    {"+9", "Augmented 9th", {0, 4, 7, 10, 15}},
    {"9/6", "Nine-Six", {0, 4, 7, 9, 14}},
    {"m9/6", "Minor Nine Six", {0, 3, 7, 9, 14}},
    {"M9", "Major 9th", {0, 4, 7, 11, 14}},
    {"9sus4", "9th Suspended 4th", {0, 5, 7, 10, 14}},
    {"9-5", "9th -5", {0, 4, 6, 10, 14}},
    {"9+5", "9th +5", {0, 4, 8, 10, 14}},
    {"97", "9th 7", {0, 4, 7, 10, 14}},
    {"m9-5", "Minor 9th -5", {0, 3, 6, 10, 14}},
    {"m9+5", "Minor 9th +5", {0, 3, 8, 10, 14}},
    {"m97", "Minor 9th", {0, 3, 7, 10, 14}},
    {"-9sus4", "Flat 9th Suspended 4th", {0, 5, 7, 10, 13}},
    {"-9-5", "Flat 9th -5", {0, 4, 6, 10, 13}},
    {"-9+5", "Flat 9th +5", {0, 4, 8, 10, 13}},
    {"-97", "Flat 9th 7", {0, 4, 7, 10, 13}},
    {"m-9-5", "Minor Flat 9th -5", {0, 3, 6, 10, 13}},
    {"m-9+5", "Minor Flat 9th +5", {0, 3, 8, 10, 13}},
    {"m-97", "Minor Flat 9th 7", {0, 3, 7, 10, 13}},
    {"9sus4", "Augmented 9th sus4", {0, 5, 7, 10, 15}},
    {"9+-5", "Augmented 9th -5", {0, 4, 6, 10, 15}},
    {"9++5", "Augmented 9th +5", {0, 4, 8, 10, 15}},
    {"9+7", "Augmented 9th 7", {0, 4, 7, 10, 15}},
    {"11", "11th", {0, 4, 7, 10, 14, 17}},
    {"n11", "Minor 11th", {0, 3, 7, 10, 14, 17}},
    {"11+", "Augmented 11th", {0, 4, 7, 10, 14, 18}},
    {"m11+", "Minor Augmented 11th", {0, 3, 7, 10, 14, 18}},
    {"M11", "Major 11th", {0, 4, 7, 11, 14, 17}},
    {"11-5", "11th -5", {0, 4, 6, 10, 14, 17}},
    {"11+5", "11th +5", {0, 4, 8, 10, 14, 17}},
    {"117", "11th 7", {0, 4, 7, 10, 14, 17}},
    {"11-9", "11th -9", {0, 4, 7, 10, 13, 17}},
    {"11+9", "11th +9", {0, 4, 7, 10, 15, 17}},
    {"m11-5", "Minor 11th -5", {0, 3, 6, 10, 14, 17}},
    {"m11+5", "Minor 11th +5", {0, 3, 8, 10, 14, 17}},
    {"m117", "Minor 11th 7", {0, 3, 7, 10, 14, 17}},
    {"m11-9", "Minor 11th -9", {0, 3, 7, 10, 13, 17}},
    {"11++5", "Augmented 11th +5", {0, 4, 8, 10, 14, 18}},
    {"11+7", "Augmented 11th 7", {0, 4, 7, 10, 14, 18}},
    {"11+-9", "Augmented 11th -9", {0, 4, 7, 10, 13, 18}},
    {"11++9", "Augmented 11th +9", {0, 4, 7, 10, 15, 18}},
    {"m11++5", "Minor Augmented 11th +5", {0, 3, 8, 10, 14, 18}},
    {"m11+7", "Minor Augmented 11th 7", {0, 3, 7, 10, 14, 18}},
    {"m11+-9", "Minor Augmented 11th -9", {0, 3, 7, 10, 13, 18}},
    {"13", "13th", {0, 4, 7, 10, 14, 17, 21}},
    {"m13", "Minor 13th", {0, 3, 7, 10, 14, 17, 21}},
    {"13#11", "13th Augmented 11th", {0, 4, 7, 10, 14, 18, 21}},
    {"m13#11", "Minor 13th Augmented 11th", {0, 3, 7, 10, 14, 18, 21}},
    {"M13", "Major 13th", {0, 4, 7, 11, 14, 17, 21}},
    {"13-5", "13th -5", {0, 4, 6, 10, 14, 17, 21}},
    {"13+5", "13th +5", {0, 4, 8, 10, 14, 17, 21}},
    {"137", "13th 7", {0, 4, 7, 10, 14, 17, 21}},
    {"13-9", "13th -9", {0, 4, 7, 10, 13, 17, 21}},
    {"13+9", "13th +9", {0, 4, 7, 10, 15, 17, 21}},
    {"m13-5", "Minor 13th -5", {0, 3, 6, 10, 14, 17, 21}},
    {"m13+5", "Minor 13th +5", {0, 3, 8, 10, 14, 17, 21}},
    {"m137", "Minor 13th 7", {0, 3, 7, 10, 14, 17, 21}},
    {"m13-9", "Minor 13th -9", {0, 3, 7, 10, 13, 17, 21}},
    {"13#11+5", "13th Augmented 11th +5", {0, 4, 8, 10, 14, 18, 21}},
    {"13#117", "13th Augmented 11th 7", {0, 4, 7, 10, 14, 18, 21}},
    {"13#11-9", "13th Augmented 11th -9", {0, 4, 7, 10, 13, 18, 21}},
    {"13#11+9", "13th Augmented 11th +9", {0, 4, 7, 10, 15, 18, 21}},
    {"m13#11-5", "Minor 13th Augmented 11th -5", {0, 3, 8, 10, 14, 18, 21}},
    {"m13#117", "Minor 13th Augmented 11th 7", {0, 3, 7, 10, 14, 18, 21}},
    {"m13#11-9", "Minor 13th Augmented 11th -9", {0, 3, 7, 10, 13, 18, 21}},
}};

// Finds a row by its number, 0...102, or gives null, which each getter tests before use. The range
// is checked on the signed value, because a negative number cast to size_t would become a huge
// index. The pointer refers to the constant table and stays valid.
const ChordType* row(std::int64_t number) {
    if (number < 0 || number >= static_cast<std::int64_t>(kChordTable.size())) {
        return nullptr;
    }
    return &kChordTable[static_cast<std::size_t>(number)];
}

}  // namespace

std::optional<EnumMIDIChords::Value> EnumMIDIChords::fromRawValue(int rawValue) {
    // Both bounds are accepted, so NUMBEROFCHORDSINKEY itself converts too, although
    // ChordRules::makeRules() uses it as a count and stops below it. The row getters are not tied
    // to this range and reach the whole table.
    if (rawValue < C8 || rawValue > NUMBEROFCHORDSINKEY) {
        return std::nullopt;
    }
    return static_cast<Value>(rawValue);
}

// A short name does not identify a row: "9sus4" stands in rows 43 and 57, with different
// semitones.
std::string EnumMIDIChords::getShortName(std::int64_t rowNumber) {
    const ChordType* type = row(rowNumber);
    return type ? std::string(type->shortName) : "";
}

// Long names repeat as well: rows 36 and 49 are both "Minor 9th", though their short names differ.
// Keep the row number where a chord type has to be found again.
std::string EnumMIDIChords::getLongName(std::int64_t rowNumber) {
    const ChordType* type = row(rowNumber);
    return type ? std::string(type->longName) : "";
}

// A valid row has at least its root, so an empty list can only mean an unknown row. Tones above
// the octave are kept as they are: row 35 gives {0, 4, 7, 10, 14}.
std::vector<int> EnumMIDIChords::getRule(std::int64_t rowNumber) {
    const ChordType* type = row(rowNumber);
    return type ? type->rule() : std::vector<int>{};
}

// Keeps the order and any duplicates: {0, 4, 7, 12} gives {0, 4, 7, 0}. Negative entries are
// dropped, so the result can be shorter than the input and positions need not correspond.
std::vector<int> EnumMIDIChords::limitToOctave(const std::vector<int>& array) {
    std::vector<int> result;
    for (const int semitone : array) {
        if (semitone >= 0) {
            // Takes off one octave at most, so entries have to be below 24 to end in 0...11. The
            // table's largest, 21, gives 9.
            result.push_back(semitone >= 12 ? semitone - 12 : semitone);
        }
    }
    return result;
}

}  // namespace zov
