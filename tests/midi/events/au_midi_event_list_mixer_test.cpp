/*
 * Merges two linked lists of render events into one new list and checks what the mixer lets
 * through, changes or sets aside. Each test builds its inputs on the stack, passes their heads to
 * mixEvents with one time offset per list, and reads the result back as sample times or
 * status-and-key numbers. The mixer holds its latest result and frees it when a later call
 * replaces it, so a returned pointer has to be read before the next mix. Mutes, the note filter
 * and the velocity table are mixer state that lasts across calls until reset.
 */
#include "midi/events/au_midi_event_list_mixer.h"

#include "platform/audiounit/render_event_list.h"
#include "platform/dispatch/run_loop.h"
#include "tests/midi/events/render_list_reading.h"
#include "tests/support/printed_lines.h"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>

namespace {

using namespace platform::audiounit;
using platform::dispatch::RunLoop;
using zov::AUMIDIEventListMixer;
using zov::ChannelFilter;
using zov::test::midiViews;
using zov::test::sampleTimes;
using zov::test::statusAndKey;
using Times = std::vector<std::int64_t>;
using Bytes = std::vector<std::uint8_t>;
using Keys = std::vector<int>;

// Compared with the printed line as a whole, so this text has to match the mixer's output to the
// character.
const std::string kZeroVelocityWarning = "AUMIDIEvents::mixEvents() : WARNING: An ON velocity was mapped to zero!";

class AUMIDIEventListMixerTest : public testing::Test {
protected:
    // The main run loop is one shared object, so it is reset before each test to keep an earlier
    // test's state out of this one.
    void SetUp() override { RunLoop::main().reset(); }

    std::vector<std::string> printedLines() { return printed_.take(); }

    // Mixes a list-1 message and a list-2 message and gives the keys of the result.
    Keys mixOne(Bytes message1, Bytes message2, bool noteSplit = false) {
        // The times 0 and 1 fix the order of the result: when both messages pass, list 1's key
        // comes first. The keys are read out before the two input lists leave scope.
        RenderEventList list1, list2;
        list1.addMIDI(0, message1);
        list2.addMIDI(1, message2);
        return statusAndKey(mixer_->mixEvents(list1.head(), list2.head(), 0, 0, noteSplit));
    }

    // Declared before the mixer, so it is constructed first and destroyed last, and can catch
    // lines printed at any point of the mixer's life.
    zov::test::PrintedLines printed_;
    std::unique_ptr<AUMIDIEventListMixer> mixer_ = ChannelFilter::create<AUMIDIEventListMixer>();
};

TEST_F(AUMIDIEventListMixerTest, TwoListsMergeInTimeOrderWithTheirOwnOffsets) {
    RenderEventList list1, list2;
    list1.addMIDI(10, {0x90, 1, 100});
    list1.addMIDI(40, {0x90, 2, 100});
    list2.addMIDI(20, {0x90, 3, 100});
    // With an offset of 5 for list 2, its event at 20 moves to 25 and lands between list 1's
    // events at 10 and 40.
    const AURenderEvent* out = mixer_->mixEvents(list1.head(), list2.head(), 0, 5);
    EXPECT_EQ(sampleTimes(out), (Times{10, 25, 40}));
    EXPECT_EQ(statusAndKey(out), (Keys{0x9001, 0x9003, 0x9002}));
    // The offset is applied to copies; the input records keep their own times.
    EXPECT_EQ(sampleTimes(list1.head()), (Times{10, 40}));
    EXPECT_EQ(sampleTimes(list2.head()), Times{20});
    EXPECT_EQ(mixer_->lastResult(), out);
    ASSERT_EQ(mixer_->tempListSort().size(), 3u);
    // The scratch list is in merged order too: its middle record is list 2's key 3.
    EXPECT_EQ(mixer_->tempListSort()[1].MIDI.data[1], 3);
    EXPECT_EQ(out->head.next->head.next->head.next, nullptr);
}

TEST_F(AUMIDIEventListMixerTest, AtEqualTimesListOneComesFirstAndEachListKeepsItsOrder) {
    RenderEventList list1, list2;
    list1.addMIDI(5, {0x90, 1, 100});
    list1.addMIDI(5, {0x90, 2, 100});
    list2.addMIDI(0, {0x90, 3, 100});
    // After list 2's offset of 5 this event is at 0 and the one added before it is at 5. Key 4
    // therefore leads, and the three events left at time 5 come out as 1, 2 from list 1 and then 3
    // from list 2.
    list2.addMIDI(-5, {0x90, 4, 100});
    const AURenderEvent* out = mixer_->mixEvents(list1.head(), list2.head(), 0, 5);
    EXPECT_EQ(statusAndKey(out), (Keys{0x9004, 0x9001, 0x9002, 0x9003}));
    EXPECT_EQ(sampleTimes(out), (Times{0, 5, 5, 5}));
}

TEST_F(AUMIDIEventListMixerTest, OffsetsMoveBelowZeroAndHoldAtTheEndsOfTheRange) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    RenderEventList list1, list2;
    list1.addMIDI(kMax - 2, {0x90, 1, 100});
    list2.addMIDI(-3, {0x90, 2, 100});
    // kMax - 2 + 100 would overflow, so the sum holds at kMax, while -3 - 10 gives an ordinary
    // -13.
    EXPECT_EQ(sampleTimes(mixer_->mixEvents(list1.head(), list2.head(), 100, -10)), (Times{-13, kMax}));
    // kMax - 2 + kMin fits the range and is exactly -3. The other sum, -3 + kMin, falls below the
    // range and holds at kMin, so list 2's event now comes first.
    EXPECT_EQ(sampleTimes(mixer_->mixEvents(list1.head(), list2.head(), kMin, kMin)), (Times{kMin, -3}));
}

