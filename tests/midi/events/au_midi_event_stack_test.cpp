/*
 * Hands out preallocated MIDI events from a fixed ring of 512, so that code on the render path can
 * fill one without allocating. Requests go round in turn, and an event comes back for reuse after
 * 512 further requests. The events are shared objects: one that a caller keeps outlives its pool,
 * but a pool still alive will hand it out again.
 */
#include "midi/events/au_midi_event_stack.h"

#include "midi/events/au_midi_event_copy.h"
#include "platform/audiounit/render_event_list.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {

using zov::AUMIDIEventEx;
using zov::AUMIDIEventStack;
using namespace platform::audiounit;

TEST(AUMIDIEventStackTest, EveryEventIsAnEmptyMIDIEventWithRoomForMAXBYTES) {
    AUMIDIEventStack pool;
    // Collects the addresses, so a repeated event within the first round would leave fewer than
    // 512 entries.
    std::set<const AUMIDIEventEx*> distinct;
    for (int i = 0; i < AUMIDIEventStack::MAXEVENTS; ++i) {
        const auto& event = pool.next();
        distinct.insert(event.get());
        ASSERT_EQ(event->event().eventType, AURenderEventMIDI);
        ASSERT_EQ(event->event().length, 256);
        ASSERT_EQ(event->length(), 256u);
        ASSERT_EQ(event->size(), 280);
        ASSERT_EQ(event->event().eventSampleTime, 0);
        ASSERT_EQ(event->meta, 127);
        ASSERT_EQ(event->array(), std::vector<std::uint8_t>(256, 0));
    }
    EXPECT_EQ(distinct.size(), 512u);
}

TEST(AUMIDIEventStackTest, EventsAreHandedOutInTurn) {
    AUMIDIEventStack pool;
    // Bare pointers are enough here, because the pool keeps its events alive for the whole test.
    std::vector<const AUMIDIEventEx*> firstRound;
    for (int i = 0; i < 512; ++i) {
        firstRound.push_back(pool.next().get());
    }
    EXPECT_NE(firstRound[0], firstRound[1]);
    EXPECT_EQ(pool.next().get(), firstRound[0]) << "the 513th request starts the round again";
    EXPECT_EQ(pool.next().get(), firstRound[1]);

    // Made while the first pool still lives, so its events cannot reuse freed addresses and match
    // by accident.
    AUMIDIEventStack fresh;
    EXPECT_FALSE(std::count(firstRound.begin(), firstRound.end(), fresh.next().get()))
        << "a new pool has events of its own";
}

TEST(AUMIDIEventStackTest, AKeptEventOutlivesThePool) {
    std::shared_ptr<AUMIDIEventEx> kept;
    {
        AUMIDIEventStack pool;
        // Shares ownership, so the event stays when the pool is destroyed at the end of this
        // block.
        kept = pool.next();
    }
    EXPECT_EQ(kept->length(), 256u);
}

// What the render block does for each host MIDI event: take a pooled event,
// refill it from the record in place and copy it for the main queue.
TEST(AUMIDIEventStackTest, TheRefillPathAllocatesNothing) {
    AUMIDIEventStack pool;
    RenderEventList list;
    list.addMIDI(0, {0x90, 60, 100});
    // 256 bytes fill an event's room exactly, the longest message that fits.
    list.addMIDI(1, std::vector<std::uint8_t>(256, 0x11), 0, AURenderEventMIDISysEx);
    list.addMIDI(2, {0xB0, 64, 127});
    const AURenderEvent* head = list.head();

    // Started after the pool and the list are built, since their own allocations must not count.
    zov::test::AllocationCounter allocations;
    std::uint64_t sum = 0;
    // 600 cycles of three records make 1800 requests, more than three rounds of the 512 events. As
    // 512 is no multiple of 3, an event meets a different record in the next round, so long and
    // short messages follow each other in the same storage.
    for (int cycle = 0; cycle < 600; ++cycle) {
        for (const AURenderEvent* record = head; record != nullptr; record = record->head.next) {
            AUMIDIEventEx& event = *pool.next();
            event.InitializeWith(record->MIDI);
            const auto copy = zov::AUMIDIEventCopy::from(event);
            sum += copy.count;
        }
    }
    EXPECT_EQ(allocations.count(), 0u);
    // Shows that the copies really carried their bytes: 262 for each cycle, 157200 in all.
    EXPECT_EQ(sum, 600u * (3 + 256 + 3));
}

}  // namespace
