/*
 * Checks the static chord table, which maps a row number to a short name, a long name and
 * semitones above the root. Some rows are compared in full, then a loop over rows 0 to 102 checks
 * rules that hold for the whole table. The remaining tests cover rows outside it, the independence
 * of returned lists, octave folding and the small enumeration beside the table.
 */
#include "midi/names/chord_table.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace zov;
using Ints = std::vector<int>;

TEST(ChordTableTest, RowsHoldNamesAndSemitones) {
    struct Case {
        int row;
        const char* shortName;
        const char* longName;
        Ints rule;
    };
    const Case cases[] = {
        {0, "8", "key", {0}},
        {1, "5", "5th", {0, 7}},
        {2, "M", "Major", {0, 4, 7}},
        {13, "o7", "Diminished 7th", {0, 3, 6, 9}},
        {14, "M7", "Major 7th", {0, 4, 7, 11}},
        {16, "add9", "Added 9th", {0, 4, 7, 14}},
        {46, "97", "9th 7", {0, 4, 7, 10, 14}},
        {57, "9sus4", "Augmented 9th sus4", {0, 5, 7, 10, 15}},
        {62, "n11", "Minor 11th", {0, 3, 7, 10, 14, 17}},
        {100, "m13#11-5", "Minor 13th Augmented 11th -5", {0, 3, 8, 10, 14, 18, 21}},
        {102, "m13#11-9", "Minor 13th Augmented 11th -9", {0, 3, 7, 10, 13, 18, 21}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(EnumMIDIChords::getShortName(c.row), c.shortName);
        EXPECT_EQ(EnumMIDIChords::getLongName(c.row), c.longName);
        EXPECT_EQ(EnumMIDIChords::getRule(c.row), c.rule);
    }
    for (int row = 0; row <= 102; ++row) {
        const Ints rule = EnumMIDIChords::getRule(row);
        // Each row starts at the root and rises from there. Tones are not folded, so a ninth is 14
        // and values above 11 are normal.
        EXPECT_EQ(rule.front(), 0) << row;
        EXPECT_TRUE(std::is_sorted(rule.begin(), rule.end())) << row;
        EXPECT_LE(EnumMIDIChords::getShortName(row).size(), 8u) << row;
        if (row >= 82) {
            EXPECT_EQ(rule.size(), 7u) << row;
        }
    }
    // Thirteen rows repeat an earlier row's set.
    EXPECT_EQ(EnumMIDIChords::getRule(46), EnumMIDIChords::getRule(35));
    // Semitones alone therefore do not identify a row; the names are needed as well.
    EXPECT_EQ(EnumMIDIChords::getRule(101), EnumMIDIChords::getRule(85));
}

TEST(ChordTableTest, RowsOutsideTheTableGiveNothing) {
    // 2^40 does not fit 32 bits. Cut down to them it would be 0 and find the first row, so this
    // case shows that the full 64-bit number is checked.
    for (const std::int64_t row : {std::int64_t{-1}, std::int64_t{103}, std::int64_t{1} << 40}) {
        EXPECT_EQ(EnumMIDIChords::getShortName(row), "");
        EXPECT_EQ(EnumMIDIChords::getLongName(row), "");
        EXPECT_TRUE(EnumMIDIChords::getRule(row).empty());
    }
}

TEST(ChordTableTest, EachRuleIsANewList) {
    Ints first = EnumMIDIChords::getRule(11);
    first.push_back(99);
    EXPECT_EQ(EnumMIDIChords::getRule(11), (Ints{0, 4, 7, 10}));
}

TEST(ChordTableTest, LimitToOctaveFoldsOnceAndDropsNegatives) {
    // At most one octave is subtracted: 23 becomes 11, but 24 becomes 12 and 30 becomes 18.
    // Results can thus stay above 11.
    EXPECT_EQ(EnumMIDIChords::limitToOctave({0, 11, 12, 23, 24, 30, -1}), (Ints{0, 11, 0, 11, 12, 18}));
    EXPECT_TRUE(EnumMIDIChords::limitToOctave({}).empty());
    EXPECT_TRUE(EnumMIDIChords::limitToOctave({-1, -12}).empty());
    // Order and duplicates are kept, unlike in reduceToOctave of ChordRules.
    EXPECT_EQ(EnumMIDIChords::limitToOctave({14, 2, 2}), (Ints{2, 2, 2}));
}

TEST(ChordTableTest, TheEnumerationCountsTheRuledChordTypes) {
    EXPECT_EQ(EnumMIDIChords::NUMBEROFCHORDSINKEY, 14);
    // The count is itself a case, so 14 converts although chord types number from 0 to 13.
    EXPECT_EQ(EnumMIDIChords::fromRawValue(14), EnumMIDIChords::NUMBEROFCHORDSINKEY);
    EXPECT_EQ(EnumMIDIChords::fromRawValue(15), std::nullopt);
    EXPECT_EQ(EnumMIDIChords::fromRawValue(-1), std::nullopt);
}

}  // namespace
