/*
 * Sends a MIDISequence through the file system and back, and matches what it prints on failure
 * with the expected German lines. Notes go into the platform's track, are saved to a temporary
 * folder and loaded again; a load swaps the music sequence but leaves the node tree to a separate
 * import. Failures are provoked with paths that do not exist, bytes that are no MIDI file, a null
 * music sequence or a platform call told to fail. Printed lines are taken between steps, so that
 * each check sees only the output of its own step.
 */
#include "midi/sequence/midi_sequence.h"
#include "tests/midi/sequence/sequence_test_support.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace zov {
namespace {

using namespace platform::musicsequence;
using platform::foundation::URL;
using test::concat;
using test::Lines;
using test::statusReport;

using MIDISequenceFiles = test::SequenceFixture;

// The last two rows share the fallback text: -50 is not among the statuses named above them, and
// noErr is not screened out either. A caller must therefore know that a call failed before it
// passes the status to checkStatus().
TEST_F(MIDISequenceFiles, TheStatusReportHasThreeLinesWhateverTheStatus) {
    const struct {
        OSStatus status;
        const char* meaning;
    } cases[] = {
        {kAudioToolboxErr_InvalidSequenceType, "Ungültiger Sequenztyp."},
        {kAudioToolboxErr_TrackIndexError, "Falscher Spur Index."},
        {kAudioToolboxErr_TrackNotFound, "Spur wurde nicht gefunden."},
        {kAudioToolboxErr_EndOfTrack, "Ende der Spur."},
        {kAudioToolboxErr_StartOfTrack, "Anfang der Spur."},
        {kAudioToolboxErr_IllegalTrackDestination, "Ungültiges Spurenziel."},
        {kAudioToolboxErr_NoSequence, "Keine Sequenz."},
        {kAudioToolboxErr_InvalidEventType, "Ungültiger Event Typ."},
        {kAudioToolboxErr_InvalidPlayerState, "Ungültiger Player Status."},
        {kAudioToolboxErr_CannotDoInCurrentContext, "Aktion im momentanen Kontext nicht möglich."},
        {-50, "Etwas ist fehlgeschlagen."},
        {noErr, "Etwas ist fehlgeschlagen."},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.status);
        sequence->checkStatus(one.status);
        EXPECT_LINES(statusReport(one.status, one.meaning));
    }
}

TEST_F(MIDISequenceFiles, AFileSavedReplacesTheOldOneAndLoadsBack) {
    test::TempDir folder;
    const URL url = URL::fileURL((folder / "song.mid").string());
    test::addNote(track(0), 1.0, 3, 64, 90, 0.5f);
    sequence->saveToFile(url);
    sequence->saveToFile(url);
    EXPECT_TRUE(lines.take().empty());

    const auto loaded = MIDISequence::make();
    loaded->loadFromFile(url);
    EXPECT_TRUE(lines.take().empty());
    ASSERT_EQ(loaded->getNumberOfTracks(), 1);
    const auto events = test::eventsOf(loaded->getTrack(0));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].time, 1.0);
    EXPECT_EQ(events[0].as<platform::midi::MIDINoteMessage>().channel, 3);
}

TEST_F(MIDISequenceFiles, LoadingReplacesOnlyTheMusicSequence) {
    test::TempDir folder;
    const URL url = URL::fileURL((folder / "song.mid").string());
    test::addNote(track(0), 1.0, 0, 64);
    sequence->saveToFile(url);

    const auto tree = sequence->getSequenceNode();
    const MusicSequence before = sequence->getMusicSequence();
    // These values differ from a new sequence's own (length 0.0, tempo 120.0, no assignments), so
    // a load that reset them would show.
    sequence->setSequenceLength(7.0);
    sequence->setCurrentTempo(100.0);
    sequence->setPatches({1, 2, 3});
    sequence->setChannelAssignments({std::make_shared<MIDISequence::ChannelAssignment>()});
    sequence->loadFromFile(url);
    EXPECT_NE(sequence->getMusicSequence(), before);
    EXPECT_EQ(sequence->getSequenceNode(), tree);
    EXPECT_TRUE(tree->tracks()[0]->events().empty());  // no import yet
    EXPECT_EQ(sequence->getLength(), 7.0);
    EXPECT_EQ(sequence->currentTempo(), 100.0);
    EXPECT_EQ(sequence->getPatchForChannel(2), 3);
    EXPECT_EQ(sequence->channelAssignments().size(), 1u);
    EXPECT_TRUE(lines.take().empty());
}

