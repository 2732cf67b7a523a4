/*
 * Checks the lookup between key names and key numbers in both directions: a name gives its key or
 * -1, and a key is black when the name stored for it holds a sharp. Both answers come from the
 * replaceable list of values.
 */
#include "midi/names/note_names.h"

#include <gtest/gtest.h>

namespace {

using namespace zov;

TEST(NoteNamesTest, NamesAnswerTheirKey) {
    const NoteNames names;
    ASSERT_EQ(names.values.size(), 128u);
    EXPECT_EQ(names.getKeyNumber("C3"), 60);
    EXPECT_EQ(names.getKeyNumber("C#1"), 37);
    EXPECT_EQ(names.getKeyNumber("C-2"), 0);
    EXPECT_EQ(names.getKeyNumber("G8"), 127);
    // Names match exactly: case counts, and a flat is not translated into its sharp.
    EXPECT_EQ(names.getKeyNumber("c3"), -1);
    EXPECT_EQ(names.getKeyNumber("Db1"), -1);
    EXPECT_EQ(names.getKeyNumber(""), -1);
}

TEST(NoteNamesTest, BlackKeysHoldASharp) {
    const NoteNames names;
    EXPECT_FALSE(names.isBlackKey(-1));
    EXPECT_FALSE(names.isBlackKey(0));
    EXPECT_FALSE(names.isBlackKey(128));
    EXPECT_TRUE(names.isBlackKey(1));
    EXPECT_TRUE(names.isBlackKey(37));
    EXPECT_FALSE(names.isBlackKey(60));
    int black = 0;
    for (int key = 0; key < 128; ++key) {
        black += names.isBlackKey(key);
    }
    // Ten full octaves have 5 black keys each, and keys 120 to 127, C to G, add C#, D# and F#: 50
    // + 3.
    EXPECT_EQ(black, 53);
}

TEST(NoteNamesTest, ReplacedValuesAreReadWithinTheirSize) {
    NoteNames names;
    // With a name held twice, the lowest index is the answer.
    names.values = {"X", "C#", "C#"};
    EXPECT_EQ(names.getKeyNumber("C#"), 1);
    EXPECT_TRUE(names.isBlackKey(2));
    EXPECT_FALSE(names.isBlackKey(100));
    EXPECT_EQ(&noteNames(), &noteNames());
    EXPECT_EQ(noteNames().values[60], "C3");
}

}  // namespace
