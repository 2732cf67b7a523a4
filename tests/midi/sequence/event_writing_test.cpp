// The writers: what reaches the music track, the node tree, the song length,
// the delegate and the log.
#include "midi/sequence/midi_sequence.h"
#include "tests/midi/sequence/sequence_test_support.h"

#include <functional>
#include <gtest/gtest.h>

namespace zov {
namespace {

using namespace platform::musicsequence;
using platform::midi::MIDINoteMessage;
using test::Bytes;
using test::concat;
using test::Lines;
using test::statusReport;

// Gives each test a sequence of four tracks with a recording delegate. The tests look at both
// sides of a write: `nodesOf` shows the tree, `eventsOf` the music track, and the two may differ
// on purpose when a write is refused.
struct EventWriting : test::SequenceFixture {
    EventWriting() {
        // Four tracks serve channels 0 to 3. Tests that need a channel without a track use 4 or 5,
        // and those that need higher channels call `create` again.
        sequence->create(4);
        sequence->setDelegate(recorder);
    }

    std::vector<test::SeenEvent> eventsOf(std::uint32_t index) { return test::eventsOf(track(index)); }

    // The one channel message of music track `index`: status, data bytes
    // and the reserved byte.
    Bytes messageOf(std::uint32_t index) {
        // EXPECT instead of ASSERT, because a gtest ASSERT can only stand in a function returning
        // void. The early return below then keeps `events[0]` from being read on an empty track;
        // the caller sees empty bytes and fails its own comparison.
        const auto events = eventsOf(index);
        EXPECT_EQ(events.size(), 1u);
        if (events.empty()) {
            return {};
        }
        EXPECT_EQ(events[0].type, kMusicEventType_MIDIChannelMessage);
        return events[0].record;
    }

    // Runs the main queue, where the callbacks go.
    void drain() { lines.take(); }
};

TEST_F(EventWriting, ANoteGoesToItsChannelsTrackAndTheSongGrowsToItsStart) {
    sequence->createNoteEvent(4.0, 2, 60, 100, 0, 1.5f);
    ASSERT_EQ(nodesOf(2).size(), 1u);
    const auto node = std::dynamic_pointer_cast<MidiNoteEvent>(nodesOf(2)[0]);
    EXPECT_EQ(node->position(), 4.0);
    // 1.5 has an exact float value, so comparing with == is sound here and for the note's duration
    // below.
    EXPECT_EQ(node->duration(), 1.5f);
    const auto events = eventsOf(2);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].time, 4.0);
    const auto note = events[0].as<MIDINoteMessage>();
    EXPECT_EQ(note.channel, 2);
    EXPECT_EQ(note.note, 60);
    EXPECT_EQ(note.velocity, 100);
    EXPECT_EQ(note.duration, 1.5f);
    // The length becomes the note's start, 4.0, and not its end at 4.0 + 1.5 = 5.5.
    EXPECT_EQ(sequence->getLength(), 4.0);
}

// The channel is added to the kind's status: 0xB0 + 3 = 0xB3, 0xC0 + 1 = 0xC1. The record has room
// for two data bytes, and those a kind does not use stay zero, as after the program number 5.
TEST_F(EventWriting, ChannelMessagesCarryTheirStatusAndDataBytesInOrder) {
    sequence->createControllerEvent(0.0, 3, 7, 90);
    EXPECT_EQ(messageOf(3), (Bytes{0xB3, 7, 90, 0}));
    sequence->createProgramChangeEvent(0.0, 1, 5);
    EXPECT_EQ(messageOf(1), (Bytes{0xC1, 5, 0, 0}));
    sequence->createPitchWheelEvent(0.0, 0, 0x40, 0x01);
    EXPECT_EQ(messageOf(0), (Bytes{0xE0, 0x40, 0x01, 0}));
    // The three messages before went to tracks 3, 1 and 0. System messages go to track 0 as well,
    // and `messageOf` accepts only one event on a track, so it has to be emptied before each
    // further message.
    sequence->clear();
    sequence->createSystemSongPositionPointerEvent(0.0, 0x01, 0x7F);
    EXPECT_EQ(messageOf(0), (Bytes{0xF2, 0x01, 0x7F, 0}));
    sequence->clear();
    sequence->createSystemTimeCodeEvent(2.0, 0x35);
    EXPECT_EQ(messageOf(0), (Bytes{0xF1, 0x35, 0, 0}));
    EXPECT_EQ(eventsOf(0)[0].time, 2.0);
    sequence->clear();
    sequence->createSystemResetEvent(0.0);
    EXPECT_EQ(messageOf(0), (Bytes{0xFF, 0, 0, 0}));
    EXPECT_TRUE(lines.take().empty());
}

