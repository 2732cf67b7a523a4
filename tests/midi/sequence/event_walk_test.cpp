// The walk of one music track: a node per event, filed and reported at once.
#include "midi/sequence/midi_sequence.h"
#include "tests/midi/sequence/sequence_test_support.h"

#include <gtest/gtest.h>

namespace zov {
namespace {

using namespace platform::musicsequence;
using test::concat;
using test::Lines;
using test::statusReport;

// Runs the walk of MIDISequence::iterateEvents over hand-written tracks and compares what one pass
// leaves behind: nodes in the tree, calls noted by the recorder, and the sequence's own length and
// channel assignments. The walk's second argument is only the index kept in the assignment; the
// node an event lands on follows from its channel or its kind. Tests therefore write events first,
// arm platform faults next, walk, and read printed lines last. The tests of broken steps also
// count live iterators, since a walk must give its iterator back on early exits too.
struct EventWalk : test::SequenceFixture {
    EventWalk() {
        // Four tracks let the tests use track(0) to track(3) and give channels 0 to 3 a track node
        // of their own. The test with channel 12 relies on this count, as its warning names the
        // maximum 4.
        sequence->create(4);
        sequence->setDelegate(recorder);
    }

    template <typename Node>
    std::shared_ptr<Node> only(std::uint16_t trackNode) {
        const auto& events = nodesOf(trackNode);
        EXPECT_EQ(events.size(), 1u);
        return events.empty() ? nullptr : std::dynamic_pointer_cast<Node>(events.front());
    }
};

TEST_F(EventWalk, ANoteAndAControllerLandOnTheirChannelsTrackNodeInOrder) {
    // Written to track 3 but on channel 2, so that the two numbers cannot be mixed up unnoticed:
    // the nodes must show up under nodesOf(2), while the assignment keeps index 3 with channel 2.
    test::addNote(track(3), 0.0, 2, 60, 100, 1.5f, 0);
    test::addChannelMessage(track(3), 1.0, 0xB2, 7, 90);
    sequence->iterateEvents(track(3), 3);

    const auto& events = nodesOf(2);
    ASSERT_EQ(events.size(), 2u);
    const auto note = std::dynamic_pointer_cast<MidiNoteEvent>(events[0]);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->number(), 60);
    EXPECT_EQ(note->velocity(), 100);
    EXPECT_EQ(note->releaseVelocity(), 0);
    EXPECT_EQ(note->duration(), 1.5f);
    EXPECT_EQ(note->channel(), 2);
    EXPECT_EQ(note->position(), 0.0);
    EXPECT_EQ(note->track(), sequence->getSequenceNode()->tracks()[2]);
    const auto controller = std::dynamic_pointer_cast<MidiControllerEvent>(events[1]);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->channel(), 2);
    EXPECT_EQ(controller->number(), 7);
    EXPECT_EQ(controller->value(), 90);
    EXPECT_EQ(controller->position(), 1.0);

    EXPECT_EQ(recorder->names(), (std::vector<std::string>{"foundNoteEvent", "foundControllerEvent"}));
    EXPECT_EQ(recorder->found[0].node, note);
    EXPECT_EQ(recorder->found[1].node, controller);
    // Two events but one assignment: it belongs to the walk, not to the single event.
    ASSERT_EQ(sequence->channelAssignments().size(), 1u);
    EXPECT_EQ(sequence->channelAssignments()[0]->index, 3);
    EXPECT_EQ(sequence->channelAssignments()[0]->channel, 2);
    // A lower bound only: the last event starts at 1.0, but the note from 0.0 sounds until 1.5,
    // and this test leaves open whether durations count.
    EXPECT_GE(sequence->getLength(), 1.0);
    EXPECT_TRUE(lines.take().empty());
    EXPECT_EQ(faults::liveIteratorCount(), 0);
}