TEST_F(AUMIDIEventListMixerTest, NothingToMixFreesThePreviousList) {
    RenderEventList list;
    list.addMIDI(0, {0x90, 1, 100});
    // Asserted, because the calls below prove nothing unless there was a list to free.
    ASSERT_NE(mixer_->mixEvents(list.head(), nullptr, 0, 0), nullptr);
    // A mix without events drops the held list. The sorter differs here: it keeps its previous
    // list when a call takes nothing.
    EXPECT_EQ(mixer_->mixEvents(nullptr, nullptr, 0, 0), nullptr);
    EXPECT_EQ(mixer_->lastResult(), nullptr);
    EXPECT_EQ(mixer_->tempListSort().size(), 1u) << "kept from the last list that held events";
}

TEST_F(AUMIDIEventListMixerTest, SystemMessagesBecomeSpecialEventsWithTheirTimeUnmoved) {
    Bytes sysex(10);
    // Ten bytes counting up from 0xF0, so that a lost or reordered byte would show in the
    // comparison.
    std::iota(sysex.begin(), sysex.end(), std::uint8_t{0xF0});
    RenderEventList list1, list2;
    list1.addMIDI(7, {0xF8});
    list2.addMIDI(8, sysex, 0, AURenderEventMIDISysEx);
    list2.addMIDI(9, {0xFE}, 0, AURenderEventParameter);  // any record type
    // Null, because all three messages went to specialEvents and none was left for the merged
    // list.
    EXPECT_EQ(mixer_->mixEvents(list1.head(), list2.head(), 100, 100), nullptr);
    ASSERT_EQ(mixer_->specialEvents.size(), 3u);
    EXPECT_EQ(mixer_->specialEvents[0]->event().eventType, AURenderEventMIDI);
    EXPECT_EQ(mixer_->specialEvents[0]->array(), Bytes{0xF8});
    // Still 7 and not 107: the offset of 100 is not applied to special events.
    EXPECT_EQ(mixer_->specialEvents[0]->event().eventSampleTime, 7);
    EXPECT_EQ(mixer_->specialEvents[1]->array(), sysex);
    // The status byte decides, not the record type: 0xFE in a parameter record is collected and
    // keeps that type.
    EXPECT_EQ(mixer_->specialEvents[2]->event().eventType, AURenderEventParameter);

    // Mixing list 1 again appends its 0xF8 a second time, which makes four. Neither the new mix
    // nor the reset removes the earlier three, so whoever drains specialEvents has to clear it.
    mixer_->mixEvents(list1.head(), nullptr, 0, 0);
    mixer_->reset();
    EXPECT_EQ(mixer_->specialEvents.size(), 4u) << "only the owner empties it";
}

