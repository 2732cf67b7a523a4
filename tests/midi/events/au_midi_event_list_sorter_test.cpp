/*
 * Copies the channel messages of a host's event list into a new list, moved by an offset and
 * ordered by time. The tests pass a list head to sortEvents and read back the returned list, which
 * the sorter also holds as lastResult. A call that takes at least one event replaces the held
 * list; a call that takes none returns null and leaves it in place. The host's records are read
 * but not changed.
 */
#include "midi/events/au_midi_event_list_sorter.h"

#include "platform/audiounit/render_event_list.h"
#include "tests/midi/events/render_list_reading.h"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>

namespace {

using namespace platform::audiounit;
using zov::AUMIDIEventListSorter;
using zov::ChannelFilter;
using zov::test::sampleTimes;
using zov::test::statusAndKey;
using Times = std::vector<std::int64_t>;

// The two ends of the sample time range, where moved times have to hold instead of wrapping round.
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

class AUMIDIEventListSorterTest : public testing::Test {
protected:
    std::unique_ptr<AUMIDIEventListSorter> sorter_ = ChannelFilter::create<AUMIDIEventListSorter>();
};

TEST_F(AUMIDIEventListSorterTest, EventsComeOutMovedAndInTimeOrderWhileTheHostsListStays) {
    RenderEventList host;
    host.addMIDI(30, {0x90, 60, 100});
    host.addMIDI(10, {0x90, 62, 100});
    host.addMIDI(20, {0x90, 64, 100});
    // The times 30, 10, 20 become 35, 15, 25 and sort to 15, 25, 35. The keys follow their times:
    // 62 is 0x3E, 64 is 0x40 and 60 is 0x3C.
    const AURenderEvent* out = sorter_->sortEvents(host.head(), 5);
    EXPECT_EQ(sampleTimes(out), (Times{15, 25, 35}));
    EXPECT_EQ(statusAndKey(out), (std::vector<int>{0x903E, 0x9040, 0x903C}));
    EXPECT_EQ(sampleTimes(host.head()), (Times{30, 10, 20}));
    EXPECT_EQ(sorter_->lastResult(), out);
    ASSERT_EQ(sorter_->tempListSort().size(), 3u);
    // The scratch list is left in sorted order and carries the moved times, so its last record is
    // at 35.
    EXPECT_EQ(sorter_->tempListSort()[2].MIDI.eventSampleTime, 35);
}

TEST_F(AUMIDIEventListSorterTest, EqualTimesKeepTheirInputOrder) {
    RenderEventList host;
    host.addMIDI(7, {0x90, 1, 1});
    host.addMIDI(3, {0x90, 2, 1});
    host.addMIDI(7, {0x90, 3, 1});
    host.addMIDI(3, {0x90, 4, 1});
    // Time 3 holds keys 2 and 4, time 7 holds keys 1 and 3. Each pair has to keep its input order,
    // so the sort must be stable: a note-off and a note-on at one time must not change places.
    EXPECT_EQ(statusAndKey(sorter_->sortEvents(host.head())),
              (std::vector<int>{0x9002, 0x9004, 0x9001, 0x9003}));
}

TEST_F(AUMIDIEventListSorterTest, OnlyChannelMessagesOfPassingChannelsInMIDIRecordsAreTaken) {
    RenderEventList host;
    host.addMIDI(0, {0x3C, 0x40});                                      // a bare data byte
    host.addMIDI(1, {0xF0, 1, 2, 0xF7}, 0, AURenderEventMIDISysEx);     // system exclusive
    host.addMIDI(2, {0xF8});                                            // timing clock
    host.addMIDI(3, {0x93, 60, 100});                                   // muted channel
    host.addMIDI(4, {0x92, 60, 100});
    // The bytes alone would pass as a note-on, so this row shows that the record type is checked
    // as well as the status.
    host.addMIDI(5, {0x90, 61, 100}, 0, static_cast<AURenderEventType>(1));  // not a MIDI record
    host.addMIDI(6, {0xE3, 0, 64}, 0, AURenderEventMIDISysEx);
    host.addParameter(7, 3, 0.5f);
    sorter_->mute(3);
    // Of the eight records just 0x92 is left: the two on channel 3 are muted and the others are no
    // channel messages or no MIDI records.
    EXPECT_EQ(statusAndKey(sorter_->sortEvents(host.head())), (std::vector<int>{0x923C}));

    // No unmute is needed first: solo opens channel 3 and closes the rest, so 0x92 disappears. The
    // pitch bend 0xE3 passes although its record is typed as system exclusive.
    sorter_->solo(3);
    EXPECT_EQ(statusAndKey(sorter_->sortEvents(host.head())), (std::vector<int>{0x933C, 0xE300}));
}

TEST_F(AUMIDIEventListSorterTest, OffsetsMoveTimesBelowZeroAndHoldAtTheEndsOfTheRange) {
    struct Case {
        std::int64_t time, offset, expected;
    };
    // Two rows hold at an end of the range. The sums kMax + kMin = -1 and 0 + kMin = kMin are
    // exact and must not be altered.
    const Case cases[] = {
        {10, -25, -15}, {kMax - 1, 10, kMax}, {kMin + 1, -10, kMin}, {kMax, kMin, -1}, {0, kMin, kMin},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.time << " + " << c.offset);
        RenderEventList host;
        host.addMIDI(c.time, {0x80, 60, 0});
        EXPECT_EQ(sampleTimes(sorter_->sortEvents(host.head(), c.offset)), Times{c.expected});
    }
}

