/*
 * Checks a sequence that holds one track for each MIDI channel: its track count, the reading of a
 * track into copied records, playback, and what is returned and printed when a platform call
 * fails. Tests put events straight into the underlying music sequence through track() and read
 * them back with getTrackEvents(). A fault is armed just before the call it should hit. Printed
 * lines are compared as whole lists, so a test whose setup may print must take those lines before
 * the part it checks.
 */
#include "midi/phrases/midi_sequence16.h"

#include "tests/midi/sequence/sequence_test_support.h"

#include <gtest/gtest.h>

namespace zov {
namespace {

using namespace platform::musicsequence;
using faults::Call;
using test::addChannelMessage;
using test::addMeta;
using test::addNote;
using test::concat;
using test::countingBytes;
using test::Lines;
using test::printed;
using test::statusReport;

struct MIDISequence16Test : ::testing::Test {
    test::PrintedLines lines;
    faults::FaultScope faults;
    std::shared_ptr<MIDISequence16> sequence = MIDISequence::make<MIDISequence16>();

    ~MIDISequence16Test() override {
        // The sequence goes before the lines are taken, so whatever its release prints is drained
        // here too.
        sequence.reset();
        lines.take();
    }

    // Looks the track up in the music sequence in use at the moment, so a MusicTrack fetched
    // before useTracks() belongs to the old one. A failed lookup fails the test but still returns
    // a default MusicTrack.
    MusicTrack track(std::uint32_t index) const {
        MusicTrack found;
        EXPECT_EQ(MusicSequenceGetIndTrack(sequence->getMusicSequence(), index, &found), noErr);
        return found;
    }

    // A music sequence of `count` empty tracks in place of the sequence's.
    void useTracks(int count) { sequence->setMusicSequence(test::newSequence(count).sequence); }
};

// The tempo track is not part of this count: a new sequence has one and still reports 16.
std::uint32_t trackCount(const MusicSequence& sequence) {
    std::uint32_t count = 0;
    EXPECT_EQ(MusicSequenceGetTrackCount(sequence, &count), noErr);
    return count;
}

TEST_F(MIDISequence16Test, ANewSequenceHasSixteenTracksAndPassesItsCheck) {
    EXPECT_EQ(sequence->maxTracks(), 16);
    EXPECT_EQ(trackCount(sequence->getMusicSequence()), 16u);
    EXPECT_EQ(sequence->getSequenceNode()->numberOfTracks(), 16);
    EXPECT_TRUE(sequence->checkTracks());
    EXPECT_TRUE(lines.take().empty());
}

TEST_F(MIDISequence16Test, TheCheckWantsTracksZeroToFifteen) {
    useTracks(20);
    EXPECT_TRUE(sequence->checkTracks());
    EXPECT_TRUE(lines.take().empty());

    // Tracks 3 to 15 are missing, thirteen in all, but the check prints a single warning and
    // status report instead of one for each.
    useTracks(3);
    EXPECT_FALSE(sequence->checkTracks());
    EXPECT_LINES(concat({"Warnung: Die Sequenz ist nicht kompatibel. Es müssen 16 Spuren für 16 MIDI Kanäle "
                         "vorhanden sein. : -10859"},
                        statusReport(-10859, "Falscher Spur Index.")));
}

TEST_F(MIDISequence16Test, WithoutAMusicSequenceCheckAndPlayOnlySaySo) {
    sequence->setMusicSequence(nullptr);
    // Drops anything printed by the swap, so the two equal lines below are one from checkTracks()
    // and one from play().
    lines.take();
    EXPECT_FALSE(sequence->checkTracks());
    sequence->play();
    EXPECT_LINES({"Fehler: Die Sequenz ist undefiniert.", "Fehler: Die Sequenz ist undefiniert."});
}

TEST_F(MIDISequence16Test, EventsComeInTrackOrderWithCopiesOfTheirRecords) {
    // Added at 1.0, 0.5 and 2.0; the track keeps time order, so they are read back as message,
    // note, meta event.
    addNote(track(0), 1.0, 0, 60, 90, 0.5f, 7);
    addChannelMessage(track(0), 0.5, 0xB0, 7, 100);
    addMeta(track(0), 2.0, 0x01, countingBytes(20));

    const auto events = sequence->getTrackEvents(0);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].eventType, kMusicEventType_MIDIChannelMessage);
    EXPECT_EQ(events[0].eventTimeStamp, 0.5);
    const auto& message = std::get<platform::midi::MIDIChannelMessage>(events[0].event);
    EXPECT_EQ(message.status, 0xB0);
    EXPECT_EQ(message.data1, 7);
    EXPECT_EQ(message.data2, 100);