TEST_F(EventWalk, OnlyIndexesZeroToFifteenKeepAChannelAssignment) {
    test::addNote(track(0), 0.0, 1, 60);
    // 16 and -1 lie just outside the kept range and 15 is its upper end. A refused index drops
    // only the assignment, not the events.
    for (const std::int64_t index : {std::int64_t{16}, std::int64_t{-1}, std::int64_t{15}}) {
        sequence->iterateEvents(track(0), index);
    }
    ASSERT_EQ(sequence->channelAssignments().size(), 1u);
    EXPECT_EQ(sequence->channelAssignments()[0]->index, 15);
    // Three walks over the same single note file three nodes: a walk adds to the tree and does not
    // replace what an earlier one left there.
    EXPECT_EQ(nodesOf(1).size(), 3u);
}

TEST_F(EventWalk, ChannelMessagesBecomeTheNodesOfTheirKind) {
    // trackNode is the node expected to receive the event. For 0xA0 to 0xEF it is the low four
    // bits of the status, so 0xD2 gives 2; other rows expect 0, even 0xF1 and 0x93, whose low bits
    // are not zero.
    const struct {
        std::uint8_t status, data1, data2;
        const char* callback;
        std::uint16_t trackNode;
    } cases[] = {
        {0xA1, 60, 33, "foundPolyPressureEvent", 1},
        {0xC3, 12, 0, "foundProgramChangeEvent", 3},
        {0xD2, 77, 0, "foundChannelPressureEvent", 2},
        {0xE0, 0x00, 0x40, "foundPitchBendEvent", 0},
        {0xF1, 0x35, 0, "foundSystemTimeCodeEvent", 0},
        {0xF2, 0x10, 0x20, "foundSystemSongPositionPointerEvent", 0},
        {0xF3, 3, 0, "foundSystemSongSelectEvent", 0},
        {0xF6, 0, 0, "foundSystemTuneRequestEvent", 0},
        {0xF8, 0, 0, "foundSystemClockEvent", 0},
        {0xFA, 0, 0, "foundSystemStartEvent", 0},
        {0xFB, 0, 0, "foundSystemContinueEvent", 0},
        {0xFC, 0, 0, "foundSystemStopEvent", 0},
        {0xFE, 0, 0, "foundSystemActiveSensingEvent", 0},
        {0xFF, 0, 0, "foundSystemResetEvent", 0},
        // Note-ons, note-offs and undefined statuses have no kind of their
        // own; a system status never takes a voice kind.
        {0x93, 60, 100, "foundUnknownEvent", 0},
        {0x80, 60, 0, "foundUnknownEvent", 0},
        {0xF5, 0, 0, "foundUnknownEvent", 0},
        {0xF7, 0, 0, "foundUnknownEvent", 0},
        {0x42, 0, 0, "foundUnknownEvent", 0},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.callback + std::string(" ") + std::to_string(one.status));
        // The rows share one fixture, so tree, recorder, assignments and track are all emptied.
        // Left-over nodes would break the count of one, and found[0] or channelAssignments()[0]
        // would still show an earlier row.
        sequence->getSequenceNode()->clear();
        recorder->found.clear();
        sequence->setChannelAssignments({});
        sequence->clear(track(0));
        test::addChannelMessage(track(0), 2.0, one.status, one.data1, one.data2);
        sequence->iterateEvents(track(0), 0);
        ASSERT_EQ(recorder->names(), std::vector<std::string>{one.callback});
        const auto& node = recorder->found[0].node;
        ASSERT_EQ(nodesOf(one.trackNode).size(), 1u);
        EXPECT_EQ(nodesOf(one.trackNode).front(), node);
        EXPECT_EQ(node->position(), 2.0);
        // Note-ons and note-offs (0x80 to 0x9F) stay outside this range because here they become
        // unknown events, which report channel 0: 0x93 gives 0, not 3, whereas 0xC3 gives 3.
        const bool voice = one.status >= 0xA0 && one.status < 0xF0;
        EXPECT_EQ(node->channel(), voice ? one.status & 0x0F : 0);
        EXPECT_EQ(sequence->channelAssignments()[0]->channel, voice ? one.status & 0x0F : 0);
    }
}