TEST_F(AUMIDIEventListMixerTest, AMutedChannelPassesOnlyListOnesChannelModeMessages) {
    // Channels count from zero and match the low nibble of the status, so this closes 0x93 and
    // 0xB3. The 0x92 row is the control that passes from both lists.
    mixer_->mute(3);
    struct Case {
        Bytes message;
        bool fromList1, fromList2;
    };
    const Case cases[] = {
        {{0xB3, 0x7B, 0x00}, true, false},  // all notes off
        {{0xB3, 0x79, 0x00}, true, false},  // reset all controllers
        {{0xB3, 0x78, 0x00}, true, false},  // all sound off
        {{0xB3, 0x07, 0x64}, false, false},
        {{0x93, 60, 100}, false, false},
        {{0x92, 60, 100}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int{c.message[0]} << " " << int{c.message[1]});
        // Builds the number that statusAndKey gives, status in the high byte and first data byte
        // in the low one: 0xB3 and 0x7B make 0xB37B.
        const int key = c.message[0] << 8 | c.message[1];
        Keys expected;
        if (c.fromList1) expected.push_back(key);
        if (c.fromList2) expected.push_back(key);
        // The same message goes in through both lists, so the number of keys that come back tells
        // how many lists were let through.
        EXPECT_EQ(mixOne(c.message, c.message), expected);
    }
}

TEST_F(AUMIDIEventListMixerTest, TheNoteSplitPassesOnlyFilteredNotes) {
    // Step 2 from 1 lists the odd notes 1, 3, up to 127. Note 60 is therefore stopped, while 61,
    // which is 0x3D, passes.
    mixer_->makeNoteFilter(2, 1);
    EXPECT_EQ(mixOne({0x90, 60, 100}, {0x80, 60, 0}, true), Keys{});
    EXPECT_EQ(mixOne({0x90, 61, 100}, {0x80, 61, 0}, true), (Keys{0x903D, 0x803D}));
    // Here 60 is a controller number and a pitch-bend byte, not a note, so the filter leaves both
    // messages alone.
    EXPECT_EQ(mixOne({0xB0, 60, 1}, {0xE0, 60, 64}, true), (Keys{0xB03C, 0xE03C}));
    // The filter is still set, but without the split flag it is not consulted.
    EXPECT_EQ(mixOne({0x90, 60, 100}, {0x80, 60, 0}, false), (Keys{0x903C, 0x803C}));
}

