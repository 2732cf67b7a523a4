/*
 * Checks the twelve pitch names, a single note that can be transposed, and the note lists built
 * for all keys and for one octave. A note carries its key, its pitch within the octave, its octave
 * and its name, and the tests compare these together because a change of key has to bring the
 * other three along. Octaves are counted in two ways: a transposed note holds key / 12, while the
 * table of all keys holds key / 12 - 2, which is also the number in its names.
 */
#include "midi/names/midi_notes.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace zov;

TEST(EnumMIDINotesTest, PitchNamesUseSharps) {
    EXPECT_EQ(EnumMIDINotes::getName(0), "C");
    EXPECT_EQ(EnumMIDINotes::getName(1), "C#");
    EXPECT_EQ(EnumMIDINotes::getName(10), "A#");
    EXPECT_EQ(EnumMIDINotes::getName(11), "B");
    EXPECT_EQ(EnumMIDINotes::getName(12), "");
    EXPECT_EQ(EnumMIDINotes::getName(-1), "");
    EXPECT_EQ(EnumMIDINotes::fromRawValue(11), EnumMIDINotes::B);
    EXPECT_EQ(EnumMIDINotes::fromRawValue(12), std::nullopt);
    EXPECT_TRUE(EnumMIDINotes::isBlackKey("F#"));
    // A lone sharp sign counts as black, so the argument need not be a valid pitch name.
    EXPECT_TRUE(EnumMIDINotes::isBlackKey("#"));
    EXPECT_FALSE(EnumMIDINotes::isBlackKey("F"));
    EXPECT_FALSE(EnumMIDINotes::isBlackKey(""));
}

// Key -1 and octave -3, one below the table's lowest, mark a note without a place. The pitch is 0
// all the same, so the name already reads C and cannot be used to tell an unplaced note.
TEST(MIDINoteTest, ANewNoteIsUnplaced) {
    const MIDINote note;
    EXPECT_EQ(note.index, -1);
    EXPECT_EQ(note.octaveIndex, -3);
    EXPECT_EQ(note.noteIndex, 0);
    EXPECT_EQ(note.name, "C");
    EXPECT_FALSE(note.isSharp());
}

// The sum is brought back into 0 to 127 by whole ranges of 128. From 60 by -61 gives -1, which
// becomes 127; that is 10 * 12 + 7, so octave 10 and pitch 7, G. The start may itself be the
// unplaced -1, which even a shift of 0 turns into 127.
TEST(MIDINoteTest, TransposingWrapsOverTheEndsOfTheKeys) {
    struct Case {
        std::int64_t from, by, index, noteIndex, octaveIndex;
        const char* name;
    };
    const Case cases[] = {
        {60, 1, 61, 1, 5, "C#"},    {60, -61, 127, 7, 10, "G"}, {60, 127, 59, 11, 4, "B"},
        {-1, 0, 127, 7, 10, "G"},   {-1, -127, 0, 0, 0, "C"},   {127, 127, 126, 6, 10, "F#"},
        {0, -1, 127, 7, 10, "G"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " by " << c.by);
        MIDINote note;
        note.index = c.from;
        note.transpose(c.by);
        EXPECT_EQ(note.index, c.index);
        EXPECT_EQ(note.noteIndex, c.noteIndex);
        EXPECT_EQ(note.octaveIndex, c.octaveIndex);
        EXPECT_EQ(note.name, c.name);
    }
}

// A shift of 128 or more either way is ignored, not reduced to its remainder. The largest int64
// shows the difference: its remainder by 128 is 127, which would move key 60 to 59.
TEST(MIDINoteTest, ShiftsOfAFullRangeChangeNothing) {
    for (const std::int64_t by : {std::int64_t{128}, std::int64_t{-128}, std::numeric_limits<std::int64_t>::max(),
                                  std::numeric_limits<std::int64_t>::min()}) {
        MIDINote note;
        note.index = 60;
        note.transpose(by);
        EXPECT_EQ(note.index, 60);
        EXPECT_EQ(note.name, "C");
    }
}

// The index is a public field, so transpose can meet any value in it. At the largest int64, adding
// 5 before reducing the index would overflow. Which key results is left open; it has to lie in
// range and agree with its name.
TEST(MIDINoteTest, KeysACallerSetOutsideTheRangeStillLandOnAKey) {
    for (const std::int64_t index : {std::int64_t{-200}, std::int64_t{1000}, std::numeric_limits<std::int64_t>::min(),
                                     std::numeric_limits<std::int64_t>::max()}) {
        SCOPED_TRACE(index);
        MIDINote note;
        note.index = index;
        note.transpose(5);
        EXPECT_GE(note.index, 0);
        EXPECT_LE(note.index, 127);
        EXPECT_EQ(note.name, EnumMIDINotes::getName(note.index % 12));
    }
}

// Here the name includes the octave, unlike that of a transposed note. Key 37 is 3 * 12 + 1, so
// pitch 1 in octave 3 - 2 = 1, named C#1.
TEST(MIDINotesTest, TheTableNamesEveryKey) {
    const MIDINotes table;
    ASSERT_EQ(table.notes.size(), 128u);
    struct Case {
        std::size_t key;
        const char* name;
        std::int64_t noteIndex, octaveIndex;
    };
    const Case cases[] = {{0, "C-2", 0, -2}, {11, "B-2", 11, -2}, {12, "C-1", 0, -1},
                          {37, "C#1", 1, 1}, {60, "C3", 0, 3},    {127, "G8", 7, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const auto& note = *table.notes[c.key];
        EXPECT_EQ(note.index, static_cast<std::int64_t>(c.key));
        EXPECT_EQ(note.name, c.name);
        EXPECT_EQ(note.noteIndex, c.noteIndex);
        EXPECT_EQ(note.octaveIndex, c.octaveIndex);
    }
    EXPECT_EQ(&MIDINotes::sharedInstance(), &MIDINotes::sharedInstance());
    EXPECT_EQ(MIDINotes::sharedInstance().notes[69]->name, "A3");
}

// These notes are numbered 0 to 11 within the octave, so index equals pitch, and their octave
// stays at 2 whatever the index says. Their names have no octave number.
TEST(MIDIOctaveTest, AnOctaveHasTwelveNamedNotes) {
    const MIDIOctave octave;
    ASSERT_EQ(octave.notes.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(octave.notes[i]->index, static_cast<std::int64_t>(i));
        EXPECT_EQ(octave.notes[i]->noteIndex, static_cast<std::int64_t>(i));
        EXPECT_EQ(octave.notes[i]->octaveIndex, 2);
    }
    EXPECT_EQ(octave.notes[10]->name, "A#");
    EXPECT_TRUE(octave.notes[10]->isSharp());
}

}  // namespace