TEST_F(EventWalk, ChannelMessagesKeepTheirDataBytesInOrder) {
    // All four messages sit at beat 0.0, so the indexes into found below also depend on events of
    // equal time being walked in the order they were added.
    test::addChannelMessage(track(0), 0.0, 0xC3, 12);
    test::addChannelMessage(track(0), 0.0, 0xE0, 0x00, 0x40);
    test::addChannelMessage(track(0), 0.0, 0xF2, 0x10, 0x20);
    test::addChannelMessage(track(0), 0.0, 0xA1, 60, 33);
    sequence->iterateEvents(track(0), 0);
    ASSERT_EQ(recorder->found.size(), 4u);
    const auto program = std::dynamic_pointer_cast<MidiProgramChangeEvent>(recorder->found[0].node);
    EXPECT_EQ(program->value(), 12);
    // Besides filing its node, a program change updates the sequence's patch for that channel:
    // 0xC3 with 12 sets channel 3 to 12.
    EXPECT_EQ(sequence->getPatchForChannel(3), 12);
    const auto bend = std::dynamic_pointer_cast<MidiPitchBendEvent>(recorder->found[1].node);
    EXPECT_EQ(bend->bend()->msb, 0x00);
    EXPECT_EQ(bend->bend()->lsb, 0x40);
    const auto pointer = std::dynamic_pointer_cast<SystemSongPositionPointerEvent>(recorder->found[2].node);
    EXPECT_EQ(pointer->msb(), 0x10);
    EXPECT_EQ(pointer->lsb(), 0x20);
    const auto pressure = std::dynamic_pointer_cast<MidiPolyPressureEvent>(recorder->found[3].node);
    EXPECT_EQ(pressure->number(), 60);
    EXPECT_EQ(pressure->value(), 33);
}

TEST_F(EventWalk, EventsWithoutANodeStillGrowTheSong) {
    // Unlike 0xF5 or 0xF7, which become unknown events, 0xF0 inside a channel message yields
    // neither a node nor a call.
    test::addChannelMessage(track(0), 3.0, 0xF0);
    ExtendedNoteOnEvent extended;
    extended.instrumentID = 7;
    ASSERT_EQ(MusicTrackNewExtendedNoteEvent(track(0), 5.0, &extended), noErr);
    sequence->iterateEvents(track(0), 0);
    EXPECT_TRUE(recorder->found.empty());
    EXPECT_TRUE(nodesOf(0).empty());
    // The length comes from the walk itself, not from filed nodes: it reaches the later event at
    // 5.0 although nothing was reported.
    EXPECT_EQ(sequence->getLength(), 5.0);
}

TEST_F(EventWalk, TempoEventsGoToTheTempoTrackNodeFromAnyTrack) {
    // Placed on track 2 to show that the event's type, not the track it was found in, sends it to
    // the tempo track node.
    ASSERT_EQ(MusicTrackNewExtendedTempoEvent(track(2), 4.0, 90.0), noErr);
    sequence->iterateEvents(track(2), 2);
    const auto& tempos = sequence->getSequenceNode()->tempoTrack()->events();
    ASSERT_EQ(tempos.size(), 1u);
    const auto tempo = std::dynamic_pointer_cast<TempoEvent>(tempos[0]);
    EXPECT_EQ(tempo->value(), 90.0);
    EXPECT_EQ(tempo->position(), 4.0);
    // 0xFF lies outside the channels 0 to 15, so a tempo node cannot pass for an event of a real
    // channel.
    EXPECT_EQ(tempo->channel(), 0xFF);
    EXPECT_EQ(recorder->names(), std::vector<std::string>{"foundTempoEvent"});
}

