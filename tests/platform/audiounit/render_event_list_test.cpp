/*
 * Checks the list that packs render events into linked records for a render block to walk. Events
 * are appended through the add calls and read back from `head` by following `next` until null. The
 * tests cover linking order, messages longer than a record's own data, the length limit, and reuse
 * of a reserved list without touching the heap.
 */
#include "platform/audiounit/render_event_list.h"

#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace {

using namespace platform::audiounit;

TEST(RenderEventTest, ImmediateSampleTimeHasThePlatformBitPattern) {
    // Viewed as a signed 64-bit value this is -4294967296, so an immediate event's time is
    // negative and cannot be confused with an ordinary position counted from zero.
    EXPECT_EQ(static_cast<std::uint64_t>(AUEventSampleTimeImmediate), 0xFFFFFFFF00000000ull);
}

// The sample times 30, 10, 20 and 5 are deliberately out of order: the list does not sort, so a
// caller that needs events in time order must add them that way.
TEST(RenderEventListTest, RecordsAreLinkedInTheOrderAdded) {
    RenderEventList list;
    EXPECT_EQ(list.head(), nullptr);
    list.addMIDI(30, {0x90, 60, 100});
    list.addParameter(10, 7, 0.5f);
    list.addParameterRamp(20, 8, 0.25f, 64);
    list.addMIDI(5, {0xF8}, 3, AURenderEventMIDISysEx);

    const AURenderEvent* event = list.head();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->MIDI.eventType, AURenderEventMIDI);
    EXPECT_EQ(event->MIDI.eventSampleTime, 30);
    EXPECT_EQ(event->MIDI.length, 3);
    EXPECT_EQ(event->MIDI.data[0], 0x90);
    EXPECT_EQ(event->MIDI.data[2], 100);

    // Each record is reached through `head` and then read through the member that fits its event
    // type.
    event = event->head.next;
    EXPECT_EQ(event->parameter.eventType, AURenderEventParameter);
    EXPECT_EQ(event->parameter.parameterAddress, 7u);
    EXPECT_EQ(event->parameter.value, 0.5f);

    event = event->head.next;
    EXPECT_EQ(event->parameter.eventType, AURenderEventParameterRamp);
    EXPECT_EQ(event->parameter.rampDurationSampleFrames, 64u);

    event = event->head.next;
    EXPECT_EQ(event->MIDI.eventType, AURenderEventMIDISysEx);
    EXPECT_EQ(event->MIDI.cable, 3);
    EXPECT_EQ(event->MIDI.length, 1);
    EXPECT_EQ(event->head.next, nullptr);
}

TEST(RenderEventListTest, LongMessagesRunOnBehindTheRecordWithoutAGap) {
    // 275 bytes still fit in one record; 276 and 1000 continue behind it.
    for (const std::size_t length : {std::size_t{275}, std::size_t{276}, std::size_t{1000}}) {
        SCOPED_TRACE(length);
        std::vector<std::uint8_t> message(length);
        // The byte values count up and wrap to 0 after 255, so a shifted or missing piece of the
        // message would show in the comparison.
        std::iota(message.begin(), message.end(), std::uint8_t{0});
        RenderEventList list;
        list.addMIDI(0, message, 0, AURenderEventMIDISysEx);
        // A second event gives the long message a neighbour, which would overwrite its tail if the
        // next record were placed by the fixed record size alone.
        list.addMIDI(1, {0x80, 60, 0});

        const AURenderEvent* first = list.head();
        ASSERT_EQ(first->MIDI.length, length);
        EXPECT_EQ(std::memcmp(midiBytes(*first), message.data(), length), 0);
        const AURenderEvent* second = first->head.next;
        ASSERT_NE(second, nullptr);
        EXPECT_GE(reinterpret_cast<const std::uint8_t*>(second), midiBytes(*first) + length)
            << "the next record starts after the message";
        EXPECT_EQ(second->MIDI.data[0], 0x80);
    }
}

TEST(RenderEventListTest, MessagesAreCutAtTheLongestLengthARecordCanHold) {
    RenderEventList list;
    // The length field holds at most 65535, so of 70000 bytes the last 4465 are dropped; the event
    // itself is still added.
    list.addMIDI(0, std::vector<std::uint8_t>(70000, 0x55), 0, AURenderEventMIDISysEx);
    EXPECT_EQ(list.head()->MIDI.length, 65535);
}

TEST(RenderEventListTest, AReservedListIsRebuiltWithoutAllocating) {
    RenderEventList list;
    // Each cycle adds 62 events, 60 notes plus one long message and one parameter, which fits the
    // 64 reserved; the 1000-byte message fits in the 4096.
    list.reserve(64, 4096);
    const std::vector<std::uint8_t> sysex(1000, 0x11);
    // Counting starts after the reservation and the message vector, whose own allocations must not
    // be included.
    zov::test::AllocationCounter allocations;
    for (int cycle = 0; cycle < 4; ++cycle) {
        // Clearing must keep the reserved storage, otherwise the following cycles would allocate
        // again.
        list.clear();
        for (int i = 0; i < 60; ++i) {
            list.addMIDI(i, {0x90, 60, 100});
        }
        list.addMIDI(60, sysex, 0, AURenderEventMIDISysEx);
        list.addParameter(61, 3, 1.0f);
        ASSERT_NE(list.head(), nullptr);
    }
    EXPECT_EQ(allocations.count(), 0u);
}

}  // namespace