TEST_F(EventWriting, WritingEarlierThanTheEndLeavesTheSongLength) {
    sequence->setSequenceLength(8.0);
    // The note sounds until 1.0 + 20.0 = 21.0, far beyond the end at 8.0, but only starts count
    // for the length.
    sequence->createNoteEvent(1.0, 0, 60, 100, 0, 20.0f);
    sequence->createSystemTimingClockEvent(0.25);
    sequence->createSysExEvent(2.0, 2, {0xF0, 0xF7});
    EXPECT_EQ(sequence->getLength(), 8.0);
    // The first event to start after 8.0, and so the only one here that moves the end.
    sequence->createSystemTimingClockEvent(9.0);
    EXPECT_EQ(sequence->getLength(), 9.0);
}

TEST_F(EventWriting, CallbacksComeOnTheMainQueueAfterTheWriterReturned) {
    sequence->createNoteEvent(0.0, 1, 60, 100, 0, 1.0f);
    sequence->createSystemStopEvent(1.0);
    sequence->createMetaMarkerEvent(2.0, "A");
    // Nothing has run the main queue yet, so a callback seen here would have been made from inside
    // the writer.
    EXPECT_TRUE(recorder->found.empty());
    drain();
    // The order is that of writing, although the note went to track 1 and the other two to track
    // 0.
    EXPECT_EQ(recorder->names(),
              (std::vector<std::string>{"foundNoteEvent", "foundSystemStopEvent", "foundMetaMarkerEvent"}));
    // Compares pointers: the delegate receives the very node that stands in the tree, not an equal
    // copy.
    EXPECT_EQ(recorder->found[0].node, nodesOf(1).at(0));
    for (const auto& one : recorder->found) {
        EXPECT_TRUE(one.onMainThread);
    }
}

// The delegate matters at two moments. When an event is written, there must be one or nothing is
// queued; when the callback runs, the one set at that time is called, or none if it has been
// removed.
TEST_F(EventWriting, TheDelegateSetWhenTheCallbackRunsIsTheOneCalled) {
    sequence->createControllerEvent(0.0, 0, 1, 2);
    // Removed while a callback is waiting: the callback runs in `drain()` and finds nobody to
    // call.
    sequence->setDelegate(nullptr);
    drain();
    EXPECT_TRUE(recorder->found.empty());

    // No delegate when written: nothing is queued at all.
    sequence->createControllerEvent(0.0, 0, 1, 2);
    sequence->setDelegate(recorder);
    drain();
    EXPECT_TRUE(recorder->found.empty());

    const auto other = std::make_shared<test::RecordingDelegate>();
    sequence->createControllerEvent(0.0, 0, 1, 2);
    // Replaced while a callback is waiting: the new delegate gets the event, though it was not
    // there when the event was written.
    sequence->setDelegate(other);
    drain();
    EXPECT_TRUE(recorder->found.empty());
    EXPECT_EQ(other->names(), std::vector<std::string>{"foundControllerEvent"});
}