TEST_F(EventWalk, UserEventsKeepTheirLengthAndAtMost1024Bytes) {
    test::addUserData(track(1), 0.0, {1, 2, 3});
    test::addUserData(track(1), 1.0, test::countingBytes(2000));
    sequence->iterateEvents(track(1), 1);
    const auto& events = nodesOf(0);
    ASSERT_EQ(events.size(), 2u);
    const auto small = std::dynamic_pointer_cast<UserEvent>(events[0]);
    EXPECT_EQ(small->length(), 3u);
    EXPECT_EQ(small->data(), (test::Bytes{1, 2, 3}));
    const auto large = std::dynamic_pointer_cast<UserEvent>(events[1]);
    // length() keeps the size stated by the event while data() is cut to its first 1024 bytes.
    // Code reading the bytes must go by data().size(), as length() may be larger.
    EXPECT_EQ(large->length(), 2000u);
    EXPECT_EQ(large->data(), test::countingBytes(1024));
    EXPECT_EQ(recorder->names(), (std::vector<std::string>{"foundUserEvent", "foundUserEvent"}));
}

TEST_F(EventWalk, PlaceholderAndUnknownEventsLandOnTrackNodeZero) {
    const ParameterEvent parameter{.parameterID = 3};
    ASSERT_EQ(MusicTrackNewParameterEvent(track(2), 0.0, &parameter), noErr);
    const AUPresetEvent preset{};
    ASSERT_EQ(MusicTrackNewAUPresetEvent(track(2), 1.0, &preset), noErr);
    const std::uint32_t nothing = 0;
    // The MusicTrackNew... calls fix the type of what they write, so these type numbers have to be
    // planted through the fault helper.
    for (const MusicEventType type : {0u, 2u, 11u}) {
        ASSERT_EQ(faults::addEventOfAnyType(track(2), 2.0, type, &nothing, sizeof nothing), noErr);
    }
    sequence->iterateEvents(track(2), 2);
    EXPECT_EQ(recorder->names(),
              (std::vector<std::string>{"foundParameterEvent", "foundAUPresetEvent", "foundUnknownEvent",
                                        "foundUnknownEvent", "foundUnknownEvent"}));
    // All five land on node 0 although track 2 was walked: these kinds carry no channel to choose
    // a node by.
    EXPECT_EQ(nodesOf(0).size(), 5u);
    EXPECT_TRUE(std::dynamic_pointer_cast<AParameterEvent>(nodesOf(0)[0]));
    EXPECT_TRUE(std::dynamic_pointer_cast<AAUPresetEvent>(nodesOf(0)[1]));
}

TEST_F(EventWalk, ANoteBeyondTheTreesTracksLandsOnItsLastWithAWarning) {
    // Channel 12 has no node among the four, so the note goes to index 3, the last one. The
    // warning prints the number of nodes, 4, not that index.
    test::addNote(track(0), 0.0, 12, 60);
    sequence->iterateEvents(track(0), 0);
    EXPECT_EQ(nodesOf(3).size(), 1u);
    EXPECT_LINES({"Warnung: Der Spur Index wurde auf das Maximum (4) gesetzt. "});
}

TEST_F(EventWalk, AnEmptyOrAbsentTrackMakesNothing) {
    // Sets a length other than zero beforehand, so the check at the end can tell an untouched
    // length from one that was reset.
    sequence->setSequenceLength(2.0);
    sequence->iterateEvents(track(1), 1);
    EXPECT_TRUE(lines.take().empty());
    // The missing track costs one printed line, and the walk still records its index; the empty
    // track before it printed nothing.
    sequence->iterateEvents(nullptr, 2);
    EXPECT_LINES({"Fehler: Die Spur ist undefiniert."});
    EXPECT_TRUE(recorder->found.empty());
    EXPECT_EQ(sequence->getLength(), 2.0);
    // Both walks keep their assignment.
    EXPECT_EQ(sequence->channelAssignments().size(), 2u);
    EXPECT_EQ(faults::liveIteratorCount(), 0);
}

