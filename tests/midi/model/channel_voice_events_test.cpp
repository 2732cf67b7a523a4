/*
 * Checks the channel voice nodes and the PitchBend value they can share: the defaults of a new
 * node, the order of constructor arguments, the status byte and the dumped text. A node's status
 * byte is its status mask plus its channel, and neither part is range checked. PitchBend holds two
 * bytes and a combined word that are brought into step by setIntValue() and getIntValue(), not by
 * writing a byte. Dump tests capture printed lines and compare them with the base lines common to
 * event nodes.
 */
#include "midi/model/channel_voice_events.h"

#include "tests/midi/model/node_test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace zov;
using zov::test::Lines;
using zov::test::PrintedLines;

TEST(ChannelVoiceEventsTest, EachKindStartsWithItsStatus) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<EventNode>()> make;
        int statusMask, channel;
    };
    // Tempo is the odd one out: it has no status mask and its channel is 255, so its status byte
    // is 0 + 255 = 255.
    const Case cases[] = {
        {"unknown", [] { return std::make_shared<UnknownEvent>(); }, 0x00, 0},
        {"tempo", [] { return std::make_shared<TempoEvent>(); }, 0x00, 255},
        {"note", [] { return std::make_shared<MidiNoteEvent>(); }, 0x90, 0},
        {"poly pressure", [] { return std::make_shared<MidiPolyPressureEvent>(); }, 0xA0, 0},
        {"controller", [] { return std::make_shared<MidiControllerEvent>(); }, 0xB0, 0},
        {"program change", [] { return std::make_shared<MidiProgramChangeEvent>(); }, 0xC0, 0},
        {"channel pressure", [] { return std::make_shared<MidiChannelPressureEvent>(); }, 0xD0, 0},
        {"pitch bend", [] { return std::make_shared<MidiPitchBendEvent>(); }, 0xE0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto node = c.make();
        EXPECT_EQ(node->statusMask(), c.statusMask);
        EXPECT_EQ(node->channel(), c.channel);
        EXPECT_EQ(node->getStausByte(), (c.statusMask + c.channel) & 0xFF);
        EXPECT_EQ(node->uid(), -1);
        EXPECT_EQ(node->position(), 0.0);
    }
    const MidiNoteEvent note;
    EXPECT_EQ(note.duration(), 0.0f);
    EXPECT_EQ(note.number() + note.velocity() + note.releaseVelocity(), 0);
    EXPECT_EQ(TempoEvent().value(), 120.0);
}

TEST(ChannelVoiceEventsTest, PositionalConstructorsStoreEveryArgumentUnchecked) {
    const MidiNoteEvent note(1.0, 0.5f, 2, 60, 100, 64);
    EXPECT_EQ(note.position(), 1.0);
    EXPECT_EQ(note.duration(), 0.5f);
    EXPECT_EQ(note.channel(), 2);
    EXPECT_EQ(note.number(), 60);
    EXPECT_EQ(note.velocity(), 100);
    EXPECT_EQ(note.releaseVelocity(), 64);
    EXPECT_EQ(note.statusMask(), 0x90);

    // Out-of-range arguments are kept as they are. Channel 20 spills into the high nibble of the
    // status byte: 0x90 + 20 is 0xA4, which reads as poly pressure on channel 4.
    const MidiNoteEvent wild(0.0, 1.0f, 20, 255, 200, 128);
    EXPECT_EQ(wild.channel(), 20);
    EXPECT_EQ(wild.velocity(), 200);
    EXPECT_EQ(wild.getStausByte(), 0x90 + 20);

    const MidiPolyPressureEvent poly(2.0, 3, 64, 90);
    EXPECT_EQ(poly.position() + poly.channel() + poly.number() + poly.value(), 2.0 + 3 + 64 + 90);
    const MidiControllerEvent controller(2.5, 15, 7, 127);
    EXPECT_EQ(controller.getStausByte(), 0xBF);
    EXPECT_EQ(controller.number(), 7);
    EXPECT_EQ(controller.value(), 127);
    const MidiProgramChangeEvent program(3.0, 9, 42);
    EXPECT_EQ(program.getStausByte(), 0xC9);
    EXPECT_EQ(program.value(), 42);
    const MidiChannelPressureEvent pressure(4.0, 1, 33);
    EXPECT_EQ(pressure.getStausByte(), 0xD1);
    EXPECT_EQ(pressure.value(), 33);
}

