// The master chord phrase re-voicing another chord phrase onto its chords.
#include "midi/phrases/midi_chord_phrase.h"

#include "tests/midi/phrases/phrase_test_support.h"

#include <gtest/gtest.h>

namespace zov {
namespace {

using test::chord;
using test::numbers;
using test::Pattern;

using Keys = std::vector<std::uint8_t>;
using Numbers = std::vector<int>;

// Their lowest notes differ on purpose: the tests expect the track to keep its own register,
// wherever the master's chord lies.
const Keys kCMajor = {60, 64, 67};
const Keys kAMinor = {57, 60, 64};
const Keys kG7 = {55, 59, 62, 65};

struct ChordTranspositionTest : test::PhraseFixture {
    std::shared_ptr<MIDIChordPhrase> track = std::make_shared<MIDIChordPhrase>();
    std::shared_ptr<MIDIChordPhrase> master = [] {
        auto made = std::make_shared<MIDIChordPhrase>();
        made->setIsMasterTrack(true);
        return made;
    }();

    // Loads both phrases and has the master re-voice the track.
    Numbers revoiced(const Pattern& trackPattern, const Pattern& masterPattern) {
        // Both phrases need their chords before the call, which changes the track in place. The
        // numbers are therefore read from the track and not from the master.
        load(*track, trackPattern);
        load(*master, masterPattern);
        master->transposeTrack(*track);
        return numbers(track->events1());
    }
};

// Voices are placed from the lowest up, each on the nearest tone at or above it that is still
// free. Under A minor, C and E stay and G at 67 rises to A at 69. In the last case 48 stays, 52
// takes 55, 55 finds that taken and goes to 60, 60 goes on to 67 and 64 to 72.
TEST_F(ChordTranspositionTest, EachVoiceMovesUpToTheNearestFreeToneOfTheMastersChord) {
    const struct {
        const char* name;
        Keys track;
        Keys master;
        Numbers numbers;
    } cases[] = {
        {"C major under A minor", kCMajor, kAMinor, {60, 64, 69}},
        {"one note under A minor: the root", {60}, kAMinor, {69}},
        {"C major under G7: no seventh for a triad", kCMajor, kG7, {62, 67, 71}},
        {"C major with doublings under a fifth", {48, 52, 55, 60, 64}, {48, 55}, {48, 55, 60, 67, 72}},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        EXPECT_EQ(revoiced(chord(0.0, 0, one.track, 1.0), chord(0.0, 0, one.master, 1.0)), one.numbers);
    }
}

TEST_F(ChordTranspositionTest, AChordFollowsTheMasterChordWhoseSpanItStartsIn) {
    const Pattern fourChords = chord(0.0, 0, kCMajor, 1.0) + chord(1.0, 0, kCMajor, 1.0) +
                               chord(2.0, 0, kCMajor, 1.0) + chord(3.5, 0, kCMajor, 0.5);
    EXPECT_EQ(revoiced(fourChords, chord(0.0, 0, kAMinor, 2.0) + chord(2.0, 0, kG7, 2.0)),
              (Numbers{60, 64, 69, 60, 64, 69, 62, 67, 71, 62, 67, 71}));
    // Positions, rhythm and register stay.
    ASSERT_EQ(track->events1().size(), 12u);
    // Each chord has three notes, so index 9 is the first note of the fourth chord.
    EXPECT_EQ(track->events1()[9]->position, 3.5);
    EXPECT_EQ(track->events1()[9]->duration, 0.5);
}

// The chord at 0.5 lies before the master's first span at 1.0, so no master chord applies and it
// stays C major. The one at 1.0 is re-voiced.
TEST_F(ChordTranspositionTest, AChordBeforeTheMastersFirstKeepsItsHarmony) {
    EXPECT_EQ(revoiced(chord(0.5, 0, kCMajor, 0.5) + chord(1.0, 0, kCMajor, 1.0), chord(1.0, 0, kAMinor, 1.0)),
              (Numbers{60, 64, 67, 60, 64, 69}));
}

TEST_F(ChordTranspositionTest, WithoutMasterChordsTheTrackOnlyRebuildsItsNotes) {
    load(*track, chord(0.0, 0, kCMajor, 1.0));
    // The copied list shares ownership of the old events and keeps them alive, so a rebuilt event
    // cannot have the same address as an old one.
    const PhraseEvents before = track->events1();
    lines.take();
    master->transposeTrack(*track);
    EXPECT_EQ(numbers(track->events1()), (Numbers{60, 64, 67}));
    EXPECT_NE(track->events1()[0], before[0]);  // rebuilt
    EXPECT_LINES({"Following events on channel 0 were (re)generated: ", "0 (60) position: 0.0, duration: 1.0",
                  "1 (64) position: 0.0, duration: 1.0", "2 (67) position: 0.0, duration: 1.0"});

    // A phrase that never loaded anything has no chords to rebuild from: the heading is printed
    // and no notes follow.
    auto never = std::make_shared<MIDIChordPhrase>();
    never->setChannel(13);
    master->transposeTrack(*never);
    EXPECT_TRUE(never->events1().empty());
    EXPECT_LINES({"Following events on channel 13 were (re)generated: "});
}

TEST_F(ChordTranspositionTest, OnlyAMasterTransposes) {
    load(*track, chord(0.0, 0, kCMajor, 1.0));
    // This phrase has chords to offer, so it is the lack of the master role that stops it. The
    // lists are compared by pointer, which shows that the track was not even rebuilt.
    auto other = std::make_shared<MIDIChordPhrase>();
    load(*other, chord(0.0, 0, kAMinor, 1.0));
    const PhraseEvents before = track->events1();
    lines.take();
    other->transposeTrack(*track);
    EXPECT_EQ(track->events1(), before);
    EXPECT_LINES({"Error: Only a master track can transpose other tracks."});
}

TEST_F(ChordTranspositionTest, ASecondTranspositionStartsFromTheFirstsVoices) {
    // A minor moves the track's C up to A; C major then moves that A up to
    // the next C, where the C it was loaded with would have stayed.
    EXPECT_EQ(revoiced(chord(0.0, 0, {60}, 1.0), chord(0.0, 0, kAMinor, 1.0)), (Numbers{69}));
    // A second master is used and the track is not loaded again in between, so it enters with 69.
    // The next C at or above that is 72.
    auto cMajor = std::make_shared<MIDIChordPhrase>();
    cMajor->setIsMasterTrack(true);
    load(*cMajor, chord(0.0, 0, kCMajor, 1.0));
    cMajor->transposeTrack(*track);
    EXPECT_EQ(numbers(track->events1()), (Numbers{72}));
}

}  // namespace
}  // namespace zov
