// A whole music sequence imported into the node tree.
#include "midi/sequence/midi_sequence.h"
#include "tests/midi/sequence/sequence_test_support.h"

#include <gtest/gtest.h>
#include <thread>

namespace zov {
namespace {

using namespace platform::musicsequence;
using test::concat;
using test::Lines;
using test::statusReport;

// These tests fill a music sequence of two tracks, import it whole and compare the node tree, the
// callbacks caught by the recorder, the channel assignments and the printed lines. An import
// replaces the nodes of the one before, walks the tempo track and then the tracks by index, and
// reports each node to the delegate on the way. The recorder is not emptied by an import, so a
// test that imports more than once has to clear it before it counts again.
struct ImportDriver : test::SequenceFixture {
    ImportDriver() {
        sequence->create(2);
        sequence->setDelegate(recorder);
    }

    // Copies index and channel out of the assignment objects, so that two lists are compared by
    // value and not by the pointers they hold.
    std::vector<std::pair<std::int64_t, int>> assignments() const {
        std::vector<std::pair<std::int64_t, int>> result;
        for (const auto& one : sequence->channelAssignments()) {
            result.emplace_back(one->index, one->channel);
        }
        return result;
    }
};

TEST_F(ImportDriver, WalksTheTempoTrackFirstThenEveryTrackInOrder) {
    ASSERT_EQ(MusicTrackNewExtendedTempoEvent(tempoTrack(), 0.0, 100.0), noErr);
    test::addNote(track(0), 2.0, 0, 60);
    test::addNote(track(1), 6.5, 9, 36);
    sequence->musicSequenceToSequenceNode();
    EXPECT_EQ(recorder->names(), (std::vector<std::string>{"foundTempoEvent", "foundNoteEvent", "foundNoteEvent"}));
    EXPECT_EQ(recorder->found[1].node->channel(), 0);
    EXPECT_EQ(recorder->found[2].node->channel(), 9);
    // The first number is the index of the walked track, the second the channel of the event met
    // on it: track 1 holds a note of channel 9.
    EXPECT_EQ(assignments(), (std::vector<std::pair<std::int64_t, int>>{{0, 0}, {1, 9}}));
    EXPECT_EQ(sequence->getLength(), 6.5);  // the latest start, not the end of that note
    // The note on channel 9 lands on the last of the two track nodes.
    EXPECT_LINES({"Warnung: Der Spur Index wurde auf das Maximum (2) gesetzt. "});
}

TEST_F(ImportDriver, ImportingAgainGivesTheSameNodesOnceWithNewIdentifiers) {
    test::addNote(track(0), 0.0, 0, 60);
    // The status byte 0xC1 is a program change on channel 1, so program 5 becomes the patch asked
    // for at the end.
    test::addChannelMessage(track(1), 1.0, 0xC1, 5);
    sequence->musicSequenceToSequenceNode();
    // Only the number is kept, because the second import puts new nodes in place of these.
    const std::int64_t firstUid = nodesOf(0).at(0)->uid();
    const auto firstAssignments = assignments();
    sequence->musicSequenceToSequenceNode();
    // Two nodes here would mean that the second import added to the tree without emptying it
    // first.
    ASSERT_EQ(nodesOf(0).size(), 1u);
    ASSERT_EQ(nodesOf(1).size(), 1u);
    EXPECT_GT(nodesOf(0)[0]->uid(), firstUid);
    EXPECT_EQ(assignments(), firstAssignments);
    EXPECT_EQ(sequence->getPatchForChannel(1), 5);
}

TEST_F(ImportDriver, TracksBeyondTheMaximumAreWarnedAboutAndImported) {
    // Replaces the two tracks of the fixture. Tracks 16 to 19 carry channels 0 to 3 again, so
    // there are twenty tracks but no channel beyond 15.
    sequence->create(20);
    for (std::uint32_t i = 0; i < 20; ++i) {
        test::addNote(track(i), i, static_cast<std::uint8_t>(i % 16), 60);
    }
    lines.take();
    sequence->musicSequenceToSequenceNode();
    // Four equal lines, one for each track beyond the sixteenth. They do not hold up the walk: all
    // twenty notes are reported, while the channel assignments stop at sixteen.
    EXPECT_LINES(Lines(4,
                       "MIDISequence::Warnung: Die Anzahl der Spuren (20) in der Sequenz ist größer als das "
                       "Maximum: 16."));
    EXPECT_EQ(recorder->found.size(), 20u);
    EXPECT_EQ(sequence->channelAssignments().size(), 16u);
}

TEST_F(ImportDriver, ATempoTrackAloneGivesItsNodesAndNoAssignment) {
    sequence->create(1);
    // Takes away the one track that create gave, so that nothing but the tempo track is left to
    // walk.
    sequence->deleteTrack(track(0));
    ASSERT_EQ(MusicTrackNewExtendedTempoEvent(tempoTrack(), 0.0, 140.0), noErr);
    test::addMeta(tempoTrack(), 0.0, META_TIMESIGNATURE, {3, 2, 24, 8});
    // Patches from before the import must not survive it. No track sets new ones here, so they
    // have to be back at their default values.
    sequence->setPatches({1, 1, 1});
    sequence->musicSequenceToSequenceNode();
    EXPECT_TRUE(sequence->channelAssignments().empty());
    EXPECT_EQ(sequence->patches(), MIDISequence::Patches{});
    // The tree's tempo track holds just the tempo event. The time signature is reported as well,
    // but its node is kept elsewhere in the tree.
    EXPECT_EQ(sequence->getSequenceNode()->tempoTrack()->events().size(), 1u);
    EXPECT_EQ(recorder->names(), (std::vector<std::string>{"foundTempoEvent", "foundMetaTimeSignatureEvent"}));
}

TEST_F(ImportDriver, WithoutAMusicSequenceNothingChanges) {
    test::addNote(track(0), 3.0, 0, 60);
    // The first import gives the tree, the length and the assignments something to lose. The
    // second one has to notice the missing sequence before it clears any of them.
    sequence->musicSequenceToSequenceNode();
    sequence->setMusicSequence(nullptr);
    lines.take();
    sequence->musicSequenceToSequenceNode();
    EXPECT_LINES({"MIDISequence::Fehler: Die Sequenz ist undefiniert."});
    EXPECT_EQ(nodesOf(0).size(), 1u);
    EXPECT_EQ(sequence->getLength(), 3.0);
    // Track 1 is empty and still has its assignment, so there are two although only one note was
    // imported.
    EXPECT_EQ(sequence->channelAssignments().size(), 2u);
}

TEST_F(ImportDriver, PlatformFailuresAreLoggedAndTheRestIsStillWalked) {
    test::addNote(track(0), 0.0, 0, 60);
    test::addNote(track(1), 0.0, 1, 61);

    // Without the tempo track the import goes on to the ordinary tracks, hence the two notes. The
    // failure prints the driver's own line first and the report on the status code after it.
    faults::failNextCalls(faults::Call::MusicSequenceGetTempoTrack, -10858);
    sequence->musicSequenceToSequenceNode();
    EXPECT_EQ(recorder->found.size(), 2u);
    EXPECT_LINES(concat({"MIDISequence::Fehler: -10858. \nDie Tempo Spur konnte nicht ermittelt werden."},
                        statusReport(-10858, "Spur wurde nicht gefunden.")));

    recorder->found.clear();
    // Without a count there is no track to visit, so this failure ends the import with nothing
    // found, unlike the one before.
    faults::failNextCalls(faults::Call::MusicSequenceGetTrackCount, -50);
    sequence->musicSequenceToSequenceNode();
    EXPECT_TRUE(recorder->found.empty());
    EXPECT_LINES(concat({"MIDISequence::Fehler: -50. \nDie Anzahl der Spuren konnte nicht ermittelt werden."},
                        statusReport(-50, "Etwas ist fehlgeschlagen.")));

    // No track can be had: the loop stops at the first.
    faults::failNextCalls(faults::Call::MusicSequenceGetIndTrack, -10859, 1);
    sequence->musicSequenceToSequenceNode();
    // An import that fails here leaves the tree empty and not with the nodes of an earlier run.
    EXPECT_TRUE(nodesOf(0).empty());
    EXPECT_TRUE(nodesOf(1).empty());
    EXPECT_LINES(concat({"MIDISequence::Fehler: -10859. \nFür den Index konnte keine Spur ermittelt werden."},
                        statusReport(-10859, "Falscher Spur Index.")));
}

TEST_F(ImportDriver, CallbacksComeOnTheImportingThreadBeforeTheImportReturns) {
    test::addNote(track(0), 0.0, 0, 60);
    test::addChannelMessage(track(0), 1.0, 0xB0, 7, 100);
    test::addMeta(track(0), 2.0, META_EOT, {});
    std::thread importer([&] { sequence->musicSequenceToSequenceNode(); });
    // The recorder is read only after the join. Callbacks passed on to another thread could still
    // be missing then, so the full list of names shows that they ran inside the import.
    importer.join();
    EXPECT_EQ(recorder->names(),
              (std::vector<std::string>{"foundNoteEvent", "foundControllerEvent", "foundMetaEndOfTrackEvent"}));
    for (const auto& one : recorder->found) {
        EXPECT_FALSE(one.onMainThread);
    }
}

}  // namespace
}  // namespace zov
