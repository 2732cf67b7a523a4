/*
 * Checks the set of chord rules and the two jobs done with it: recognising held notes and moving
 * notes onto the tones of a chord. For recognition the notes are folded to pitch classes and
 * compared with the rules, giving a list of matches and the place of an exact one in that list. A
 * ChordRules object remembers its last octave pattern, matching index and key map, so the getters
 * report on earlier calls, and reusing one object across cases also tests that old results are
 * replaced.
 */
#include "midi/names/chord_rules.h"

#include "platform/line_sink.h"

#include <gtest/gtest.h>

namespace {

using namespace zov;
using Ints = std::vector<int>;

std::vector<std::int64_t> indices(const ChordRules::Rules& rules) {
    std::vector<std::int64_t> result;
    for (const auto& rule : rules) {
        result.push_back(rule->index);
    }
    return result;
}

// Counts per pitch class, from {pitch class, count} pairs.
Ints pattern(std::initializer_list<std::pair<int, int>> counts) {
    Ints result(12, 0);
    for (const auto& [pitch, count] : counts) {
        // Assigns rather than adds, so a pitch class listed twice would keep its last count.
        result[static_cast<std::size_t>(pitch)] = count;
    }
    return result;
}

ChordRule ruleOf(Ints tones) {
    ChordRule rule;
    rule.rule = std::move(tones);
    return rule;
}

TEST(ChordRulesTest, RulesRunThroughChordTypesAndKeys) {
    const ChordRules chords;
    // 14 chord types times 12 keys. The position is type * 12 + key, for instance 12 * 12 + 9 =
    // 153 for the minor seventh on A.
    ASSERT_EQ(chords.rules().size(), 168u);
    struct Case {
        std::size_t position;
        const char* shortName;
        const char* longName;
        Ints rule;
    };
    // Tones are pitch classes with the root first and are not sorted: A major is 9, 13 and 16,
    // which fold to {9, 1, 4}.
    const Case cases[] = {
        {0, "C8", "C key", {0}},           {1, "C#8", "C# key", {1}},
        {12, "C5", "C 5th", {0, 7}},       {24, "CM", "C Major", {0, 4, 7}},
        {33, "AM", "A Major", {9, 1, 4}},  {153, "Am7", "A Minor 7th", {9, 0, 4, 7}},
        {167, "Bo7", "B Diminished 7th", {11, 2, 5, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        const auto& rule = *chords.rules()[c.position];
        EXPECT_EQ(rule.index, static_cast<std::int64_t>(c.position));
        EXPECT_EQ(rule.shortName, c.shortName);
        EXPECT_EQ(rule.longName, c.longName);
        EXPECT_EQ(rule.inversion, 0);
        EXPECT_EQ(rule.rule, c.rule);
    }
}

TEST(ChordRulesTest, ANewInstanceHasNoResultsYet) {
    const ChordRules chords;
    EXPECT_EQ(chords.getMatchingIndex(), -1);
    EXPECT_EQ(chords.getOctavePattern(), Ints(12, 0));
    EXPECT_EQ(chords.getCurrentKeys(), Ints(128, 0));
}

TEST(ChordRulesTest, HeldNotesMatchTheRulesTheyBegin) {
    struct Case {
        Ints notes;
        std::vector<std::int64_t> matches;
        std::int64_t exact;
    };
    // A rule matches when its first tones, as many as there are distinct pitch classes, are those
    // classes in some order. {60, 67} gives {0, 7}: it fits rule 12, and also rule 91, whose tones
    // {7, 0, 2} begin with the same two. Octave doublings and inversions therefore change nothing.
    // The match is exact when the rule has no further tones.
    const Case cases[] = {
        {{60, 64, 67}, {24, 108, 132}, 0},
        {{64, 67, 72}, {24, 108, 132}, 0},
        {{48, 60, 64, 67, 72, 76}, {24, 108, 132}, 0},
        {{60, 64}, {24, 60, 96, 108, 132}, -1},
        {{60}, {0, 12, 24, 36, 48, 60, 72, 84, 96, 108, 120, 132, 144, 156}, 0},
        {{60, 67}, {12, 91}, 0},
        // Where several rules match exactly, the last one wins.
        {{60, 64, 68}, {60, 64, 68}, 2},
        {{60, 63, 66, 69}, {156, 159, 162, 165}, 3},
        {{57, 60, 64, 67}, {108, 153}, 1},
        {{60, 62, 67}, {72, 91}, 1},
        {{60, 63, 67, 70}, {111, 144}, 1},
        // No rule for major 7th or 9th chords.
        {{60, 64, 67, 71}, {}, -1},
        {{60, 64, 67, 70, 74}, {}, -1},
        {{}, {}, -1},
    };
    ChordRules chords;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.notes));
        const auto matches = chords.findMatches(c.notes);
        EXPECT_EQ(indices(matches), c.matches);
        // This is a position in the list of matches, not a rule's index: for {60, 64, 68} it is 2,
        // which means rule 68. The object is reused, so {60, 64} also shows that an earlier hit
        // does not linger.
        EXPECT_EQ(chords.getMatchingIndex(), c.exact);
        const auto exact = chords.getExactMatch(matches);
        if (c.exact >= 0) {
            EXPECT_EQ(exact, matches[static_cast<std::size_t>(c.exact)]);
        } else {
            EXPECT_EQ(exact, nullptr);
        }
    }
}

TEST(ChordRulesTest, MatchesAreTheHeldRulesThemselves) {
    ChordRules chords;
    const auto matches = chords.findMatches({60, 64, 67});
    // The matches point to the rules held by the object; they are not copies.
    EXPECT_EQ(matches[0], chords.rules()[24]);
    EXPECT_EQ(chords.getExactMatch({}), nullptr);
}