TEST_F(EventWalk, WithoutADelegateTheSameNodesAreFiled) {
    // Filing must not hang on the callback: a note, a meta event and a sysex still give three
    // nodes on node 0 with nobody to tell.
    sequence->setDelegate(nullptr);
    test::addNote(track(0), 0.0, 0, 60);
    test::addMeta(track(0), 1.0, META_TEXT, {'h', 'i'});
    test::addRawData(track(0), 2.0, {0xF0, 0x7E, 0xF7});
    sequence->iterateEvents(track(0), 0);
    EXPECT_EQ(nodesOf(0).size(), 3u);
}

TEST_F(EventWalk, AnEventWithoutItsRecordIsPassedOverWithALine) {
    test::addNote(track(0), 0.0, 0, 60);
    test::addChannelMessage(track(0), 1.0, 0xB0, 7, 1);
    test::addMeta(track(0), 2.0, META_TEXT, {'x'});
    test::addRawData(track(0), 3.0, {0xF0, 0xF7});
    test::addNote(track(0), 4.0, 0, 62);
    // Covers the first four events, one per kind of record: note, channel message, meta and sysex.
    // The fifth, note 62, has its data again and proves that the walk went on. The sysex prints a
    // line of its own wording.
    faults::yieldAbsentDataForNextEvents(4);
    sequence->iterateEvents(track(0), 0);
    EXPECT_EQ(recorder->names(), std::vector<std::string>{"foundNoteEvent"});
    EXPECT_EQ(std::dynamic_pointer_cast<MidiNoteEvent>(nodesOf(0).at(0))->number(), 62);
    EXPECT_LINES({"MIDISequence::Fehler: Es wurde ein NULL Pointer als Event übergeben!",
                  "MIDISequence::Fehler: Es wurde ein NULL Pointer als Event übergeben!",
                  "MIDISequence::Fehler: Es wurde ein NULL Pointer als Event übergeben!",
                  "MIDISequence::Error: Sysex event pointer is nil."});
}

TEST_F(EventWalk, AnEventThatCannotBeReadIsPassedOverNotRepeated) {
    test::addNote(track(0), 1.0, 0, 60);
    test::addNote(track(0), 6.0, 0, 62);
    // Fails exactly once, for the note at 1.0. Were the walk to retry that event instead of
    // stepping on, the second attempt would succeed and two notes would be found.
    faults::failNextCalls(faults::Call::MusicEventIteratorGetEventInfo, -10857, 1);
    sequence->iterateEvents(track(0), 0);
    ASSERT_EQ(recorder->found.size(), 1u);
    EXPECT_EQ(recorder->found[0].node->position(), 6.0);
    EXPECT_LINES({"MIDISequence::Fehler: -10857. \nZum Event konnten keine Informationen abgerufen werden."});
}

TEST_F(EventWalk, AStepThatFailsEndsTheWalk) {
    for (const faults::Call call :
         {faults::Call::MusicEventIteratorHasNextEvent, faults::Call::MusicEventIteratorNextEvent}) {
        SCOPED_TRACE(static_cast<int>(call));
        recorder->found.clear();
        sequence->clear(track(0));
        test::addNote(track(0), 0.0, 0, 60);
        test::addNote(track(0), 1.0, 0, 62);
        // A platform that keeps failing would hold a walk for ever.
        faults::failNextCalls(call, -10857, 1000);
        sequence->iterateEvents(track(0), 0);
        // The first note is handled before the walk tries to step, so it is reported; the second
        // is never reached.
        EXPECT_EQ(recorder->found.size(), 1u);
        const char* const warning =
            call == faults::Call::MusicEventIteratorHasNextEvent
                ? "MIDISequence::Warnung: -10857. \nDas Folge Event konnte nicht ermittelt werden."
                : "MIDISequence::Warnung: -10857. \nDas Folge Event konnte nicht abgerufen "
                  "werden (Ende der Spur?).";
        EXPECT_LINES(concat({warning}, statusReport(-10857, "Ende der Spur.")));
        EXPECT_EQ(faults::liveIteratorCount(), 0);
        // One walk uses up few of the 1000 armed failures. The rest would strike the next round,
        // which arms a different call and expects a different warning.
        faults::clearFaults();
    }
}