TEST_F(EventWriting, AQueuedCallbackKeepsTheSequenceAlive) {
    sequence->createProgramChangeEvent(0.0, 0, 1);
    const std::weak_ptr<MIDISequence> watched = sequence;
    // Drops the fixture's own pointer, leaving the waiting callback as the last owner. From here
    // on the test must not touch `sequence` or helpers that go through it.
    sequence.reset();
    EXPECT_FALSE(watched.expired());
    drain();
    // Once the callback has run, its hold on the sequence is gone too; a lasting one would keep
    // the sequence in memory. The recorder outlives it because the fixture holds it separately.
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(recorder->names(), std::vector<std::string>{"foundProgramChangeEvent"});
}

TEST_F(EventWriting, WithoutTheChannelsTrackTheNodeIsFiledAndNothingWritten) {
    // With four tracks the highest channel that has one is 3. Channel 5 has its node filed under
    // the last track node, with a warning, while the music track is looked up separately and found
    // missing.
    sequence->createControllerEvent(1.0, 5, 7, 90);
    EXPECT_EQ(nodesOf(3).size(), 1u);  // the tree's last track node
    EXPECT_LINES(concat({"Warnung: Der Spur Index wurde auf das Maximum (4) gesetzt. "},
                        test::missingTrack("MIDISequence::Die Spur ist undefiniert.")));
    // Channel 4 is the first one without a track. Only the last line is compared here, as the note
    // writer words it differently from the controller writer above.
    sequence->createNoteEvent(1.0, 4, 60, 1, 0, 1.0f);
    const Lines printed = lines.take();
    EXPECT_EQ(printed.back(), "MIDISequence::Fehler: Die Spur ist undefiniert.");
    // Both events were meant for beat 1.0, so a length of 0.0 shows that an event that was not
    // written does not extend the song.
    EXPECT_EQ(sequence->getLength(), 0.0);
    // The `take()` above has already run the main queue, so an empty list means no callback was
    // queued, not that one is still waiting.
    EXPECT_TRUE(recorder->found.empty());
}