    EXPECT_EQ(events[1].eventType, kMusicEventType_MIDINoteMessage);
    EXPECT_EQ(events[1].eventTimeStamp, 1.0);
    const auto& note = std::get<platform::midi::MIDINoteMessage>(events[1].event);
    EXPECT_EQ(note.note, 60);
    EXPECT_EQ(note.velocity, 90);
    EXPECT_EQ(note.releaseVelocity, 7);
    EXPECT_EQ(note.duration, 0.5f);

    // A record of variable length keeps its length field and one data byte.
    EXPECT_EQ(events[2].eventType, kMusicEventType_Meta);
    const auto& meta = std::get<platform::midi::MIDIMetaEvent>(events[2].event);
    EXPECT_EQ(meta.metaEventType, 0x01);
    // The copied length still says 20 although the copy holds a single data byte, so a reader must
    // not use it to index past data[0].
    EXPECT_EQ(meta.dataLength, 20u);
    EXPECT_EQ(meta.data[0], 0);
    EXPECT_TRUE(lines.take().empty());
}

TEST_F(MIDISequence16Test, EveryHandledTypeGivesItsRecordAndOthersALine) {
    MusicTrack tempo;
    ASSERT_EQ(MusicSequenceGetTempoTrack(sequence->getMusicSequence(), &tempo), noErr);
    ASSERT_EQ(MusicTrackNewExtendedTempoEvent(tempo, 0.0, 96.0), noErr);
    ExtendedNoteOnEvent extended;
    extended.groupID = 4;
    extended.duration = 2.0f;
    ASSERT_EQ(MusicTrackNewExtendedNoteEvent(track(1), 0.0, &extended), noErr);
    const ParameterEvent parameter{.parameterID = 9, .scope = 1, .element = 2, .value = 0.25f};
    ASSERT_EQ(MusicTrackNewParameterEvent(track(1), 1.0, &parameter), noErr);
    test::addRawData(track(1), 2.0, {0xF0, 0x43, 0xF7});
    test::addUserData(track(1), 3.0, {5, 6});
    // From here on come types without a record: the preset, type 10, and the bare types 0 and 2.
    // Seven events on the track thus give four records and three lines, the lines in track order.
    const AUPresetEvent preset{};
    ASSERT_EQ(MusicTrackNewAUPresetEvent(track(1), 4.0, &preset), noErr);
    const std::uint8_t nothing[4] = {};
    ASSERT_EQ(faults::addEventOfAnyType(track(1), 5.0, 0, nothing, sizeof nothing), noErr);
    ASSERT_EQ(faults::addEventOfAnyType(track(1), 6.0, 2, nothing, sizeof nothing), noErr);

    // getTrackEvents() also takes a track itself, which is how the tempo track is read here, since
    // index 0 is channel 0's track.
    const auto tempoEvents = sequence->getTrackEvents(tempo);
    ASSERT_EQ(tempoEvents.size(), 1u);
    EXPECT_EQ(std::get<platform::midi::ExtendedTempoEvent>(tempoEvents[0].event).bpm, 96.0);

    const auto events = sequence->getTrackEvents(1);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(std::get<ExtendedNoteOnEvent>(events[0].event).groupID, 4u);
    EXPECT_EQ(std::get<ExtendedNoteOnEvent>(events[0].event).duration, 2.0f);
    EXPECT_EQ(std::get<ParameterEvent>(events[1].event).value, 0.25f);
    const auto& raw = std::get<platform::midi::MIDIRawData>(events[2].event);
    EXPECT_EQ(raw.length, 3u);
    EXPECT_EQ(raw.data[0], 0xF0);
    const auto& user = std::get<platform::midi::MusicEventUserData>(events[3].event);
    EXPECT_EQ(user.length, 2u);
    EXPECT_EQ(user.data[0], 5);
    EXPECT_LINES({"Something or other 10", "Something or other 0", "Something or other 2"});
}

TEST_F(MIDISequence16Test, IndexZeroIsChannelZerosTrackAndAnEmptyTrackGivesNothing) {
    MusicTrack tempo;
    ASSERT_EQ(MusicSequenceGetTempoTrack(sequence->getMusicSequence(), &tempo), noErr);
    // Were index 0 the tempo track, this event would come back in place of the note.
    ASSERT_EQ(MusicTrackNewExtendedTempoEvent(tempo, 0.0, 100.0), noErr);
    addNote(track(0), 0.0, 0, 48);

    const auto first = sequence->getTrackEvents(0);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].eventType, kMusicEventType_MIDINoteMessage);
    EXPECT_TRUE(sequence->getTrackEvents(15).empty());
    EXPECT_TRUE(lines.take().empty());
}

TEST_F(MIDISequence16Test, AnIndexWithoutATrackGivesNothingAfterTheLookupsLines) {
    // Sixteen tracks end at index 15, so 16 is the first index without one.
    EXPECT_TRUE(sequence->getTrackEvents(16).empty());
    EXPECT_LINES(concat(printed({"MIDISequence::Fehler: -10859. \nFür den Index konnte keine Spur gefunden werden."}),
                        statusReport(-10859, "Falscher Spur Index.")));
}