TEST_F(AUMIDIEventListMixerTest, NoteFilters) {
    // Builds the expected notes with both ends included. The counter is an int and is narrowed to
    // a byte at the push.
    auto range = [](int first, int last, int step) {
        Bytes notes;
        for (int n = first; n <= last; n += step) {
            notes.push_back(static_cast<std::uint8_t>(n));
        }
        return notes;
    };
    struct Case {
        std::int64_t step, first;
        Bytes notes;
    };
    // The row {3, -5} ends at 121, not 127: its notes are the offsets 0, 3, up to 126 added to -5,
    // with results below zero left out. Starts past 127 and a step of zero give no notes, and -4
    // gives the same list as 4.
    const Case cases[] = {
        {4, 0, range(0, 124, 4)},  {2, 1, range(1, 127, 2)},   {1, 100, range(100, 127, 1)},
        {1, 128, {}},              {0, 0, {}},                 {-4, 0, range(0, 124, 4)},
        {3, -5, range(1, 121, 3)}, {1, std::numeric_limits<std::int64_t>::min(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << c.step << " from " << c.first);
        // There is no reset between rows, so each call has to replace the whole list and not
        // append to the last one.
        mixer_->makeNoteFilter(c.step, c.first);
        EXPECT_EQ(mixer_->notes, c.notes);
    }
}

TEST_F(AUMIDIEventListMixerTest, NoteOnVelocitiesGoThroughTheTable) {
    auto velocityOut = [this](Bytes message1, Bytes message2) {
        RenderEventList list1, list2;
        list1.addMIDI(0, message1);
        list2.addMIDI(1, message2);
        std::vector<int> velocities;
        for (const auto& view : midiViews(mixer_->mixEvents(list1.head(), list2.head(), 0, 0))) {
            velocities.push_back(view.data[2]);
        }
        return velocities;
    };
    EXPECT_EQ(velocityOut({0x90, 60, 64}, {0x91, 60, 64}), (std::vector<int>{64, 64}));
    // The index is the incoming velocity and the entry is the outgoing one, so 64 now leaves as
    // 100 on both channels.
    mixer_->velocities[64] = 100;
    EXPECT_EQ(velocityOut({0x90, 60, 64}, {0x91, 60, 64}), (std::vector<int>{100, 100}));
    // A fresh table holds 1 at index 0, so a velocity-0 note-on sent through it would come out as
    // 1 and stop being a release. It has to bypass the table.
    EXPECT_EQ(velocityOut({0x80, 60, 64}, {0x91, 60, 0}), (std::vector<int>{64, 0}))
        << "note-offs and velocity 0 stay";
    EXPECT_TRUE(printedLines().empty());

    mixer_->velocities[64] = 0;
    // Both notes are mapped to zero, yet one warning is expected, the one for list 1's note.
    EXPECT_EQ(velocityOut({0x90, 60, 64}, {0x91, 60, 64}), (std::vector<int>{0, 0}));
    EXPECT_EQ(printedLines(), std::vector<std::string>{kZeroVelocityWarning}) << "list 1 only";

    mixer_->reset();
    EXPECT_EQ(velocityOut({0x90, 60, 64}, {0x91, 60, 1}), (std::vector<int>{64, 1}));
}

TEST_F(AUMIDIEventListMixerTest, OutputRecordsCarryNoCableNoReservedAndNoBytesPastTheLength) {
    RenderEventList list;
    list.addMIDI(0, {0xC2, 5, 0x55}, 4);
    list[0].MIDI.reserved = 9;
    // Shortened after the bytes were written, so 0x55 stays in the record beyond its length. The
    // output has to hold 0 there.
    list[0].MIDI.length = 2;  // a program change: the third byte is not part of it
    list.addMIDI(1, {0x92, 60, 100}, 0, AURenderEventMIDISysEx);
    list.addParameter(2, 0, 1.0f);
    // Written through the MIDI member while the record's type still says parameter. The type wins,
    // which leaves two views below.
    list[2].MIDI.data[0] = 0x90;  // looks like a note-on, but is a parameter record
    const auto views = midiViews(mixer_->mixEvents(list.head(), nullptr, 0, 0));
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0].reserved, 0);
    EXPECT_EQ(views[0].cable, 0);
    EXPECT_EQ(views[0].length, 2);
    EXPECT_EQ(views[0].data[1], 5);
    EXPECT_EQ(views[0].data[2], 0);
    // A note-on in a system exclusive record is accepted and keeps its record type.
    EXPECT_EQ(views[1].eventType, AURenderEventMIDISysEx);
}

TEST_F(AUMIDIEventListMixerTest, ResetRestoresTheTablesAndChannels) {
    mixer_->muteAll();
    mixer_->makeNoteFilter(5, 3);
    mixer_->velocities.fill(9);
    mixer_->reset();
    // Index 0 is restored to 1; the other entries checked here map to themselves.
    EXPECT_EQ(mixer_->velocities[0], 1);
    EXPECT_EQ(mixer_->velocities[64], 64);
    EXPECT_EQ(mixer_->velocities[127], 127);
    EXPECT_EQ(mixer_->notes.size(), 128u);
    EXPECT_FALSE(mixer_->filters(15));
}

TEST_F(AUMIDIEventListMixerTest, ItsOwnLastListCanBeMixedIn) {
    RenderEventList list;
    list.addMIDI(3, {0x90, 1, 100});
    mixer_->mixEvents(list.head(), nullptr, 0, 0);
    // The first input is the list this call is about to replace, so it has to stay alive until its
    // events are copied. Its event moves from 3 to 13 and sorts after the unmoved one from the
    // second input.
    const AURenderEvent* again = mixer_->mixEvents(mixer_->lastResult(), list.head(), 10, 0);
    EXPECT_EQ(sampleTimes(again), (Times{3, 13}));
}

}  // namespace
