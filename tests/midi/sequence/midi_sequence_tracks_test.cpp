/*
 * Exercises the track side of a MIDISequence against the platform music sequence it wraps:
 * finding, making, deleting and clearing tracks, and reading and writing their properties. The
 * fixture supplies the sequence, and `lines` collects what it prints; checking or taking the lines
 * also drains them, so each check sees only what was printed since the last one. Failures are
 * provoked by arming a fault for a named platform call right before the sequence method that makes
 * it. The tests then pin down both the fallback value returned and the exact German log text, so
 * rewording a message breaks them.
 */
#include "midi/sequence/midi_sequence.h"
#include "tests/midi/sequence/sequence_test_support.h"

#include <functional>
#include <gtest/gtest.h>

namespace zov {
namespace {

using namespace platform::musicsequence;
using test::concat;
using test::Lines;
using test::statusReport;

using MIDISequenceTracks = test::SequenceFixture;

// Counts the events in the platform's track, not the nodes in the tree, so it shows what really
// happened to the music data.
std::size_t eventCount(const MusicTrack& track) {
    return test::eventsOf(track).size();
}

TEST_F(MIDISequenceTracks, TracksAreFoundByIndexAndAnIndexOutOfRangeFindsNone) {
    EXPECT_EQ(sequence->getNumberOfTracks(), 1);
    EXPECT_NE(sequence->getTrack(0), nullptr);
    EXPECT_TRUE(lines.take().empty());
    // The three indexes are one past the end, a negative one, and 2^40. The low 32 bits of 2^40
    // are all zero, so a lookup that narrowed the index before checking its range would wrongly
    // find track 0.
    for (const std::int64_t index : {std::int64_t{1}, std::int64_t{-1}, std::int64_t{1} << 40}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(sequence->getTrack(index), nullptr);
        EXPECT_LINES(concat({"MIDISequence::Fehler: -10859. \nFür den Index konnte keine Spur gefunden "
                             "werden."},
                            statusReport(-10859, "Falscher Spur Index.")));
    }
}

TEST_F(MIDISequenceTracks, TracksAreMadeCountedIndexedAndDeleted) {
    const MusicTrack made = sequence->createTrack();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(sequence->getNumberOfTracks(), 2);
    EXPECT_EQ(sequence->getTrackIndex(made), 1u);
    // Deleting the first track moves the later ones down: `made` had index 1 and is found at index
    // 0 afterwards, so an index kept across a deletion goes stale.
    sequence->deleteTrack(track(0));
    EXPECT_EQ(sequence->getNumberOfTracks(), 1);
    EXPECT_EQ(sequence->getTrackIndex(made), 0u);
    EXPECT_EQ(sequence->getSequenceNode()->numberOfTracks(), 1);  // the tree is not touched
    EXPECT_TRUE(lines.take().empty());
}

// Which failures add the status report, and each one's own line.
TEST_F(MIDISequenceTracks, FailuresAreLoggedWithTheirOwnLines) {
    // The handle is kept after its track is deleted, which gives the next calls a track the
    // sequence no longer knows. Taking the lines drops whatever the setup printed.
    const MusicTrack gone = sequence->createTrack();
    sequence->deleteTrack(gone);
    lines.take();

    // The fallback is 0, which is also the index of a real first track; only the printed line
    // tells the two apart.
    EXPECT_EQ(sequence->getTrackIndex(gone), 0u);
    EXPECT_LINES(Lines{"MIDISequence::Fehler: Der Spur Index konnte nicht ermittelt werden."});

    // Deleting the same track a second time is logged with the platform's status and is followed
    // by the report for that status, unlike the failed index lookup above.
    sequence->deleteTrack(gone);
    EXPECT_LINES(concat({"MIDISequence::Fehler: Die Spur konnte nicht gelöscht werden. : -10858"},
                        statusReport(-10858, "Spur wurde nicht gefunden.")));

    faults::failNextCalls(faults::Call::MusicSequenceNewTrack, kAudioToolboxErr_CannotDoInCurrentContext);
    EXPECT_EQ(sequence->createTrack(), nullptr);
    EXPECT_LINES(concat({"MIDISequence::Fehler: Die Spur konnte nicht erzeugt werden. : -10863"},
                        statusReport(-10863, "Aktion im momentanen Kontext nicht möglich.")));

    faults::failNextCalls(faults::Call::MusicSequenceGetTrackCount, -50);
    // A count that cannot be read comes back as 0, whereas a sequence without any music sequence
    // answers -1.
    EXPECT_EQ(sequence->getNumberOfTracks(), 0);
    EXPECT_LINES(concat({"MIDISequence::Fehler: -50. \nDie Anzahl der Spuren konnte nicht ermittelt werden."},
                        statusReport(-50, "Etwas ist fehlgeschlagen.")));
}

TEST_F(MIDISequenceTracks, WithoutAMusicSequenceTheSequenceIsUndefined) {
    // Passing null is accepted and only warned about; it is the later calls that log errors.
    sequence->setMusicSequence(nullptr);
    EXPECT_LINES(Lines{"MIDISequence::Warnung: Die Sequenz wurde auf NULL gesetzt."});
    EXPECT_EQ(sequence->getNumberOfTracks(), -1);
    EXPECT_EQ(sequence->getTrack(0), nullptr);
    EXPECT_EQ(sequence->createTrack(), nullptr);
    // The three calls above print one identical line each, and they are checked together.
    EXPECT_LINES(Lines(3, "MIDISequence::Fehler: Die Sequenz ist undefiniert."));
    sequence->clear();  // nothing to clear
    EXPECT_LINES(Lines{"MIDISequence::Fehler: Die Sequenz ist undefiniert."});
}

TEST_F(MIDISequenceTracks, AnotherMusicSequenceIsTakenInAsItIs) {
    const auto other = test::newSequence(3);
    // The tree is held from before the exchange so that its identity can be compared afterwards.
    // Only the platform sequence is swapped: it now has 3 tracks while the same tree still has 1,
    // because taking in a sequence does not import it into the nodes.
    const auto tree = sequence->getSequenceNode();
    sequence->setMusicSequence(other.sequence);
    EXPECT_EQ(sequence->getMusicSequence(), other.sequence);
    EXPECT_EQ(sequence->getNumberOfTracks(), 3);
    EXPECT_EQ(sequence->getSequenceNode(), tree);
    EXPECT_EQ(tree->numberOfTracks(), 1);
    EXPECT_TRUE(lines.take().empty());
}

TEST_F(MIDISequenceTracks, ClearEmptiesEveryTrackAndTheSongLength) {
    // The three tracks cover different contents: a note with a later controller, a single event at
    // time 0.0, and a meta event under an explicit track length. Clearing must empty them all
    // without a warning, and must keep both the tracks and the tree object.
    sequence->create(3);
    test::addNote(track(0), 0.0, 0, 60);
    test::addChannelMessage(track(0), 2.0, 0xB0, 7, 90);  // the last event lasts no time
    test::addChannelMessage(track(1), 0.0, 0xC1, 5);      // every event at 0.0: length 0.0
    test::addMeta(track(2), 3.0, META_TEXT, {'a'});
    sequence->setTrackLength(track(2), 3.0);
    sequence->setSequenceLength(3.0);
    const auto tree = sequence->getSequenceNode();
    sequence->clear();
    for (std::uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(eventCount(track(i)), 0u);
    }
    EXPECT_EQ(sequence->getNumberOfTracks(), 3);
    EXPECT_EQ(sequence->getSequenceNode(), tree);
    EXPECT_EQ(sequence->getLength(), 0.0);
    EXPECT_TRUE(lines.take().empty());
}

TEST_F(MIDISequenceTracks, ClearingATrackWithoutEventsSaysSoOnlyWhenItHasALength) {
    // A track with neither events nor length is passed over in silence. Once it has a length of
    // 8.0, the same call warns that it is empty.
    sequence->clear(track(0));
    EXPECT_TRUE(lines.take().empty());
    sequence->setTrackLength(track(0), 8.0);
    sequence->clear(track(0));
    EXPECT_LINES(Lines{"MIDISequence::Warnung: Die Spur ist leer."});
    EXPECT_EQ(sequence->getTrackLength(track(0)), 8.0);  // the track keeps its properties
}

TEST_F(MIDISequenceTracks, ARefusedClearIsLoggedWithoutAReport) {
    test::addNote(track(0), 1.0, 0, 60);
    // The refused platform call leaves the note in place, and the sequence prints just its own
    // warning, with no status report after it.
    faults::failNextCalls(faults::Call::MusicTrackClear, -50);
    sequence->clear(track(0));
    EXPECT_EQ(eventCount(track(0)), 1u);
    EXPECT_EQ(lines.take(),
              Lines{"MIDISequence::Warnung: Die Spur konnte nicht geleert werden oder hatte keine Events."});
}

TEST_F(MIDISequenceTracks, DestroyingASequenceEmptiesTheMusicSequenceOthersStillHold) {
    test::addNote(track(0), 0.0, 0, 60);
    test::addNote(track(0), 4.0, 0, 62);
    // Both handles are fetched while the sequence still exists, since `sequence` is null after the
    // reset and the checks must go straight to the platform. The track survives but its events do
    // not: holding the music sequence is not enough to keep its events once the MIDISequence is
    // destroyed.
    const MusicSequence shared = sequence->getMusicSequence();
    const MusicTrack first = track(0);
    sequence.reset();
    std::uint32_t count = 0;
    EXPECT_EQ(MusicSequenceGetTrackCount(shared, &count), noErr);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(eventCount(first), 0u);
}

TEST_F(MIDISequenceTracks, IsEmptyAsksTheTrackAndChangesNothing) {
    EXPECT_TRUE(sequence->isEmpty(track(0)));
    // A meta event alone makes a track count as filled; it does not take a note.
    test::addMeta(track(0), 0.0, META_MARKER, {'x'});
    EXPECT_FALSE(sequence->isEmpty(track(0)));
    EXPECT_EQ(eventCount(track(0)), 1u);
    EXPECT_TRUE(lines.take().empty());
    // An undefined track and a failed query both answer true, so callers cannot read true as proof
    // that a track holds nothing.
    EXPECT_TRUE(sequence->isEmpty(nullptr));
    EXPECT_LINES(Lines{"MIDISequence::Fehler: Die Spur ist undefiniert."});
    faults::failNextCalls(faults::Call::NewMusicEventIterator, -50);
    EXPECT_TRUE(sequence->isEmpty(track(0)));
    // The first fault strikes before an iterator exists, this one after it was made. The live
    // count of 0 at the end shows that the iterator is released on the error path too.
    faults::failNextCalls(faults::Call::MusicEventIteratorHasCurrentEvent, -50);
    EXPECT_TRUE(sequence->isEmpty(track(0)));
    EXPECT_LINES((Lines{"MIDISequence::Fehler: -50. \nEs konnte kein Iterator erzeugt werden.",
                        "MIDISequence::Fehler: -50. \nEs konnte nicht festgestellt werden, ob sich Daten "
                        "in der Spur befinden."}));
    EXPECT_EQ(faults::liveIteratorCount(), 0);
}

TEST_F(MIDISequenceTracks, PropertiesAreWrittenAsTheSettersPromise) {
    const MusicTrack first = track(0);
    // A negative length is stored as 0.0, and leaving the argument out stores the default of 4.0.
    sequence->setTrackLength(first, -2.0);
    EXPECT_EQ(sequence->getTrackLength(first), 0.0);
    sequence->setTrackLength(first);
    EXPECT_EQ(sequence->getTrackLength(first), 4.0);

    // The stored loop duration is the distance between the two times: 1.0 and 3.0 give 2.0, and
    // 8.0 and 4.0, given in falling order, give 4.0 and not -4.0. Without a fourth argument the
    // number of loops is 0.
    sequence->setLoopInfo(first, 8.0, 4.0);
    EXPECT_EQ(sequence->getTrackLoopInfo(first).loopDuration, 4.0);
    EXPECT_EQ(sequence->getTrackLoopInfo(first).numberOfLoops, 0);
    sequence->setLoopInfo(first, 1.0, 3.0, 2);
    EXPECT_EQ(sequence->getTrackLoopInfo(first).loopDuration, 2.0);
    EXPECT_EQ(sequence->getTrackLoopInfo(first).numberOfLoops, 2);

    sequence->setOfssetTime(first, 1.5);
    EXPECT_EQ(sequence->getTrackOffsetTime(first), 1.5);

    // Solo and mute are separate properties: switching solo on leaves mute off.
    sequence->setSoloStatus(first, true);
    EXPECT_TRUE(sequence->getTrackSoloStatus(first));
    EXPECT_FALSE(sequence->getTrackMuteStaus(first));
    sequence->setMuteStatus(first, true);
    EXPECT_TRUE(sequence->getTrackMuteStaus(first));
    EXPECT_FALSE(sequence->getTrackAutomatedParameters(first));

    EXPECT_EQ(sequence->getTrackTimeResolution(tempoTrack()), 480);
    const MusicTrack tracks[] = {first};
    sequence->setAutomatedParameters(tracks);
    sequence->setTimeResolution(tracks);
    EXPECT_TRUE(lines.take().empty());
}

TEST_F(MIDISequenceTracks, RefusedPropertiesLogTheirOwnLineOnly) {
    const MusicTrack first = track(0);
    // Pairs a call with the one line it must print when the platform refuses it. The line also
    // serves as the trace that names the failing case.
    struct Case {
        std::function<void()> call;
        const char* line;
    };
    // Each getter must fall back to zero or false when the property cannot be read; the
    // expectation sits inside the lambda because the return types differ.
    const Case getters[] = {
        {[&] { EXPECT_EQ(sequence->getTrackLength(first), 0.0); },
         "MIDISequence::Fehler: -50. \nDie Länge der Spur konnte nicht ermittelt werden."},
        {[&] { EXPECT_EQ(sequence->getTrackLoopInfo(first).numberOfLoops, 0); },
         "MIDISequence::Fehler: -50. \nLoop Info für die Spur konnte nicht ermittelt werden."},
        {[&] { EXPECT_EQ(sequence->getTrackOffsetTime(first), 0.0); },
         "MIDISequence::Fehler: -50. \nDer Zeitverstaz der Spur konnte nicht ermittelt werden."},
        {[&] { EXPECT_FALSE(sequence->getTrackMuteStaus(first)); },
         "MIDISequence::Fehler: -50. \nDie Stumm Schaltung der Spur konnte nicht ermittelt werden."},
        {[&] { EXPECT_FALSE(sequence->getTrackSoloStatus(first)); },
         "MIDISequence::Fehler: -50. \nDie Solo Schaltung der Spur konnte nicht ermittelt werden."},
        {[&] { EXPECT_FALSE(sequence->getTrackAutomatedParameters(first)); },
         "MIDISequence::Fehler: -50. \nDie Automations Info der Spur konnte nicht ermittelt werden."},
        {[&] { EXPECT_EQ(sequence->getTrackTimeResolution(first), 0); },
         "MIDISequence::Fehler: -50. \nDie Zeitauflösung der Spur konnte nicht ermittelt werden."},
    };
    for (const Case& getter : getters) {
        SCOPED_TRACE(getter.line);
        // The fault is armed anew for each case, directly before the call, so that it strikes that
        // case's own property access.
        faults::failNextCalls(faults::Call::MusicTrackGetProperty, -50);
        getter.call();
        EXPECT_LINES(Lines{getter.line});
    }
    // The loop setter words its line differently from the others: the status stands at the end,
    // with no line break. The odd spellings are part of the expected text and must match what the
    // sequence prints.
    const Case setters[] = {
        {[&] { sequence->setTrackLength(first, 2.0); },
         "MIDISequence::Fehler: -50. \nDie Länge der Spur konnte nicht gesetzt werden."},
        {[&] { sequence->setLoopInfo(first, 0.0, 2.0); },
         "MIDISequence::Fehler: Die Loop Information konnte nicht zur Spur hinzugefügt werden: -50"},
        {[&] { sequence->setOfssetTime(first, 2.0); },
         "MIDISequence::Fehler: -50. \nDer Zeitverstaz der Spur konnte nicht gestzt werden."},
        {[&] { sequence->setMuteStatus(first, true); },
         "MIDISequence::Fehler: -50. \nDie Stumm Schaltung der Spur konnte nicht gestzt werden."},
        {[&] { sequence->setSoloStatus(first, true); },
         "MIDISequence::Fehler: -50. \nDie Solo Schaltung der Spur konnte nicht gestzt werden."},
    };
    for (const Case& setter : setters) {
        SCOPED_TRACE(setter.line);
        faults::failNextCalls(faults::Call::MusicTrackSetProperty, -50);
        setter.call();
        EXPECT_LINES(Lines{setter.line});
    }
}

}  // namespace
}  // namespace zov
