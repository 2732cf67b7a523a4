// The node tree as render-event lists for an audio unit.
#include "midi/sequence/midi_sequence.h"
#include "tests/midi/sequence/sequence_test_support.h"

#include <gtest/gtest.h>
#include <limits>

namespace zov {
namespace {

using namespace platform::musicsequence;
using platform::audiounit::AURenderEventMIDI;
using platform::audiounit::AURenderEventMIDISysEx;
using test::Bytes;
using test::Lines;

// What the full list's tempo step says of a tempo track without events.
const char* const kNoTempoEvents = "MIDISequence::Warnung: Die Spur enthält keine Daten.";

struct RenderEvents : test::SequenceFixture {
    RenderEvents() { sequence->create(2); }

    template <typename Node, typename... Args>
    std::shared_ptr<Node> add(std::uint16_t trackIndex, Args&&... args) {
        auto node = std::make_shared<Node>(std::forward<Args>(args)...);
        sequence->getSequenceNode()->tracks().at(trackIndex)->addEvent(node);
        return node;
    }

    static Bytes bytesOf(const AUMIDIEvent& record) {
        return Bytes(record.data, record.data + std::min<std::size_t>(record.length, 3));
    }
};

TEST_F(RenderEvents, WithoutATreeBothListsAreEmptyAndSilent) {
    sequence->setSequenceNode(nullptr);
    EXPECT_TRUE(sequence->nodesToAUMIDIEvent(48000.0).empty());
    EXPECT_TRUE(sequence->nodesToAUMIDIEventRecords(48000.0).empty());
    EXPECT_TRUE(lines.take().empty());
}

TEST_F(RenderEvents, ANoteIsANoteOnAndANoteOffAtHalfASecondPerBeat) {
    add<MidiNoteEvent>(0, 1.5, 0.5f, 0, 60, 100, 64);
    const auto events = sequence->nodesToAUMIDIEvent(44100.0, 5);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]->event().eventSampleTime, 33075);
    EXPECT_EQ(events[0]->array(), (Bytes{0x90, 60, 100}));
    EXPECT_EQ(events[0]->beats, 1.5);
    EXPECT_EQ(events[0]->duration, 0.5);
    EXPECT_EQ(events[0]->event().cable, 5);
    EXPECT_EQ(events[0]->event().eventType, AURenderEventMIDI);
    EXPECT_EQ(events[1]->event().eventSampleTime, 44100);
    EXPECT_EQ(events[1]->array(), (Bytes{0x80, 60, 0}));  // no release velocity
    EXPECT_EQ(events[1]->beats, 2.0);
    EXPECT_EQ(events[1]->duration, 0.0);

    const auto records = sequence->nodesToAUMIDIEventRecords(44100.0);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].eventSampleTime, 33075);
    EXPECT_EQ(bytesOf(records[0]), (Bytes{0x90, 60, 100}));
    EXPECT_EQ(records[1].eventSampleTime, 44100);
    EXPECT_EQ(bytesOf(records[1]), (Bytes{0x80, 60, 0}));
    EXPECT_EQ(records[0].cable, 0);
    EXPECT_EQ(records[0].next, nullptr);
}

TEST_F(RenderEvents, ChannelMessagesCarryTheirBytes) {
    const struct {
        std::function<void()> add;
        Bytes bytes;
    } cases[] = {
        {[&] { add<MidiControllerEvent>(0, 0.0, 3, 7, 100); }, {0xB3, 0x07, 0x64}},
        {[&] { add<MidiProgramChangeEvent>(0, 0.0, 2, 5); }, {0xC2, 0x05}},
        {[&] { add<MidiChannelPressureEvent>(0, 0.0, 1, 9); }, {0xD1, 0x09}},
        {[&] {
             auto bend = add<MidiPitchBendEvent>(0);
             bend->bend()->msb = 0x40;
             bend->bend()->lsb = 0x01;
         },
         {0xE0, 0x40, 0x01}},
        {[&] { add<MidiPolyPressureEvent>(0, 0.0, 4, 60, 33); }, {0xA4, 60, 33}},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.bytes[0]);
        sequence->getSequenceNode()->clear();
        one.add();
        const auto events = sequence->nodesToAUMIDIEvent(48000.0);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]->array(), one.bytes);
        EXPECT_EQ(events[0]->event().length, one.bytes.size());
        const auto records = sequence->nodesToAUMIDIEventRecords(48000.0);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(bytesOf(records[0]), one.bytes);
        EXPECT_LINES({kNoTempoEvents});
    }
}