TEST_F(MIDISequenceFiles, AFileThatCannotBeLoadedLeavesSixteenEmptyTracks) {
    test::TempDir folder;
    sequence->loadFromFile(URL::fileURL((folder / "missing.mid").string()));
    EXPECT_LINES(concat({"MIDISequence::Fehler: -43. \nDie MIDI Datei konnte nicht geladen werden."},
                        statusReport(-43, "Etwas ist fehlgeschlagen.")));
    // The fallback fills both sides, the music sequence and the tree, although the sequence began
    // with one track.
    EXPECT_EQ(sequence->getNumberOfTracks(), 16);
    EXPECT_EQ(sequence->getSequenceNode()->numberOfTracks(), 16);
    for (std::int64_t i = 0; i < 16; ++i) {
        EXPECT_TRUE(sequence->isEmpty(sequence->getTrack(i)));
    }

    // The bytes open with a MIDI file's chunk name, but no valid header follows. The status
    // differs from that of a missing file; the wording around it is the same.
    test::writeFile(folder / "garbage.mid", "MThd but not a MIDI file");
    sequence->loadFromFile(URL::fileURL((folder / "garbage.mid").string()));
    EXPECT_LINES(concat({"MIDISequence::Fehler: " + std::to_string(kAudioFileInvalidFileError) +
                         ". \nDie MIDI Datei konnte nicht geladen werden."},
                        statusReport(kAudioFileInvalidFileError, "Etwas ist fehlgeschlagen.")));
}

TEST_F(MIDISequenceFiles, ARefusedNewSequenceEndsTheLoadWithoutAFallback) {
    const MusicSequence before = sequence->getMusicSequence();
    // With no new music sequence to load into, the call stops before the file matters: the path
    // does not exist, yet no -43 is printed and the old sequence stays.
    faults::failNextCalls(faults::Call::NewMusicSequence, -108);
    sequence->loadFromFile(URL::fileURL("/nowhere/song.mid"));
    EXPECT_EQ(sequence->getMusicSequence(), before);
    EXPECT_LINES(Lines{"MIDISequence::Fehler: -108. \nEs konnte keine Sequenz erzeugt werden."});
}

TEST_F(MIDISequenceFiles, SavingFailuresAreLoggedWithTheReport) {
    test::TempDir folder;
    sequence->saveToFile(URL::fileURL((folder / "no" / "such" / "folder.mid").string()));
    const Lines failed = lines.take();
    ASSERT_EQ(failed.size(), 4u);
    EXPECT_TRUE(failed[0].starts_with("MIDISequence::Fehler: Die MIDI Datei konnte nicht gespeichert werden. : "));
    // The test does not fix the status but reads it from the end of the first line: one ending in
    // ": -43" would ask for "Fehler: -43" as the second.
    EXPECT_EQ(failed[1], "Fehler: " + failed[0].substr(failed[0].rfind(' ') + 1));

    sequence->setMusicSequence(nullptr);
    lines.take();
    // Without a music sequence the save ends with its own line and no status report, and no file
    // is left behind.
    sequence->saveToFile(URL::fileURL((folder / "song.mid").string()));
    EXPECT_LINES(Lines{"MIDISequence::Fehler: MusicSequence konnte nicht initialisiert werden."});
    EXPECT_FALSE(std::filesystem::exists(folder / "song.mid"));
}

TEST_F(MIDISequenceFiles, DiagnosticsPrintThePlatformsDescription) {
    test::addNote(track(0), 0.0, 0, 60);
    // The description's wording belongs to the platform, so the test only asks that something is
    // printed.
    sequence->diagnostics();
    EXPECT_FALSE(lines.take().empty());
    sequence->setMusicSequence(nullptr);
    lines.take();
    sequence->diagnostics();
    EXPECT_LINES(Lines{"MIDISequence::Fehler: Die Sequenz ist undefiniert."});
}

}  // namespace
}  // namespace zov
