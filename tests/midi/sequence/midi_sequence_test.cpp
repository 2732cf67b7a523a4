/*
 * Checks what a new MIDISequence holds, what create() replaces or keeps, and how far it gets when
 * the platform refuses a call. A sequence has two sides, the platform's music sequence and its own
 * node tree. create() puts the new music sequence in place, then adds its tracks, and replaces the
 * tree last, so a failure on the way leaves the later parts as they were and the two sides can
 * differ. Channel assignments and patches are read after an import with
 * musicSequenceToSequenceNode().
 */
#include "midi/sequence/midi_sequence.h"

#include "tests/midi/sequence/sequence_test_support.h"

#include <gtest/gtest.h>

namespace zov {
namespace {

using namespace platform::musicsequence;
using test::concat;
using test::Lines;
using test::statusReport;

using MIDISequenceObject = test::SequenceFixture;

// Asks the platform and not the MIDISequence, so that a test can see the music sequence and the
// node tree disagree.
std::uint32_t trackCount(const MusicSequence& sequence) {
    std::uint32_t count = 0;
    EXPECT_EQ(MusicSequenceGetTrackCount(sequence, &count), noErr);
    return count;
}

TEST_F(MIDISequenceObject, ANewSequenceHasOneTrackAndItsDefaults) {
    EXPECT_EQ(sequence->midiResolution(), 480);
    EXPECT_EQ(sequence->maxTracks(), 16);
    EXPECT_EQ(sequence->loadFlag(), kMusicSequenceLoadSMF_ChannelsToTracks);
    EXPECT_EQ(sequence->currentTempo(), 120.0);
    EXPECT_EQ(sequence->sequenceLength(), 0.0);
    EXPECT_EQ(sequence->delegate(), nullptr);
    EXPECT_EQ(sequence->patches(), MIDISequence::Patches{});
    EXPECT_TRUE(sequence->channelAssignments().empty());
    ASSERT_NE(sequence->getMusicSequence(), nullptr);
    EXPECT_EQ(trackCount(sequence->getMusicSequence()), 1u);
    ASSERT_NE(sequence->getSequenceNode(), nullptr);
    EXPECT_EQ(sequence->getSequenceNode()->numberOfTracks(), 1);
    EXPECT_NE(sequence->getSequenceNode()->tempoTrack(), nullptr);
    EXPECT_TRUE(lines.take().empty());
}

// A subclass's create() runs while the base is being made, with the
// subclass's own members already set; the subclass then goes on.
class SixteenTrackSequence : public MIDISequence {
public:
    using MIDISequence::MIDISequence;

    std::vector<std::uint16_t> created;
    int marker = 7;  // set before create() first runs
    std::vector<int> markersSeen;