TEST_F(RenderEvents, MetaAndSystemExclusiveNodesCarryTheirDataInTheFullList) {
    add<MetaTextEvent>(0, 1.0, "abc");
    const auto sysex = add<SystemExclusiveEvent>(0);
    sysex->setData(3, {0xF0, 0x7E, 0xF7});
    const auto events = sequence->nodesToAUMIDIEvent(48000.0);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]->array(), (Bytes{0xF0, 0x7E, 0xF7}));
    EXPECT_EQ(events[0]->event().eventType, AURenderEventMIDISysEx);
    EXPECT_EQ(events[1]->array(), (Bytes{0xFD, 0x01, 0x00, 0x61, 0x62, 0x63}));
    EXPECT_EQ(events[1]->event().length, 6);
    EXPECT_EQ(events[1]->event().eventType, AURenderEventMIDISysEx);
    EXPECT_EQ(events[1]->meta, 1);
    const Lines printed = lines.take();
    EXPECT_EQ(printed.back(), " S Y S E X : length = 3 : ");

    const auto records = sequence->nodesToAUMIDIEventRecords(48000.0);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(bytesOf(records[0]), (Bytes{0xF0, 0, 0}));
    EXPECT_EQ(records[0].eventType, AURenderEventMIDISysEx);
    EXPECT_EQ(bytesOf(records[1]), (Bytes{0xFD, 0x01, 0}));
    EXPECT_EQ(records[1].eventType, AURenderEventMIDI);
    EXPECT_EQ(lines.take(), (Lines{"INVALID EVENT (type): AUMIDIEvent(next: nil, eventSampleTime: 0, eventType: 9, "
                                   "reserved: 0, length: 3, cable: 0, data: (240, 0, 0))"}));
}

TEST_F(RenderEvents, EmptyOrZeroPayloadsAreLeftOut) {
    add<MetaEndOfTrackEvent>(0, 1.0);
    const auto zeroLength = add<MetaTextEvent>(0, 1.0, "a");
    zeroLength->setLength(0);
    const auto user = add<UserEvent>(0);
    user->setData(2, {0, 1});
    EXPECT_TRUE(sequence->nodesToAUMIDIEvent(48000.0).empty());
    const Lines printed = lines.take();
    EXPECT_EQ(printed.at(0), kNoTempoEvents);
    EXPECT_EQ(printed.at(1), "error: data count of meta is zero.");
    EXPECT_EQ(printed.at(2), "error: meta length is smaller than 1.");
    EXPECT_EQ(printed.back(), "error: data of user event is 0.");
    EXPECT_EQ(printed.at(printed.size() - 2), " U S E R E V E N T : length = 2 : ");
    EXPECT_TRUE(sequence->nodesToAUMIDIEventRecords(48000.0).empty());
    EXPECT_TRUE(lines.take().empty());
}

TEST_F(RenderEvents, OtherNodesArePlaceholdersInOneListAndStopsInTheOther) {
    add<TempoEvent>(0);
    add<SystemClockEvent>(0, 0.5);
    const auto events = sequence->nodesToAUMIDIEvent(48000.0);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1]->array(), (Bytes{0, 0, 0}));
    EXPECT_EQ(events[1]->event().eventSampleTime, 12000);
    EXPECT_EQ(events[1]->beats, 0.0);
    EXPECT_LINES({kNoTempoEvents, "INVALID EVENT (status): Riv_Eriruz_Erazudare.AUMIDIEventEx",
                  "INVALID EVENT (status): Riv_Eriruz_Erazudare.AUMIDIEventEx"});
    EXPECT_TRUE(sequence->nodesToAUMIDIEventRecords(48000.0).empty());
    EXPECT_LINES(Lines(2, "stop"));
}

