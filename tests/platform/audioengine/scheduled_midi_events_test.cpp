/*
 * Checks a queue of MIDI events that are posted with frame offsets and handed out cycle by cycle
 * as a linked list of render events. Each test reserves room and, where rates matter, sets the
 * unit's rate before it posts; takeDue then gets a cycle's start time and length and returns what
 * falls inside. The helpers post short messages and flatten the returned list, so order and times
 * compare in one step.
 */
#include "platform/audioengine/scheduled_midi_events.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

namespace ae = platform::audioengine;
namespace pa = platform::audiounit;

// (sample time, first byte) of every record of a list.
std::vector<std::pair<std::int64_t, int>> listed(const pa::AURenderEvent* event) {
    std::vector<std::pair<std::int64_t, int>> out;
    // A null list, which is what takeDue gives when nothing is due, comes out as an empty vector.
    for (; event != nullptr; event = event->head.next) {
        out.emplace_back(event->head.eventSampleTime, pa::midiBytes(*event)[0]);
    }
    return out;
}

void post(ae::ScheduledMIDIEvents& events, std::int64_t offset, std::uint8_t status, double rate = 48000.0) {
    const std::uint8_t message[] = {status, 60, 100};
    EXPECT_TRUE(events.post(offset, rate, message));
}

TEST(ScheduledMIDIEvents, DueEventsComeInTimeOrderOnTheUnitsTimeLineAndLaterOnesWait) {
    ae::ScheduledMIDIEvents events;
    events.reserve();
    events.setSampleRate(48000.0);
    // Two tracks' worth, posted track after track.
    post(events, 700, 0x90);
    post(events, 100, 0x91);
    post(events, 100, 0x92);  // after 0x91: same time, posted later
    post(events, -5, 0x93);   // late: at the start
    post(events, 511, 0x94);
    // The cycle covers offsets 0 to 511, so 511 is the last to go out, at 10000 + 511, while 700
    // stays queued.
    EXPECT_EQ(listed(events.takeDue(10000, 512)),
              (std::vector<std::pair<std::int64_t, int>>{{10000, 0x93}, {10100, 0x91}, {10100, 0x92}, {10511, 0x94}}));
    EXPECT_EQ(events.size(), 1u);
    post(events, 0, 0x95);  // the next cycle's own
    // Offsets count from the start of the coming cycle, so the waiting event has 700 - 512 = 188
    // frames left and lands at 10512 + 188 = 10700.
    EXPECT_EQ(listed(events.takeDue(10512, 512)),
              (std::vector<std::pair<std::int64_t, int>>{{10512, 0x95}, {10700, 0x90}}));
    EXPECT_EQ(events.takeDue(11024, 512), nullptr);
}

TEST(ScheduledMIDIEvents, OffsetsAtTheEnginesRateBecomeTheUnitsFrames) {
    ae::ScheduledMIDIEvents events;
    events.reserve();
    events.setSampleRate(44100.0);
    post(events, 480, 0x90, 48000.0);  // 10 ms
    // 480 frames at 48000 Hz become 480 * 44100 / 48000 = 441 of the unit's.
    EXPECT_EQ(listed(events.takeDue(0, 512)), (std::vector<std::pair<std::int64_t, int>>{{441, 0x90}}));
}

TEST(ScheduledMIDIEvents, WithoutRoomEventsAreRefusedAndCounted) {
    ae::ScheduledMIDIEvents unreserved;
    const std::uint8_t note[] = {0x90, 60, 100};
    EXPECT_FALSE(unreserved.post(0, 48000.0, note)) << "no room is made on the render thread";

    ae::ScheduledMIDIEvents events;
    events.reserve();
    for (std::size_t n = 0; n < ae::ScheduledMIDIEvents::kRecordSlots; ++n) {
        ASSERT_TRUE(events.post(0, 48000.0, note));
    }
    EXPECT_FALSE(events.post(0, 48000.0, note));
    const std::vector<std::uint8_t> tooLong(ae::ScheduledMIDIEvents::kMessageBytes + 1, 0xF0);
    EXPECT_FALSE(events.post(0, 48000.0, tooLong, pa::AURenderEventMIDISysEx));
    // The count belongs to each queue: the refusal by the unreserved one is not in it.
    EXPECT_EQ(events.refused(), 2u);

    // A long system-exclusive message runs on behind its record, whole.
    events.takeDue(0, 512);
    // Taking the due events above emptied the full queue, without which this post would find no
    // slot.
    std::vector<std::uint8_t> sysex(1000, 0x11);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    ASSERT_TRUE(events.post(3, 48000.0, sysex, pa::AURenderEventMIDISysEx));
    const pa::AURenderEvent* head = events.takeDue(0, 512);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->head.eventType, pa::AURenderEventMIDISysEx);
    EXPECT_EQ(head->MIDI.length, 1000);
    EXPECT_EQ(std::vector<std::uint8_t>(pa::midiBytes(*head), pa::midiBytes(*head) + 1000), sysex);
}

}  // namespace