    void create(std::uint16_t numberOfTracks) override {
        created.push_back(numberOfTracks);
        markersSeen.push_back(marker);
        MIDISequence::create(numberOfTracks);
    }

protected:
    // The base's initialise() calls create(1) by virtual dispatch. That reaches the override
    // above, with marker already 7, because the object is fully built by then; a virtual call from
    // the base's constructor would not get there. The test below therefore sees 1 from the base
    // and then 16 from here.
    void initialise() override {
        MIDISequence::initialise();
        setMaxTracks(16);
        create(16);
    }
};

TEST(MIDISequenceSubclass, ItsCreateRunsFromTheBaseBeforeItGoesOn) {
    const auto sequence = MIDISequence::make<SixteenTrackSequence>();
    EXPECT_EQ(sequence->created, (std::vector<std::uint16_t>{1, 16}));
    EXPECT_EQ(sequence->markersSeen, (std::vector<int>{7, 7}));
    EXPECT_EQ(trackCount(sequence->getMusicSequence()), 16u);
    EXPECT_EQ(sequence->getSequenceNode()->numberOfTracks(), 16);
}

TEST_F(MIDISequenceObject, CreateReplacesTheMusicSequenceAndTheNodeTree) {
    const MusicSequence first = sequence->getMusicSequence();
    const auto firstTree = sequence->getSequenceNode();
    sequence->setSequenceLength(3.0);
    sequence->setCurrentTempo(90.0);
    sequence->create(4);
    EXPECT_NE(sequence->getMusicSequence(), first);
    EXPECT_EQ(trackCount(sequence->getMusicSequence()), 4u);
    EXPECT_NE(sequence->getSequenceNode(), firstTree);
    EXPECT_EQ(sequence->getSequenceNode()->numberOfTracks(), 4);
    // The old music sequence is left alone, for whoever else holds it.
    EXPECT_EQ(trackCount(first), 1u);
    // Length and tempo outlive create(); a caller who wants a song with the defaults has to reset
    // them.
    EXPECT_EQ(sequence->sequenceLength(), 3.0);
    EXPECT_EQ(sequence->currentTempo(), 90.0);
}

TEST_F(MIDISequenceObject, CreateWithoutTracksChangesNothingAndSaysSo) {
    const MusicSequence before = sequence->getMusicSequence();
    const auto tree = sequence->getSequenceNode();
    sequence->create(0);
    EXPECT_EQ(sequence->getMusicSequence(), before);
    EXPECT_EQ(sequence->getSequenceNode(), tree);
    EXPECT_EQ(lines.take(),
              Lines{"MIDISequence::Fehler: Eine Sequenz braucht mindestens eine Spur; es wurde nichts geändert."});
}

TEST_F(MIDISequenceObject, ARefusedSequenceLeavesEverythingAsItWas) {
    const MusicSequence before = sequence->getMusicSequence();
    const auto tree = sequence->getSequenceNode();
    // The refusal comes before anything is replaced, and it prints a single line without the
    // status report that a refused track adds.
    faults::failNextCalls(faults::Call::NewMusicSequence, -108);
    sequence->create(4);
    EXPECT_EQ(sequence->getMusicSequence(), before);
    EXPECT_EQ(sequence->getSequenceNode(), tree);
    EXPECT_LINES(Lines{"MIDISequence::Fehler: -108. \nEs konnte keine Sequenz erzeugt werden."});
}

TEST_F(MIDISequenceObject, ARefusedTrackKeepsTheTracksMadeButNotANewTree) {
    const auto tree = sequence->getSequenceNode();
    faults::failNextCalls(faults::Call::MusicSequenceNewTrack, kAudioToolboxErr_TrackNotFound, 1);
    sequence->create(3);
    // The first track was refused: the new music sequence has none, and the
    // tree stays the old one.
    EXPECT_EQ(trackCount(sequence->getMusicSequence()), 0u);
    EXPECT_EQ(sequence->getSequenceNode(), tree);
    EXPECT_LINES(concat({"MIDISequence::Fehler: Die Spuren für die Aufnahme konnten nicht erzeugt werden. : -10858"},
                        statusReport(-10858, "Spur wurde nicht gefunden.")));
}

TEST_F(MIDISequenceObject, MoreTracksThanATreeHoldsGoToTheMusicSequenceOnly) {
    // 1001 is one more than a tree takes. The music sequence has its tracks by then and keeps them
    // all, while the tree stays the old one with its single track.
    sequence->create(1001);
    EXPECT_EQ(trackCount(sequence->getMusicSequence()), 1001u);
    EXPECT_EQ(sequence->getSequenceNode()->numberOfTracks(), 1);
    EXPECT_LINES(Lines{"Fehler: Die Anzahl der Spuren ist auf 1000 begrenzt"});
}

TEST_F(MIDISequenceObject, ChannelAssignmentsAndPatchesAnswerZeroOutsideTheirLists) {
    // No import has run, so the list is empty and even index 0 is outside it. As 0 is also a valid
    // channel, the answer alone does not tell the two cases apart.
    EXPECT_EQ(sequence->getChannelAssignment(0), 0);
    sequence->create(3);
    test::addNote(track(0), 0.0, 4, 60);
    test::addNote(track(1), 0.0, 5, 60);
    test::addNote(track(2), 0.0, 6, 60);
    // 0xCF is a program change (C) on channel 15 (F), here to program 33. At 1.0 it follows the
    // note on channel 6, so track 2 is assigned 15 and not 6.
    test::addChannelMessage(track(2), 1.0, 0xCF, 33);
    sequence->musicSequenceToSequenceNode();
    EXPECT_EQ(sequence->getChannelAssignment(0), 4);
    EXPECT_EQ(sequence->getChannelAssignment(2), 15);  // the program change came last
    EXPECT_EQ(sequence->getChannelAssignment(3), 0);
    EXPECT_EQ(sequence->getPatchForChannel(15), 33);
    // Patches are looked up by channel, 0 to 15, so 16 is the first index outside the list.
    EXPECT_EQ(sequence->getPatchForChannel(16), 0);
    EXPECT_EQ(sequence->getPatchForChannel(255), 0);
}

TEST_F(MIDISequenceObject, TheSongLengthOnlyGrows) {
    sequence->ensureSongLength(4.0);
    // 2.0 is below the 4.0 already reached, so it changes nothing.
    sequence->ensureSongLength(2.0);
    EXPECT_EQ(sequence->getLength(), 4.0);
    sequence->ensureSongLength(8.5);
    EXPECT_EQ(sequence->getLength(), 8.5);
}

}  // namespace
}  // namespace zov
