/*
 * Checks an event that keeps a fixed 24-byte record and a message of varying length in one block,
 * with the first three message bytes inside the record and the others right behind it. The tests
 * build events from byte vectors, raw pointers and records in a render list, then copy, overwrite
 * and refill them. Throughout, the header's length, length() and array() have to describe the same
 * message. Warnings are checked through the lines captured by the fixture.
 */
#include "midi/events/au_midi_event_ex.h"

#include "midi/events/au_midi_event_copy.h"
#include "platform/audiounit/render_event_list.h"
#include "platform/dispatch/run_loop.h"
#include "tests/support/printed_lines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace {

using zov::AUMIDIEventEx;
using namespace platform::audiounit;
using platform::dispatch::RunLoop;
using Bytes = std::vector<std::uint8_t>;

// Values wrap after 255, so 300 bytes from 1 reach 255, go on with 0 and end at 44. Neighbouring
// bytes differ, which makes a shifted or cut copy show.
Bytes counting(std::size_t n, std::uint8_t first = 1) {
    Bytes bytes(n);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// The bytes that follow the 24-byte record in the event's block.
Bytes behindRecord(const AUMIDIEventEx& event, std::size_t n) {
    // The step is taken in bytes, not records. The result is the message from its fourth byte on,
    // so n may be at most the message length less three.
    const auto* start = reinterpret_cast<const std::uint8_t*>(event.pEvent()) + sizeof(AUMIDIEvent);
    return {start, start + n};
}

class AUMIDIEventExTest : public testing::Test {
protected:
    void SetUp() override { RunLoop::main().reset(); }

    // Taking the lines also removes them, which lets a test with several cases check each case's
    // output by itself.
    std::vector<std::string> printedLines() { return printed_.take(); }

    zov::test::PrintedLines printed_;
};

TEST_F(AUMIDIEventExTest, BuiltFromBytesHoldsRecordAndMessageInOneBlock) {
    const AUMIDIEventEx event(AURenderEventMIDI, {0x90, 0x3C, 0x64}, 3, 1234);
    // 24 bytes of record plus the full message length of 3, although those three bytes already sit
    // inside the record.
    EXPECT_EQ(event.size(), 27);
    const AUMIDIEvent& header = event.event();
    EXPECT_EQ(header.next, nullptr);
    EXPECT_EQ(header.eventSampleTime, 1234);
    EXPECT_EQ(header.eventType, AURenderEventMIDI);
    EXPECT_EQ(header.reserved, 0);
    EXPECT_EQ(header.length, 3);
    EXPECT_EQ(header.cable, 0);
    EXPECT_EQ(event.length(), 3u);
    EXPECT_EQ(event.array(), (Bytes{0x90, 0x3C, 0x64}));
    EXPECT_EQ(event.data(), header.data) << "the message starts at the record's data[0]";
    EXPECT_EQ(event.meta, 127);
    EXPECT_EQ(event.id, 0);
    EXPECT_EQ(event.beats, 0.0);
    EXPECT_EQ(event.duration, 0.0);
    EXPECT_TRUE(printedLines().empty());
}

TEST_F(AUMIDIEventExTest, ALengthAboveTheByteCountIsOnlyWarnedAbout) {
    struct Case {
        std::uint32_t length;
        std::vector<std::string> lines;
    };
    // The vector's own count decides what is stored. A length of 5 is reported and one of 1 passes
    // silently, yet all three cases keep three bytes.
    const Case cases[] = {
        {5, {"WARNING: The length parameter 5 is not equal to the data length 3."}},
        {3, {}},
        {1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const AUMIDIEventEx event(AURenderEventMIDI, {0x90, 0x3C, 0x64}, c.length, 0);
        EXPECT_EQ(event.event().length, 3);
        EXPECT_EQ(event.array(), (Bytes{0x90, 0x3C, 0x64}));
        EXPECT_EQ(printedLines(), c.lines);
    }
}

TEST_F(AUMIDIEventExTest, ASystemExclusiveMessageContinuesBehindTheRecord) {
    const Bytes sysex{0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0x01, 0xF7};
    // Given bytes alone, the constructor chooses the system exclusive type and sample time 0.
    const AUMIDIEventEx event(sysex);
    EXPECT_EQ(event.event().eventType, AURenderEventMIDISysEx);
    EXPECT_EQ(event.event().eventSampleTime, 0);
    EXPECT_EQ(event.event().length, 10);
    EXPECT_EQ(event.event().data[0], 0xF0);
    EXPECT_EQ(event.event().data[2], 0x10);
    // Of the ten bytes, three are in data and the other seven follow the record without a gap.
    EXPECT_EQ(behindRecord(event, 7), Bytes(sysex.begin() + 3, sysex.end()));
    EXPECT_EQ(event.array(), sysex);
}

TEST_F(AUMIDIEventExTest, AnEmptyMessageIsABareRecord) {
    const AUMIDIEventEx event(AURenderEventMIDI, Bytes{}, 0, 7);
    EXPECT_EQ(event.size(), 24);
    EXPECT_EQ(event.event().length, 0);
    EXPECT_TRUE(event.array().empty());
    EXPECT_EQ(event.toHex(), "");
    EXPECT_EQ(event.toText(), "");

    // The stated length of 12 has to give way here, or the constructor would read through the null
    // pointer.
    const AUMIDIEventEx fromNothing(AURenderEventMIDI, static_cast<const std::uint8_t*>(nullptr), 12, 7);
    EXPECT_EQ(fromNothing.length(), 0u) << "no bytes are read from a null pointer";
}

TEST_F(AUMIDIEventExTest, TextForms) {
    // Each byte takes two places, padded with a space and not a zero, so 0x07 becomes " 7".
    EXPECT_EQ(AUMIDIEventEx(AURenderEventMIDI, {0x90, 0x3C, 0x07}, 3, 0).toHex(), "903C 7");
    EXPECT_EQ(AUMIDIEventEx(Bytes{0x00, 0xFF}).toHex(), " 0FF");
    EXPECT_EQ(AUMIDIEventEx(Bytes{'C', 'h', 'o', 'r', 'u', 's'}).toText(), "Chorus");
    EXPECT_EQ(AUMIDIEventEx(Bytes{0xE9}).toText(), "\xC3\xA9") << "one character per byte, as UTF-8";
}

TEST_F(AUMIDIEventExTest, BuiltFromRawBytes) {
    // 300 does not fit in one byte, so a count narrowed to 8 bits would show up as 44. The
    // negative time checks that the sign survives.
    const Bytes message = counting(300);
    const AUMIDIEventEx event(AURenderEventMIDISysEx, message.data(), 300, -5);
    EXPECT_EQ(event.event().eventSampleTime, -5);
    EXPECT_EQ(event.event().length, 300);
    EXPECT_EQ(event.array(), message);
}

TEST_F(AUMIDIEventExTest, AMessageTooLongForTheRecordIsCutWhereHeaderAndPayloadStillAgree) {
    const Bytes huge(70000, 0x42);
    const AUMIDIEventEx event(huge);
    // 65535 is the most a 16-bit length can hold. Plain narrowing of 70000 would give 4464 and
    // leave the header at odds with the payload.
    EXPECT_EQ(event.event().length, 65535);
    EXPECT_EQ(event.length(), 65535u);
    EXPECT_EQ(event.size(), 24 + 65535);
    EXPECT_EQ(printedLines(), std::vector<std::string>{
                                  "WARNING: The data length 70000 exceeds the 65535 bytes an event can hold; "
                                  "the rest is dropped."});
}

TEST_F(AUMIDIEventExTest, BuiltFromARecordInPlaceReadsTheMessageBehindIt) {
    RenderEventList list;
    const Bytes sysex = counting(40, 0xF0);
    list.addMIDI(99, sysex, 5, AURenderEventMIDISysEx);
    // Set by hand so that the check below can tell a copied field from a default one.
    list[0].MIDI.reserved = 4;
    const AURenderEvent* record = list.head();

    // The message is read from the memory after the record, so the record must be passed by
    // reference from the list; a local copy of it would have only three message bytes.
    const AUMIDIEventEx event(record->MIDI, 40);
    EXPECT_EQ(event.event().eventSampleTime, 99);
    EXPECT_EQ(event.event().eventType, AURenderEventMIDISysEx);
    EXPECT_EQ(event.event().reserved, 4);
    EXPECT_EQ(event.event().cable, 5);
    EXPECT_EQ(event.array(), sysex);

    // A shorter length still brings the record's three data bytes along.
    const AUMIDIEventEx shorter(record->MIDI, 1);
    EXPECT_EQ(shorter.length(), 1u);
    EXPECT_EQ(shorter.event().data[1], sysex[1]);
    EXPECT_EQ(shorter.event().data[2], sysex[2]);
}

TEST_F(AUMIDIEventExTest, ACopyHasABlockOfItsOwnAndDefaultAnnotations) {
    AUMIDIEventEx original(AURenderEventMIDISysEx, counting(12), 12, 480);
    original.event().cable = 2;
    original.event().reserved = 1;
    original.meta = 0x51;
    original.beats = 4.0;

    const AUMIDIEventEx copy(original);
    // Byte 5 lies behind the record, so this write would show through if the copy shared the block
    // or took over only the record.
    original.data()[5] = 0;
    original.event().eventSampleTime = 0;

    EXPECT_EQ(copy.event().eventSampleTime, 480);
    EXPECT_EQ(copy.event().eventType, AURenderEventMIDISysEx);
    EXPECT_EQ(copy.event().cable, 2);
    EXPECT_EQ(copy.event().reserved, 1);
    EXPECT_EQ(copy.event().length, 12);
    EXPECT_EQ(copy.array(), counting(12));
    // The annotations are not carried over: 0x51 and 4.0 stay with the original, and the copy
    // starts with 127 and 0.0.
    EXPECT_EQ(copy.meta, 127);
    EXPECT_EQ(copy.beats, 0.0);
}

TEST_F(AUMIDIEventExTest, WritingTheRecordKeepsThePayloadAndItsCount) {
    AUMIDIEventEx event(AURenderEventMIDISysEx, counting(8), 8, 0);
    // This local header has just the 24 bytes of the record. Assigning it back replaces the first
    // three message bytes and leaves the five behind them alone.
    AUMIDIEvent header = event.event();
    header.data[0] = 0xAA;
    header.eventSampleTime = 77;
    event.event() = header;
    EXPECT_EQ(event.length(), 8u);
    EXPECT_EQ(event.array(), (Bytes{0xAA, 2, 3, 4, 5, 6, 7, 8}));
    event.with([](const AUMIDIEvent* record) { EXPECT_EQ(record->eventSampleTime, 77); });
}

// Refills of one pooled-size event (256 bytes of room), one after the
// other: after every accepted refill the header, `length()` and `array()`
// describe the new message, whatever the slot held before.
TEST_F(AUMIDIEventExTest, RefillsKeepHeaderAndPayloadInStep) {
    // The 256 zeros are there to give the block its room; a refill never gets more than that.
    AUMIDIEventEx event(AURenderEventMIDI, Bytes(256, 0), 256, 0);
    struct Refill {
        std::size_t length;
        bool accepted;
    };
    // The order matters. Going from 2 to 200 shows that room is measured by the block and not by
    // the last message, 257 is one byte too many, and 256 fits exactly.
    const Refill refills[] = {{10, true}, {2, true},  {200, true}, {3, true},
                              {257, false}, {256, true}, {0, true}, {4, true}};
    // Holds the last accepted message, which is what the event must still contain after a refused
    // one.
    Bytes current = event.array();
    AUEventSampleTime time = 0;
    for (const auto& refill : refills) {
        SCOPED_TRACE(refill.length);
        RenderEventList list;
        // Starting from the length makes successive messages differ in their first byte, so
        // leftovers are noticed: 200 is followed by 3, 4, 5.
        const Bytes message = counting(refill.length, static_cast<std::uint8_t>(refill.length));
        // Time moves on for refused refills too. The refill of 257 carries time 5, while the event
        // must keep 4 from the one before.
        list.addMIDI(++time, message, 1, AURenderEventMIDISysEx);
        event.InitializeWith(list.head()->MIDI);
        if (refill.accepted) {
            current = message;
            EXPECT_EQ(event.event().eventSampleTime, time);
        } else {
            EXPECT_NE(event.event().eventSampleTime, time);
        }
        EXPECT_EQ(event.array(), current);
        EXPECT_EQ(event.event().length, event.length());
    }
}

TEST_F(AUMIDIEventExTest, ARefillLongerThanTheEventsRoomChangesNothing) {
    AUMIDIEventEx small(AURenderEventMIDI, {0xC0, 5}, 2, 1);
    RenderEventList list;
    list.addMIDI(9, {0x90, 60, 100});
    list.addMIDI(10, {0xF0, 1, 2, 0xF7}, 0, AURenderEventMIDISysEx);
    const AURenderEvent* three = list.head();

    // The four-byte message is tried first, so the checks after it can compare with the values
    // from construction.
    small.InitializeWith(three->head.next->MIDI);
    EXPECT_EQ(small.event().eventSampleTime, 1);
    EXPECT_EQ(small.array(), (Bytes{0xC0, 5}));

    small.InitializeWith(three->MIDI);  // three bytes always fit in the record
    EXPECT_EQ(small.event().eventSampleTime, 9);
    EXPECT_EQ(small.array(), (Bytes{0x90, 60, 100}));
    // The pointer taken over leads into the list, so it may be followed only while the list
    // exists.
    EXPECT_EQ(small.event().next, three->head.next) << "the whole record is taken over";
}

TEST_F(AUMIDIEventExTest, ACopyForTheMainQueueRebuildsTheEvent) {
    // The slot has room for 256 bytes but will hold 20, so the copy has to go by the message
    // length and not by the room.
    AUMIDIEventEx pooled(AURenderEventMIDI, Bytes(256, 0), 256, 0);
    RenderEventList list;
    list.addMIDI(-3, counting(20, 0xF0), 2, AURenderEventMIDISysEx);
    pooled.InitializeWith(list.head()->MIDI);

    const zov::AUMIDIEventCopy copy = zov::AUMIDIEventCopy::from(pooled);
    const auto rebuilt = copy.makeEvent();
    EXPECT_EQ(rebuilt->event().eventType, AURenderEventMIDISysEx);
    EXPECT_EQ(rebuilt->event().eventSampleTime, -3);
    // The source had cable 2; type, time and bytes make the trip, the cable does not.
    EXPECT_EQ(rebuilt->event().cable, 0) << "built as a new event";
    EXPECT_EQ(rebuilt->array(), counting(20, 0xF0));
    EXPECT_TRUE(printedLines().empty());
}

}  // namespace