// A refused write leaves three traces to check: the node stays in the tree, the kind's own line is
// logged followed by the report on the status, and neither the music track nor the delegate sees
// an event.
TEST_F(EventWriting, ARefusedWriteLogsTheKindsLineAndTheReportAndKeepsTheNode) {
    const struct {
        // The platform call made to fail. Notes, raw data and metas each have their own; system
        // messages share the one for channel messages, so a new system kind belongs under
        // MusicTrackNewMIDIChannelEvent.
        faults::Call call;
        std::function<void()> write;
        // Compared character by character, the line break included, so a change to the wording in
        // a writer needs the same change here.
        const char* line;
    } cases[] = {
        {faults::Call::MusicTrackNewMIDINoteEvent, [&] { sequence->createNoteEvent(0.0, 2, 60, 100, 0, 1.0f); },
         "MIDISequence::Fehler: -10859. \nEs konnte keine neue Note für Kanal 2 erzeugt werden."},
        {faults::Call::MusicTrackNewMIDIChannelEvent, [&] { sequence->createPolyphonicPressureEvent(0.0, 1, 2, 3); },
         "MIDISequence::Fehler: -10859. \nEs konnte kein POLY PRESSURE Event für Kanal 1 erzeugt werden."},
        {faults::Call::MusicTrackNewMIDIChannelEvent, [&] { sequence->createControllerEvent(0.0, 3, 2, 3); },
         "MIDISequence::Fehler: -10859. \nEs konnte kein CONTROLLER Eventfür Kanal 3 erzeugt werden."},
        {faults::Call::MusicTrackNewMIDIChannelEvent, [&] { sequence->createProgramChangeEvent(0.0, 0, 2); },
         "MIDISequence::Fehler: -10859. \nEs konnte kein PROGRAM CHANGE Event für Kanal 0 erzeugt werden."},
        {faults::Call::MusicTrackNewMIDIChannelEvent, [&] { sequence->createAfterTouchEvent(0.0, 0, 2); },
         "MIDISequence::Fehler: -10859. \nEs konnte kein CHANNEL PRESSURE Event für Kanal 0 erzeugt werden."},
        {faults::Call::MusicTrackNewMIDIChannelEvent, [&] { sequence->createPitchWheelEvent(0.0, 1, 2, 3); },
         "MIDISequence::Fehler: -10859. \nEs konnte kein PITCHBEND Event für Kanal 1 erzeugt werden."},
        {faults::Call::MusicTrackNewMIDIRawDataEvent,
         [&] {
             // The data must not be empty: the writer answers empty data with a warning of its
             // own, and the call that is to fail would not be reached.
             sequence->createSysExEvent(0.0, 2, {0xF0, 0xF7});
         },
         "MIDISequence::Fehler: -10859. \nEs konnte kein SYSEX Event erzeugt werden."},
        {faults::Call::MusicTrackNewMIDIChannelEvent, [&] { sequence->createSystemTimeCodeEvent(0.0, 1); },
         "MIDISequence::Fehler: -10859. \nEs konnte kein TIME CODE Event erzeugt werden."},
        {faults::Call::MusicTrackNewMIDIChannelEvent,
         [&] { sequence->createSystemSongPositionPointerEvent(0.0, 1, 2); },
         "MIDISequence::Fehler: -10859. \nEs konnte kein SONG POSITION POINTER Event erzeugt werden."},
        {faults::Call::MusicTrackNewMIDIChannelEvent, [&] { sequence->createSystemSongSelectEvent(0.0, 1); },
         "MIDISequence::Fehler: -10859. \nEs konnte kein SONG SELECT Event erzeugt werden."},
        {faults::Call::MusicTrackNewMIDIChannelEvent, [&] { sequence->createSystemTuneRequestEvent(0.0); },
         "MIDISequence::Fehler: -10859. \nEs konnte kein TUNE REQUEST Event erzeugt werden."},
        {faults::Call::MusicTrackNewMIDIChannelEvent, [&] { sequence->createSystemTimingClockEvent(0.0); },
         "MIDISequence::Fehler: -10859. \nEs konnte kein CLOCK Event erzeugt werden."},
        {faults::Call::MusicTrackNewMIDIChannelEvent, [&] { sequence->createSystemStartEvent(0.0); },
         "1662 Fehler: -10859. \nEs konnte kein START Event erzeugt werden."},
        {faults::Call::MusicTrackNewMIDIChannelEvent, [&] { sequence->createSystemContinueEvent(0.0); },
         "MIDISequence::Fehler: -10859. \nEs konnte kein CONTINUE Event erzeugt werden."},
        {faults::Call::MusicTrackNewMIDIChannelEvent, [&] { sequence->createSystemStopEvent(0.0); },
         "MIDISequence::Fehler: -10859. \nEs konnte kein STOP Event erzeugt werden."},
        {faults::Call::MusicTrackNewMIDIChannelEvent, [&] { sequence->createSystemActiveSensingEvent(0.0); },
         "MIDISequence::Fehler: -10859. \nEs konnte kein ACTIVE SENSING Event erzeugt werden."},
        {faults::Call::MusicTrackNewMIDIChannelEvent, [&] { sequence->createSystemResetEvent(0.0); },
         "MIDISequence::Fehler: -10859. \nEs konnte kein SYSTEM RESET Event erzeugt werden."},
        {faults::Call::MusicTrackNewMetaEvent,
         [&] {
             // Three header bytes and one of text, 65 or 'A', which makes the length 4. This is
             // the case that prints a line before the error.
             sequence->createMetaEvent(0.0, 4, {0xFD, 1, 0, 65}, META_TEXT);
         },
         "MIDISequence::Fehler: -10859. \nEs konnte kein META Event erzeugt werden."},
        {faults::Call::MusicTrackNewMetaEvent, [&] { sequence->createMetaSequenceNumberEvent(0.0, 1); },
         "MIDISequence::Fehler: -10859. \nEs konnte kein META TRACKNUMBER Event erzeugt werden."},
        {faults::Call::MusicTrackNewMetaEvent, [&] { sequence->createMetaTextEvent(0.0, "t"); },
         "MIDISequence::Fehler: -10859. \nEs konnte kein META DESCRIPTION Event erzeugt werden."},
        {faults::Call::MusicTrackNewMetaEvent, [&] { sequence->createMetaCopyrightEvent(0.0, "t"); },
         "MIDISequence::Fehler: -10859. \nEs konnte kein META COPYRIGHT Event erzeugt werden."},
        {faults::Call::MusicTrackNewMetaEvent, [&] { sequence->createMetaTrackNameEvent(0.0, "t"); },
         "MIDISequence::Fehler: -10859. \nEs konnte kein META TRACKNAME Event erzeugt werden."},
        {faults::Call::MusicTrackNewMetaEvent, [&] { sequence->createMetaInstrumentNameEvent(0.0, "t"); },
         "MIDISequence::Fehler: -10859. \nEs konnte kein META INSTRUMENTNAME Event erzeugt werden."},
        {faults::Call::MusicTrackNewMetaEvent, [&] { sequence->createMetaLyricsEvent(0.0, "t"); },
         "MIDISequence::Fehler: -10859. \nEs konnte kein META LYRICS Event erzeugt werden."},
        {faults::Call::MusicTrackNewMetaEvent, [&] { sequence->createMetaMarkerEvent(0.0, "t"); },
         "MIDISequence::Fehler: -10859. \nEs konnte kein META TEXTMARKER Event erzeugt werden."},
        {faults::Call::MusicTrackNewMetaEvent, [&] { sequence->createMetaCuePointEvent(0.0, "t"); },
         "MIDISequence::Fehler: -10859. \nEs konnte kein META CUEPOINT Event erzeugt werden."},
        {faults::Call::MusicTrackNewMetaEvent, [&] { sequence->createMetaProgramNameEvent(0.0, "t"); },
         "MIDISequence::Fehler: -10859. \nEs konnte kein META PROGRAMNAME Event erzeugt werden."},
        {faults::Call::MusicTrackNewMetaEvent, [&] { sequence->createMetaDeviceNameEvent(0.0, "t"); },
         "MIDISequence::Fehler: -10859. \nEs konnte kein META DEVICENAME Event erzeugt werden."},
        {faults::Call::MusicTrackNewMetaEvent, [&] { sequence->createMetaChannelPrefixEvent(0.0, 1); },
         "MIDISequence::Fehler: -10859. \nEs konnte kein META CANNELPREFIX Event erzeugt werden."},
        {faults::Call::MusicTrackNewMetaEvent, [&] { sequence->createMetaMidiPortEvent(0.0, 1); },
         "MIDISequence::Fehler: -10859. \nEs konnte kein META MIDIPORT Event erzeugt werden."},
        {faults::Call::MusicTrackNewMetaEvent, [&] { sequence->createMetaEndOfTrackEvent(0.0); },
         "MIDISequence::Fehler: -10859. \nEs konnte kein META ENDOFTRACK Event erzeugt werden."},
        {faults::Call::MusicTrackNewMetaEvent, [&] { sequence->createMetaSetTempoEvent(0.0, 7, 0xA1, 0x20); },
         "MIDISequence::Fehler: -10859. \nEs konnte kein META SETTEMPO Event erzeugt werden."},
        {faults::Call::MusicTrackNewMetaEvent, [&] { sequence->createMetaSMTPOffsetEvent(0.0, 1, 2, 3, 4, 5); },
         "MIDISequence::Fehler: -10859. \nEs konnte kein META SMTPOFFSET Event erzeugt werden."},
        {faults::Call::MusicTrackNewMetaEvent, [&] { sequence->createMetaTimeSignatureEvent(0.0, 4, 2, 24, 8); },
         "MIDISequence::Fehler: -10859. \nEs konnte kein META TIMESIGNATURE Event erzeugt werden."},
        {faults::Call::MusicTrackNewMetaEvent, [&] { sequence->createMetaKeySignatureEvent(0.0, 0, 0); },
         "MIDISequence::Fehler: -10859. \nEs konnte kein META KEYSIGNATURE Event erzeugt werden."},
        {faults::Call::MusicTrackNewMetaEvent, [&] { sequence->createMetaSequencerSpecificEvent(0.0, 1, {1}); },
         "MIDISequence::Fehler: -10859. \nEs konnte kein META SEQUENCERSPECIFIC Event erzeugt werden."},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.line);
        // Empties the tree so that the count of nodes below covers this round only; otherwise the
        // second case would already find two.
        sequence->getSequenceNode()->clear();
        sequence->setSequenceLength(0.0);
        // Set up directly before the write, so that the writer's own call is the one that meets
        // it. The constant is the -10859 that the expected lines carry.
        faults::failNextCalls(one.call, kAudioToolboxErr_TrackIndexError);
        one.write();
        const Lines printed = lines.take();
        // The generic writer's own line comes first.
        const Lines tail(printed.end() - std::min<std::size_t>(printed.size(), 5), printed.end());
        // At most the last five lines are compared, which leaves out the generic writer's extra
        // line. Taking the smaller of five and the number printed keeps the range inside the list
        // when fewer lines came, and the comparison then fails normally.
        EXPECT_EQ(tail, concat(test::printed({one.line}), statusReport(-10859, "Falscher Spur Index.")));
        // Summed over all tracks because the kinds are filed in different places: the note under
        // track 2, a controller under 3, system messages under 0.
        std::size_t nodes = 0;
        for (const auto& trackNode : sequence->getSequenceNode()->tracks()) {
            nodes += trackNode->events().size();
        }
        EXPECT_EQ(nodes, 1u);
        EXPECT_EQ(sequence->getLength(), 0.0);
    }
    // Each round's `take()` ran the main queue, so a callback queued by any refused write would
    // have arrived by now.
    EXPECT_TRUE(recorder->found.empty());
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(eventsOf(i).empty());
    }
}

