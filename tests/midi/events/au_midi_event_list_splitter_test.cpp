/*
 * Picks out of one host event list the records meant for a single instance and links them into a
 * new list in input order. The instance number is matched with the low nibble of the status byte,
 * both for channel messages and for system messages. For ordinary instances the splitter holds the
 * list and frees it on replacement or request. Instance -1 collects the system messages instead,
 * and its list belongs to the caller.
 */
#include "midi/events/au_midi_event_list_splitter.h"

#include "platform/audiounit/render_event_list.h"
#include "tests/midi/events/render_list_reading.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using namespace platform::audiounit;
using zov::AUMIDIEventListSplitter;
using zov::ChannelFilter;
using zov::test::midiViews;
using zov::test::sampleTimes;
using zov::test::statusAndKey;
using Keys = std::vector<int>;

class AUMIDIEventListSplitterTest : public testing::Test {
protected:
    // Keys of the list for `instance`; a list for -1 is freed here.
    Keys split(const AURenderEvent* events, std::int64_t instance) {
        const AURenderEvent* list = splitter_->splitRealtimeEventListHead(events, instance);
        // The keys are copied out first, because a list for -1 is freed just below.
        Keys keys = statusAndKey(list);
        if (instance == -1) {
            // The splitter returns a pointer to const, while the free function takes a mutable
            // one, hence the cast.
            zov::freeRenderEventList(const_cast<AURenderEvent*>(list));
        }
        return keys;
    }

    std::unique_ptr<AUMIDIEventListSplitter> splitter_ = ChannelFilter::create<AUMIDIEventListSplitter>();
};