TEST_F(EventWalk, AnIteratorThatCannotBeMadeOrAskedEndsTheWalkWithItsLine) {
    test::addNote(track(0), 0.0, 0, 60);
    faults::failNextCalls(faults::Call::NewMusicEventIterator, -50);
    sequence->iterateEvents(track(0), 0);
    // This walk needs the iterator that the one before was refused, so the fault above must be
    // spent after a single call. Here the iterator already exists when the question fails, and the
    // count below shows it is still released.
    faults::failNextCalls(faults::Call::MusicEventIteratorHasCurrentEvent, -50);
    sequence->iterateEvents(track(0), 0);
    EXPECT_TRUE(recorder->found.empty());
    EXPECT_LINES({"MIDISequence::Fehler: -50. \nEs konnte kein Iterator erzeugt werden.",
                  "MIDISequence::Fehler: -50. \nEs konnte nicht festgestellt werden, ob sich Daten in der Spur "
                  "befinden."});
    EXPECT_EQ(faults::liveIteratorCount(), 0);
}

TEST_F(EventWalk, ADelegateMayWriteIntoTheTrackBeingWalked) {
    // Each note found adds another note later in the same track, up to
    // four: the walk reads every one of them once.
    class Extender : public test::RecordingDelegate {
    public:
        MusicTrack into;
        void foundNoteEvent(const std::shared_ptr<MidiNoteEvent>& event) override {
            // Recording first makes found.size() include the current note. Notes at 0.0, 1.0 and
            // 2.0 therefore add a successor, and the one at 3.0 is the fourth and adds none, which
            // gives the length of 3.0.
            RecordingDelegate::foundNoteEvent(event);
            if (found.size() < 4) {
                test::addNote(into, event->position() + 1.0, 0, 60);
            }
        }
    };
    const auto extender = std::make_shared<Extender>();
    // Must be set before the walk, as the callback writes to this track as soon as the first note
    // is found.
    extender->into = track(0);
    sequence->setDelegate(extender);
    test::addNote(track(0), 0.0, 0, 60);
    sequence->iterateEvents(track(0), 0);
    EXPECT_EQ(extender->found.size(), 4u);
    EXPECT_EQ(sequence->getLength(), 3.0);
}

TEST_F(EventWalk, ADelegateThatTakesTheTreeAwayEndsTheFilingNotTheWalk) {
    class TreeTaker : public test::RecordingDelegate {
    public:
        // A weak pointer keeps the delegate from owning the sequence it listens to. The callback
        // locks it without a check, which holds because the fixture keeps the sequence alive
        // during the walk.
        std::weak_ptr<MIDISequence> sequence;
        void foundNoteEvent(const std::shared_ptr<MidiNoteEvent>& event) override {
            RecordingDelegate::foundNoteEvent(event);
            // Removes the tree in the middle of a walk, so the walk has to look at the current
            // tree for later events and cope with there being none.
            sequence.lock()->setSequenceNode(nullptr);
        }
    };
    const auto taker = std::make_shared<TreeTaker>();
    taker->sequence = sequence;
    sequence->setDelegate(taker);
    test::addNote(track(0), 0.0, 0, 60);
    test::addNote(track(0), 1.0, 0, 62);
    ASSERT_EQ(MusicTrackNewExtendedTempoEvent(track(0), 2.0, 90.0), noErr);
    sequence->iterateEvents(track(0), 0);
    EXPECT_EQ(taker->found.size(), 1u);
    // Without a tree the second note and the tempo event are neither filed nor reported, yet the
    // length reaches the tempo event at 2.0, so the walk did run to the end of the track.
    EXPECT_EQ(sequence->getLength(), 2.0);
    EXPECT_EQ(faults::liveIteratorCount(), 0);
}

}  // namespace
}  // namespace zov