TEST_F(EventWriting, AChannelAboveFifteenIsNotWrittenUnderAnotherMessagesStatus) {
    // Twenty tracks, so that channels 16 to 18 do have one. The refusal then comes from the
    // channel itself and not from a missing track.
    sequence->create(20);
    sequence->setDelegate(recorder);
    sequence->createControllerEvent(1.0, 16, 7, 90);  // 0xB0 + 16 would be a program change
    // The same overflow for a note: 0x90 + 17 = 0xA1 is the status of a poly pressure on channel
    // 1.
    sequence->createNoteEvent(1.0, 17, 60, 100, 0, 1.0f);
    auto clock = std::make_shared<SystemClockEvent>();
    // The call that takes a position has no parameter for the channel, so the node is built here
    // and handed over directly. 0xF8 + 18 = 0x10A does not even fit into a byte.
    clock->setChannel(18);
    sequence->createSystemTimingClockMessage(clock);
    // Three refusals in the order of the calls, each a line of its kind followed by the same
    // report; -50 is the platform's error for a bad parameter.
    EXPECT_LINES(
        concat(concat({"MIDISequence::Fehler: -50. \nEs konnte kein CONTROLLER Eventfür Kanal 16 erzeugt werden."},
                      statusReport(-50, "Etwas ist fehlgeschlagen.")),
               concat(concat({"MIDISequence::Fehler: -50. \nEs konnte keine neue Note für Kanal 17 erzeugt werden."},
                             statusReport(-50, "Etwas ist fehlgeschlagen.")),
                      concat({"MIDISequence::Fehler: -50. \nEs konnte kein CLOCK Event erzeugt werden."},
                             statusReport(-50, "Etwas ist fehlgeschlagen.")))));
    EXPECT_TRUE(eventsOf(16).empty());
    EXPECT_TRUE(eventsOf(17).empty());
    EXPECT_TRUE(eventsOf(18).empty());
    // The refused controller keeps its node in the tree, as with any other refused write.
    EXPECT_EQ(nodesOf(16).size(), 1u);
    EXPECT_EQ(sequence->getLength(), 0.0);
}