TEST_F(AUMIDIEventListSplitterTest, EachInstanceGetsItsChannelAndTheSystemMessagesOfItsLowNibble) {
    RenderEventList host;
    host.addMIDI(0, {0x93, 60, 100});
    host.addMIDI(1, {0xF8});
    host.addMIDI(2, {0xF0, 1, 0xF7}, 0, AURenderEventMIDISysEx);
    host.addMIDI(3, {0xFE});
    // A data byte as status belongs to no instance, not even to 0, which its low nibble would
    // match.
    host.addMIDI(4, {0x20, 1});
    host.addParameter(5, 0, 1.0f);
    struct Case {
        std::int64_t instance;
        Keys keys;
    };
    // 0xF8 goes to instance 8, 0xF0 to 0 and 0xFE to 14. Instance 1 matches nothing, and -1 gets
    // the three system messages but not the note on channel 3.
    const Case cases[] = {
        {3, {0x933C}}, {8, {0xF800}}, {0, {0xF001}}, {14, {0xFE00}}, {1, {}},
        {-1, {0xF800, 0xF001, 0xFE00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.instance);
        EXPECT_EQ(split(host.head(), c.instance), c.keys);
    }
    splitter_->mute(3);
    // The channel filter applies here too: the same note that instance 3 got above is now held
    // back.
    EXPECT_EQ(split(host.head(), 3), Keys{});
}

TEST_F(AUMIDIEventListSplitterTest, InstancesOutOfRangeGetNothingAndChangeNothing) {
    RenderEventList host;
    host.addMIDI(0, {0x90, 60, 100});
    const AURenderEvent* held = splitter_->splitRealtimeEventListHead(host.head(), 0);
    // 16 is the first number past the instances and -2 the first below the special -1. Both the
    // split and the free have to ignore them, or instance 0's list would be at risk.
    for (const std::int64_t instance : {std::int64_t{16}, std::int64_t{-2}, std::int64_t{1000}}) {
        EXPECT_EQ(splitter_->splitRealtimeEventListHead(host.head(), instance), nullptr);
        splitter_->deallocateRealtimeEventListHead(instance);
    }
    EXPECT_EQ(splitter_->channelHead(0), held);
}

TEST_F(AUMIDIEventListSplitterTest, AWalkThatKeepsNothingLeavesTheHeldList) {
    RenderEventList host;
    host.addMIDI(0, {0x95, 60, 100});
    const AURenderEvent* held = splitter_->splitRealtimeEventListHead(host.head(), 5);
    ASSERT_NE(held, nullptr);

    RenderEventList parameters;
    parameters.addParameter(0, 1, 0.5f);
    // Typed as system exclusive, but its first byte is no status, so the walk does not keep it.
    parameters.addMIDI(1, {0x7F, 0x7F}, 0, AURenderEventMIDISysEx);
    // Nothing was kept, so instance 5's earlier list survives although null is returned. The next
    // call, with a null head, behaves the same way.
    EXPECT_EQ(splitter_->splitRealtimeEventListHead(parameters.head(), 5), nullptr);
    EXPECT_EQ(splitter_->splitRealtimeEventListHead(nullptr, 5), nullptr);
    EXPECT_EQ(splitter_->channelHead(5), held);
    EXPECT_EQ(statusAndKey(held), Keys{0x953C});

    // Kept by the walk, but none for instance 5: the held list goes.
    RenderEventList others;
    others.addMIDI(0, {0xF8});
    others.addMIDI(1, {0x92, 60, 100});
    // The return value is null as before, but this time the earlier list is freed, so held must
    // not be read from here on.
    EXPECT_EQ(splitter_->splitRealtimeEventListHead(others.head(), 5), nullptr);
    EXPECT_EQ(splitter_->channelHead(5), nullptr);
}

TEST_F(AUMIDIEventListSplitterTest, TheInputOrderIsKeptAndTheRecordsAreCopiedWhole) {
    std::vector<std::uint8_t> sysex(300);
    // Starts at 0xF0, whose low nibble is 0, so this message goes to the same instance as the two
    // notes on channel 0.
    std::iota(sysex.begin(), sysex.end(), std::uint8_t{0xF0});
    RenderEventList host;
    host.addMIDI(30, {0x90, 1, 100}, 6);
    host.addMIDI(10, sysex, 2, AURenderEventMIDISysEx);
    host.addMIDI(20, {0x90, 2, 100});
    host[0].MIDI.reserved = 7;
    const AURenderEvent* list = splitter_->splitRealtimeEventListHead(host.head(), 0);
    // Still 30, 10, 20: the splitter does not sort, so a caller that needs time order has to sort
    // separately.
    EXPECT_EQ(sampleTimes(list), (std::vector<std::int64_t>{30, 10, 20}));
    const auto views = midiViews(list);
    // The reserved field is cleared, while the cable number is carried over. The mixer, in
    // contrast, zeroes both.
    EXPECT_EQ(views[0].reserved, 0);
    EXPECT_EQ(views[0].cable, 6);
    EXPECT_EQ(views[1].eventType, AURenderEventMIDISysEx);
    EXPECT_EQ(views[1].length, 300);
    EXPECT_EQ(zov::test::messageOf(*list->head.next), sysex);
    EXPECT_EQ(list->head.next->head.next->head.next, nullptr);
    EXPECT_EQ(splitter_->tempListRE().size(), 3u);
}

TEST_F(AUMIDIEventListSplitterTest, AListForMinusOneIsNotHeld) {
    RenderEventList host;
    host.addMIDI(0, {0xFA});
    AURenderEvent* list = const_cast<AURenderEvent*>(splitter_->splitRealtimeEventListHead(host.head(), -1));
    ASSERT_NE(list, nullptr);
    // The splitter keeps no list for -1, so this has nothing to free, and the keys can still be
    // read below.
    splitter_->deallocateRealtimeEventListHead(-1);
    EXPECT_EQ(statusAndKey(list), Keys{0xFA00}) << "still the caller's";
    for (std::int64_t instance = 0; instance < AUMIDIEventListSplitter::NUMSAMPLERS; ++instance) {
        EXPECT_EQ(splitter_->channelHead(instance), nullptr);
    }
    // The caller has to free a list made for -1; no later split or deallocate call does it.
    zov::freeRenderEventList(list);
}

TEST_F(AUMIDIEventListSplitterTest, ASplitReplacesTheHeldListAndMayReadIt) {
    RenderEventList host;
    host.addMIDI(0, {0x94, 60, 100});
    host.addMIDI(1, {0x94, 62, 100});
    splitter_->splitRealtimeEventListHead(host.head(), 4);
    // Reads the list held for 4 while making its replacement, so the old list may be freed only
    // after the copy is complete. The pointer from the first split is dead afterwards.
    const AURenderEvent* again = splitter_->splitRealtimeEventListHead(splitter_->channelHead(4), 4);
    EXPECT_EQ(statusAndKey(again), (Keys{0x943C, 0x943E}));
    EXPECT_EQ(splitter_->channelHead(4), again);
    splitter_->deallocateRealtimeEventListHead(4);
    EXPECT_EQ(splitter_->channelHead(4), nullptr);
}

}  // namespace