TEST_F(AUMIDIEventListSorterTest, ACallThatTakesNothingKeepsThePreviousList) {
    RenderEventList host;
    host.addMIDI(5, {0x90, 60, 100});
    const AURenderEvent* previous = sorter_->sortEvents(host.head());

    RenderEventList parameters;
    parameters.addParameter(0, 1, 1.0f);
    // Null says that this call took nothing, not that the held list is gone, as lastResult shows
    // below.
    EXPECT_EQ(sorter_->sortEvents(parameters.head()), nullptr);
    EXPECT_EQ(sorter_->sortEvents(nullptr), nullptr);
    EXPECT_EQ(sorter_->lastResult(), previous);
    EXPECT_EQ(sampleTimes(previous), Times{5}) << "still readable";
    EXPECT_EQ(sorter_->tempListSort().size(), 1u);

    // Frees the held list, so the pointer in previous must not be read after this.
    sorter_->deallocateRealtimeEventListHead();
    EXPECT_EQ(sorter_->lastResult(), nullptr);
}

TEST_F(AUMIDIEventListSorterTest, TheListEndsAtItsLastRecordAndCarriesLongMessagesWhole) {
    std::vector<std::uint8_t> longMessage(300);
    // The first byte, 0x90, makes this a channel message. The byte counter wraps from 0xFF to 0 on
    // its way through the 300 values.
    std::iota(longMessage.begin(), longMessage.end(), std::uint8_t{0x90});
    RenderEventList host;
    host.addMIDI(50, {0x90, 60, 100});
    host.addMIDI(10, longMessage, 0, AURenderEventMIDISysEx);
    // A bare data byte and the last record of the input. It is dropped, so the end of the output
    // has to be set at the last record taken, not at the last one walked.
    host.addMIDI(20, {0x10});
    const AURenderEvent* out = sorter_->sortEvents(host.head());
    ASSERT_EQ(sampleTimes(out), (Times{10, 50}));
    EXPECT_EQ(zov::test::messageOf(*out), longMessage);
    EXPECT_EQ(out->head.next->head.next, nullptr);
}

TEST_F(AUMIDIEventListSorterTest, ItsOwnLastListCanBeSortedAgain) {
    RenderEventList host;
    host.addMIDI(9, {0x90, 60, 100});
    host.addMIDI(1, {0x80, 60, 0});
    sorter_->sortEvents(host.head());
    // The input is the held list itself, so it may be freed only after its events are copied. Its
    // times 1 and 9 become 101 and 109.
    const AURenderEvent* again = sorter_->sortEvents(sorter_->lastResult(), 100);
    EXPECT_EQ(sampleTimes(again), (Times{101, 109}));
}

}  // namespace