TEST_F(EventWriting, ASystemMessageOnAChannelIsNotWrittenAsAnotherMessage) {
    // A system message's status byte is whole: a channel added to it names
    // another message.
    sequence->create(16);
    // Sets the channel on a fresh node and returns it, so each case below can build its node
    // inside the call. A template, because each writer takes its own type of node.
    const auto on = []<typename Node>(std::shared_ptr<Node> node, std::uint8_t channel) {
        node->setChannel(channel);
        return node;
    };
    // The sums behind the cases: stop 0xFC + 3 = 0xFF, a reset; time code 0xF1 + 1 = 0xF2, a song
    // position; start 0xFA + 15 = 0x109, which is larger than a byte. All three channels are valid
    // ones, so a check against fifteen alone would let them through.
    const struct {
        std::function<void()> write;
        std::uint8_t channel;
        std::string line;
    } cases[] = {
        {[&] { sequence->createSystemStopMessage(on(std::make_shared<SystemStopEvent>(), 3)); },  // 0xFF
         3, "MIDISequence::Fehler: -50. \nEs konnte kein STOP Event erzeugt werden."},
        {[&] { sequence->createSystemTimeCodeMessage(on(std::make_shared<SystemTimeCodeEvent>(), 1)); },  // 0xF2
         1, "MIDISequence::Fehler: -50. \nEs konnte kein TIME CODE Event erzeugt werden."},
        {[&] { sequence->createSystemStartMessage(on(std::make_shared<SystemStartEvent>(), 15)); },
         15, "1662 Fehler: -50. \nEs konnte kein START Event erzeugt werden."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        c.write();
        EXPECT_LINES(concat({c.line}, statusReport(-50, "Etwas ist fehlgeschlagen.")));
        // Looks at the track with the number of the node's channel, which exists because sixteen
        // were created.
        EXPECT_TRUE(eventsOf(c.channel).empty());
    }
    EXPECT_EQ(sequence->getLength(), 0.0);
}

TEST_F(EventWriting, SystemExclusiveGoesToTrackZeroAsGivenButNeverBeyondItsData) {
    const auto node = std::make_shared<SystemExclusiveEvent>();
    // A channel that has a track of its own, to show that the writer ignores it: the event is
    // expected on track 0 and track 3 stays empty.
    node->setChannel(3);
    node->data() = {0xF0, 0x43, 0x10, 0x4C, 0xF7};
    // The node's length limits how many bytes are written, so it is set along with the data.
    node->setLength(5);
    sequence->createSysExMessage(node);
    ASSERT_EQ(eventsOf(0).size(), 1u);
    EXPECT_EQ(eventsOf(0)[0].rawPayload(), (Bytes{0xF0, 0x43, 0x10, 0x4C, 0xF7}));
    EXPECT_TRUE(eventsOf(3).empty());

    // A length beyond the data takes the data; a shorter one the first bytes.
    sequence->clear();
    // The length 200 is cut to the three bytes there are, so nothing is read past the end of the
    // data. The next call asks for two and gets F0 01, without the closing F7.
    sequence->createSysExEvent(1.0, 200, {0xF0, 0x01, 0xF7});
    sequence->createSysExEvent(2.0, 2, {0xF0, 0x01, 0xF7});
    ASSERT_EQ(eventsOf(0).size(), 2u);
    EXPECT_EQ(eventsOf(0)[0].rawPayload(), (Bytes{0xF0, 0x01, 0xF7}));
    EXPECT_EQ(eventsOf(0)[1].rawPayload(), (Bytes{0xF0, 0x01}));
    // Only the written event is cut; the node keeps the 200 it was given.
    EXPECT_EQ(std::dynamic_pointer_cast<SystemExclusiveEvent>(nodesOf(0)[0])->length(), 200u);

    // Empty data still files a node, the third, but writes no event. The song therefore ends at
    // 2.0, the start of the last event written, and not at 3.0.
    sequence->createSysExEvent(3.0, 0, {});
    EXPECT_EQ(nodesOf(0).size(), 3u);
    EXPECT_EQ(eventsOf(0).size(), 2u);
    EXPECT_LINES({"MIDISequence::Warnung: Es befinden sich keine Einträge im übergebenen Daten Objekt."});
    EXPECT_EQ(sequence->getLength(), 2.0);
}

TEST_F(EventWriting, DataBytesAreHandedOnUnchecked) {
    // A MIDI file cannot carry a data byte of 0x80 or more: the platform
    // refuses the event the writer hands it unchanged.
    sequence->createSystemTimeCodeEvent(0.0, 0x90);
    // The node holds the full 0x90. Masking it to seven bits would give 0x10, an acceptable data
    // byte, and the mistake would go unnoticed.
    EXPECT_EQ(std::dynamic_pointer_cast<SystemTimeCodeEvent>(nodesOf(0).at(0))->value(), 0x90);
    EXPECT_LINES(concat({"MIDISequence::Fehler: -50. \nEs konnte kein TIME CODE Event erzeugt werden."},
                        statusReport(-50, "Etwas ist fehlgeschlagen.")));
}

// The writers ending in Message take a finished node: they write the event and queue the callback
// but do not file the node. Filing belongs to the ones ending in Event, which is why the tree is
// still empty at the end.
TEST_F(EventWriting, TheSameNodeWrittenTwiceIsTwoEventsAndTwoCallbacks) {
    const auto start = std::make_shared<SystemStartEvent>(1.0);
    sequence->createSystemStartMessage(start);
    sequence->createSystemStartMessage(start);
    drain();
    EXPECT_EQ(eventsOf(0).size(), 2u);
    // One callback for each write: a node that has been seen before is not recognised as such.
    EXPECT_EQ(recorder->names(), std::vector<std::string>(2, "foundSystemStartEvent"));
    EXPECT_TRUE(nodesOf(0).empty());
}

// One writer from each family: note, system exclusive, system message and meta. A null pointer is
// accepted silently, without a log line, an event or a callback.
TEST_F(EventWriting, AWriterGivenNoNodeDoesNothing) {
    sequence->createNoteMessage(nullptr);
    sequence->createSysExMessage(nullptr);
    sequence->createSystemResetMessage(nullptr);
    sequence->createMetaTextMessage(nullptr);
    EXPECT_TRUE(lines.take().empty());
    EXPECT_TRUE(eventsOf(0).empty());
}

TEST_F(EventWriting, WithoutTrackZeroSystemAndMetaNodesAreOnlyFiled) {
    sequence->create(1);
    // Deletes the music track only; the tree still has its track node, where both nodes below are
    // filed.
    sequence->deleteTrack(track(0));
    // Discards anything printed while setting up, so the comparison at the end sees only the lines
    // of the two writers.
    lines.take();
    sequence->createSystemTuneRequestEvent(1.0);
    sequence->createMetaMarkerEvent(1.0, "m");
    EXPECT_EQ(nodesOf(0).size(), 2u);
    const Lines missing = test::missingTrack("MIDISequence::Fehler: Die Spur ist undefiniert.");
    // The system and the meta writer report the missing track in the same words, hence the same
    // lines twice.
    EXPECT_EQ(lines.take(), concat(missing, missing));
}

}  // namespace
}  // namespace zov