TEST(ChannelVoiceEventsTest, PitchBendNodesShareTheGivenBend) {
    const MidiPitchBendEvent a;
    const MidiPitchBendEvent b;
    ASSERT_NE(a.bend(), nullptr);
    // Two default nodes must own separate bends, or setting one would bend the other.
    EXPECT_NE(a.bend(), b.bend());

    const auto bend = std::make_shared<PitchBend>();
    const MidiPitchBendEvent shared(1.5, 4, bend);
    EXPECT_EQ(shared.bend(), bend);
    // Writing through the test's own pointer after construction shows that the node holds the same
    // object and not a copy.
    bend->msb = 0x12;
    EXPECT_EQ(shared.bend()->msb, 0x12);
    EXPECT_EQ(shared.getStausByte(), 0xE4);
}

TEST(PitchBendTest, TheWordIsMsbPlus256TimesLsb) {
    struct Case {
        std::uint8_t msb, lsb;
        std::uint16_t word;
    };
    // The lsb field is the high half of the word: msb 0x34 and lsb 0x12 give 0x34 + 256 * 0x12 =
    // 0x1234, and 0 with 64 gives 16384.
    const Case cases[] = {{0, 0, 0}, {0, 64, 16384}, {127, 127, 32639}, {0x34, 0x12, 0x1234}, {255, 255, 65535}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        PitchBend bend;
        bend.msb = c.msb;
        bend.lsb = c.lsb;
        // This call has to come first, because it is what combines the two bytes into value. The
        // checks of value and ptr below read its result.
        EXPECT_EQ(bend.getIntValue(), c.word);
        EXPECT_EQ(bend.value, c.word);
        ASSERT_NE(bend.ptr, nullptr);
        EXPECT_EQ(*bend.ptr, c.word);

        PitchBend split;
        // The opposite direction: setIntValue() fills both bytes and value at once, so value is
        // right here before any getIntValue().
        split.setIntValue(c.word);
        EXPECT_EQ(split.msb, c.msb);
        EXPECT_EQ(split.lsb, c.lsb);
        EXPECT_EQ(split.value, c.word);
        EXPECT_EQ(split.getIntValue(), c.word);
    }
}

TEST(PitchBendTest, WritingABytesLeavesTheValueUntilTheNextRead) {
    PitchBend bend;
    bend.setIntValue(0x1234);
    bend.msb = 0;
    // The stored word is stale on purpose here. Only lsb 0x12 is left, so the read below computes
    // 0x12 * 256 = 0x1200 and stores that in value.
    EXPECT_EQ(bend.value, 0x1234);
    EXPECT_EQ(bend.getIntValue(), 0x1200);
    EXPECT_EQ(bend.value, 0x1200);
}

TEST(ChannelVoiceEventsTest, OnlyTempoAndNoteNodesAddDumpLines) {
    PrintedLines printed;
    MidiControllerEvent(0.0, 0, 7, 100).dumpout();
    // The controller's number 7 and value 100 do not show up in its dump. The comparison also
    // relies on take() emptying the capture, as the next one expects the tempo's lines alone.
    EXPECT_EQ(printed.take(), test::freshBaseLines(0xB0));

    TempoEvent().dumpout();
    EXPECT_EQ(printed.take(), test::concat(test::freshBaseLines(0, 255), {"\t\tvalue: 120.0."}));

    MidiNoteEvent note;
    note.setDuration(0.5f);
    note.setNumber(64);
    note.setVelocity(100);
    note.setReleaseVelocity(7);
    note.dumpout();
    EXPECT_EQ(printed.take(), test::concat(test::freshBaseLines(0x90), {"\t\tduration: 0.5.", "\t\tnumber: 64.",
                                                                       "\t\tvelocity: 100.",
                                                                       "\t\treleaseVelocity: 7."}));
}

TEST(ChannelVoiceEventsTest, NumbersPrintInTheirShortestForm) {
    PrintedLines printed;
    MidiNoteEvent note;
    note.setDuration(0.1f);
    note.setPosition(100000.0);
    note.dumpout();
    const Lines lines = printed.take();
    // The base lines take indexes 0 to 6, with the position at 5, so the note's own lines begin at
    // 7. The last dot ends the line and is not part of the number.
    EXPECT_EQ(lines[5], "\t\tposition: 100000.0.");
    // 0.1f widened to double would print as 0.10000000149..., so the duration has to be formatted
    // as a float.
    EXPECT_EQ(lines[7], "\t\tduration: 0.1.");

    TempoEvent tempo;
    tempo.setValue(133.33);
    tempo.dumpout();
    EXPECT_EQ(printed.take().back(), "\t\tvalue: 133.33.");
}

}  // namespace