TEST_F(RenderEvents, TheListIsOrderedByTimeAndKeepsTheWalksOrderAtEqualTimes) {
    ASSERT_EQ(MusicTrackNewExtendedTempoEvent(tempoTrack(), 0.0, 100.0), noErr);
    add<MidiControllerEvent>(1, 0.0, 1, 1, 1);
    add<MidiControllerEvent>(0, 0.0, 0, 2, 2);
    add<MidiNoteEvent>(0, 0.0, 0.0f, 0, 60, 100, 0);  // its note-off right after its note-on
    add<MidiProgramChangeEvent>(0, -0.5, 0, 3);
    add<MetaMarkerEvent>(0, 2.0, "m");
    const auto pattern = std::make_shared<PatternNode>();
    pattern->addEvent(std::make_shared<MidiControllerEvent>(0.0, 0, 9, 9));
    sequence->getSequenceNode()->tracks()[0]->addPattern(pattern);
    const auto events = sequence->nodesToAUMIDIEvent(48000.0);
    std::vector<Bytes> order;
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i]->id, static_cast<std::int64_t>(i));
        const Bytes bytes = events[i]->array();
        order.push_back(Bytes(bytes.begin(), bytes.begin() + 2));
    }
    EXPECT_EQ(order, (std::vector<Bytes>{
                         {0xC0, 3}, {0xFD, 0x51}, {0xB0, 2}, {0x90, 60}, {0x80, 60}, {0xB1, 1}, {0xFD, 0x06}}));
    EXPECT_EQ(events[0]->event().eventSampleTime, -12000);
    EXPECT_EQ(events[1]->id, 1);  // the tempo event's place, no longer 1,000,000
}

TEST_F(RenderEvents, NodesWhoseTimeOrStatusCannotBeFormedAreLeftOutWithALine) {
    add<MidiControllerEvent>(0, std::numeric_limits<double>::quiet_NaN(), 0, 1, 1);
    add<MidiControllerEvent>(0, 1e300, 0, 1, 1);
    add<MidiNoteEvent>(0, 1.0, std::numeric_limits<float>::infinity(), 0, 60, 100, 0);
    add<MidiNoteEvent>(0, 3.8e14, 3.8e14f, 0, 60, 100, 0);  // each time fits, their sum does not
    add<MidiPitchBendEvent>(0)->setChannel(0x20);           // 0xE0 + 0x20 leaves the byte
    add<MidiNoteEvent>(0, 1.0, 1.0f, 0x70, 60, 100, 0);
    add<MidiNoteEvent>(0, 1.0, 1.0f, 16, 60, 100, 0);  // would be A0 3C 64, then 90 3C 00
    add<MidiControllerEvent>(0, 2.0, 0, 7, 7);
    const auto events = sequence->nodesToAUMIDIEvent(48000.0);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->array(), (Bytes{0xB0, 7, 7}));
    EXPECT_LINES({kNoTempoEvents, "error: the position nan has no sample time.",
                  "error: the position 1e+300 has no sample time.",
                  "error: the note at 1.0 has no sample time for its end.",
                  "error: the note at 380000000000000.0 has no sample time for its end.",
                  "error: status 224 and channel 32 do not make a status byte.",
                  "error: status 144 and channel 112 do not make a status byte.",
                  "error: status 144 and channel 16 do not make a status byte."});
    EXPECT_EQ(sequence->nodesToAUMIDIEventRecords(48000.0).size(), 1u);
}

TEST_F(RenderEvents, APayloadAnEventCannotHoldIsLeftOut) {
    add<MetaSequencerSpecificEvent>(0, 0.0, 0, Bytes(70000, 1));
    add<SystemExclusiveEvent>(0)->setData(0, Bytes(70000, 0xF0));
    EXPECT_TRUE(sequence->nodesToAUMIDIEvent(48000.0).empty());
    const Lines printed = lines.take();
    EXPECT_EQ(printed.at(1), "error: meta data of 70000 bytes does not fit an event.");
    EXPECT_EQ(printed.back(), "error: user event data of 70000 bytes does not fit an event.");
}

TEST_F(RenderEvents, PhraseEventsChangeNothing) {
    add<MidiNoteEvent>(0, 1.0, 1.0f, 0, 60, 100, 0);
    sequence->nodesToPhraseEvents();
    EXPECT_EQ(nodesOf(0).size(), 1u);
    EXPECT_TRUE(lines.take().empty());
}

}  // namespace
}  // namespace zov