// Three notes, a platform call failing once on the way, and what the walk
// gives and says. Every walk disposes of its iterator.
TEST_F(MIDISequence16Test, TheWalksFailuresAreReportedAndItsIteratorAlwaysReleased) {
    addNote(track(0), 0.0, 0, 60);
    addNote(track(0), 1.0, 0, 62);
    addNote(track(0), 2.0, 0, 64);
    // Compared after each case: a walk that returned early without disposing of its iterator would
    // leave the count one higher.
    const int iteratorsBefore = faults::liveIteratorCount();
    const Lines endOfTrack = statusReport(kAudioToolboxErr_EndOfTrack, "Ende der Spur.");
    // Where the failure hits decides what is lost: nothing can be read without an iterator, an
    // unreadable first event costs just note 60, and a failed step forward keeps what was read
    // before it.
    const struct {
        Call call;
        std::vector<int> notes;
        Lines said;
    } cases[] = {
        {Call::NewMusicEventIterator, {},
         concat(printed({"108 Fehler: -10857. \nEs konnte kein Iterator erzeugt werden."}), endOfTrack)},
        {Call::MusicEventIteratorHasCurrentEvent, {},
         concat(printed({"116 Fehler: -10857. \nEs konnte kein Event gefunden werden."}), endOfTrack)},
        // The event that cannot be read is passed over.
        {Call::MusicEventIteratorGetEventInfo, {62, 64},
         printed({"132 Fehler: -10857. \nEs konnten keine Event Information abgerufen werden."})},
        // The walk goes on with what it knew.
        {Call::MusicEventIteratorHasNextEvent, {60, 62, 64},
         concat(printed({"235 Warnung: -10857. \nEs konnte keine Folge Event ermittelt weren.."}), endOfTrack)},
        // An iterator that cannot move ends the walk.
        {Call::MusicEventIteratorNextEvent, {60},
         concat(printed({"242 Warnung: -10857. \nDas Folge Event konnte nicht abgerufen werden (Ende der Spur?)."}),
                endOfTrack)},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(static_cast<int>(one.call));
        // The one failure is armed per case and used up by the walk below, so it does not spill
        // into the next. The five cases share the status -10857, which leaves the message text to
        // show which step reported it.
        faults::failNextCalls(one.call, kAudioToolboxErr_EndOfTrack);
        std::vector<int> notes;
        for (const auto& event : sequence->getTrackEvents(0)) {
            notes.push_back(std::get<platform::midi::MIDINoteMessage>(event.event).note);
        }
        EXPECT_EQ(notes, one.notes);
        EXPECT_LINES(one.said);
        EXPECT_EQ(faults::liveIteratorCount(), iteratorsBefore);
    }
}

TEST_F(MIDISequence16Test, ARecordThatIsNotThereIsPassedOver) {
    addNote(track(0), 0.0, 0, 60);
    addNote(track(0), 1.0, 0, 62);
    // The first event comes without its record. The walk treats that like a failed read, with -50,
    // the platform's parameter error, as the status, and goes on to note 62.
    faults::yieldAbsentDataForNextEvents(1);
    const auto events = sequence->getTrackEvents(0);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<platform::midi::MIDINoteMessage>(events[0].event).note, 62);
    EXPECT_LINES(printed({"132 Fehler: -50. \nEs konnten keine Event Information abgerufen werden."}));
}

TEST_F(MIDISequence16Test, PlayingStopsAtItsFirstFailure) {
    sequence->play();
    sequence->play();  // the first player is let go
    sequence->stop();
    sequence->stop();
    EXPECT_TRUE(lines.take().empty());

    const Lines report = statusReport(kAudioToolboxErr_InvalidPlayerState, "Ungültiger Player Status.");
    const struct {
        Call call;
        const char* line;
    } cases[] = {
        {Call::NewMusicPlayer, "269 Fehler: -10852. \nDer Player konnte nicht erzeugt werden."},
        {Call::MusicPlayerSetSequence, "277 Fehler: -10852. \nDie Sequenz konnte nicht dem Player zugeordnet werden."},
        {Call::MusicPlayerPreroll, "285 Fehler: -10852. \nDie Sequenz konnte nicht vorbereitet werden."},
        {Call::MusicPlayerStart, "293 Fehler: -10852. \nDie Sequenz konnte nicht gestartet werden."},
    };
    // The cases follow playback's steps: create the player, assign the sequence, preroll, start.
    // One error line with its report per round shows that play() gives up at the failed step. Each
    // later round must first get through the steps that failed before it, so a failure leaves
    // nothing behind that blocks the next play().
    for (const auto& one : cases) {
        SCOPED_TRACE(one.line);
        faults::failNextCalls(one.call, kAudioToolboxErr_InvalidPlayerState);
        sequence->play();
        EXPECT_LINES(concat(printed({one.line}), report));
    }
}

}  // namespace
}  // namespace zov