TEST(ChordRulesTest, TheOctavePatternCountsTheNotesOfTheLastMatch) {
    ChordRules chords;
    chords.findMatches({60, 64, 67});
    EXPECT_EQ(chords.getOctavePattern(), pattern({{0, 1}, {4, 1}, {7, 1}}));
    chords.findMatches({48, 60, 64, 67, 72, 76});
    EXPECT_EQ(chords.getOctavePattern(), pattern({{0, 3}, {4, 2}, {7, 1}}));
    // An empty list leaves the counts.
    chords.findMatches({});
    EXPECT_EQ(chords.getOctavePattern(), pattern({{0, 3}, {4, 2}, {7, 1}}));
}

TEST(ChordRulesTest, ReduceToOctaveFoldsByStepsOf127) {
    ChordRules chords;
    // Values outside 0 to 127 move by 127 until they fit, then fold to 12: 128 and 255 both become
    // 1, -1 becomes 126 and so 6, while 127 stays and gives 7. The result is sorted without
    // duplicates, and the pattern still counts the 1 twice.
    EXPECT_EQ(chords.reduceToOctave({128, 255, -1, -127, 127}), (Ints{0, 1, 6, 7}));
    EXPECT_EQ(chords.getOctavePattern(), pattern({{0, 1}, {1, 2}, {6, 1}, {7, 1}}));
    // Far-off values fold without running through every step.
    EXPECT_EQ(chords.reduceToOctave({2147483647, -2147483647 - 1}), (Ints{7, 11}));

    platform::LineCapture printed;
    EXPECT_TRUE(chords.reduceToOctave({}).empty());
    EXPECT_EQ(printed.lines(), std::vector<std::string>{"Warning: The notes array is empty."});
    // The empty call left the pattern of the previous one: 2147483647 folds to 7, and the lowest
    // int to 119, which is pitch class 11.
    EXPECT_EQ(chords.getOctavePattern(), pattern({{7, 1}, {11, 1}}));
}

// Each note goes to the nearest free chord tone at or above it, and a tone once taken is not given
// out again. Only as many of the rule's tones are used as there are notes.
TEST(ChordRulesTest, TransposeRevoicesNotesOntoChordTones) {
    struct Case {
        Ints rule, notes, result;
    };
    // In the first row 62 rises to 64, 65 to 67 and 69 to 72. With {60, 60} the second note finds
    // 60 taken and moves on to 64. From {120, 121, 122, 123} the last note finds nothing left up
    // to key 127 and is dropped, so the result can be shorter than the input. In the last row 12
    // and -1 add no tones besides C, which leaves only octaves of 60.
    const Case cases[] = {
        {{0, 4, 7}, {62, 65, 69}, {64, 67, 72}},
        {{0, 4, 7}, {60, 60}, {60, 64}},
        // With two notes only the root and the third are chord tones.
        {{0, 4, 7}, {48, 55}, {48, 60}},
        {{0, 4, 7}, {60, 64, 67, 71}, {60, 64, 67, 72}},
        {{0, 4, 7}, {120, 121, 122, 123}, {120, 124, 127}},
        {{0, 4, 7}, {}, {}},
        {{0, 4, 7, 10}, {50, 52, 55, 57}, {52, 55, 58, 60}},
        // Outside the keys: a low note searches from 0, a high one yields
        // nothing; an empty rule gives nothing.
        {{0, 4, 7}, {-5, 200}, {0}},
        {{}, {60, 64}, {}},
        {{0, 12, -1}, {60, 61, 62}, {60, 72, 84}},
    };
    ChordRules chords;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.rule) + " " + testing::PrintToString(c.notes));
        EXPECT_EQ(chords.transpose(ruleOf(c.rule), c.notes), c.result);
    }
}

TEST(ChordRulesTest, CurrentKeysTellChordTonesFromTakenOnes) {
    ChordRules chords;
    chords.transpose(ruleOf({0, 4, 7}), {62, 65, 69});
    const Ints keys = chords.getCurrentKeys();
    for (int key = 0; key < 128; ++key) {
        // The map holds 2 for a key given to a note, 1 for a chord tone still free and 0 for other
        // keys.
        const bool taken = key == 64 || key == 67 || key == 72;
        const bool tone = key % 12 == 0 || key % 12 == 4 || key % 12 == 7;
        EXPECT_EQ(keys[static_cast<std::size_t>(key)], taken ? 2 : tone ? 1 : 0) << key;
    }
    // An empty rule clears the whole map, whereas findMatches with an empty list leaves its counts
    // alone.
    chords.transpose(ruleOf({}), {60});
    EXPECT_EQ(chords.getCurrentKeys(), Ints(128, 0));
}

TEST(ChordRulesTest, DumpoutListsEveryRule) {
    platform::LineCapture printed;
    ChordRules().dumpout();
    const auto lines = printed.lines();
    // One heading and 168 rules, so rule n is on line n + 1.
    ASSERT_EQ(lines.size(), 169u);
    EXPECT_EQ(lines[0], "The count of chord rules is: 168");
    EXPECT_EQ(lines[1], "0: C8, C key");
    EXPECT_EQ(lines[154], "153: Am7, A Minor 7th");
    EXPECT_EQ(lines[168], "167: Bo7, B Diminished 7th");
}

TEST(ChordRulesTest, MakeRulesAppends) {
    ChordRules chords;
    // The constructor has already filled the list, so this doubles it. The new entries count from
    // 0 again, and from here on a rule's index no longer equals its position.
    chords.makeRules();
    ASSERT_EQ(chords.rules().size(), 336u);
    EXPECT_EQ(chords.rules()[168]->index, 0);
    EXPECT_EQ(chords.rules()[168]->shortName, "C8");
}

}  // namespace
