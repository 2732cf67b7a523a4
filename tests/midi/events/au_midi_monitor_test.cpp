/*
 * Records MIDI events in arrival order and derives from them which notes are running and which
 * channels have the pedal down. The tests feed messages through addMonitoring, which stores a
 * copy, updates the pedal state and the running notes, and empties everything once the list
 * outgrows its limit. Popping takes from the event list and leaves the running notes alone, while
 * reset and clearMonitoring empty all three. Lists handed out are snapshots, and calls may come
 * from two threads.
 */
#include "midi/events/au_midi_monitor.h"

#include "midi/events/midi_constants.h"
#include "platform/dispatch/run_loop.h"
#include "platform/line_sink.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <utility>
#include <vector>

namespace {

using zov::AUMIDIEventEx;
using zov::AUMIDIMonitor;
using platform::audiounit::AURenderEventMIDI;
using platform::dispatch::RunLoop;

struct Message {
    std::uint8_t status, data1, data2;
};

// Three bytes are passed for one-byte system messages too, with zeros in the unused places.
AUMIDIEventEx event(Message m, std::int64_t time = 0) {
    return AUMIDIEventEx(AURenderEventMIDI, {m.status, m.data1, m.data2}, 3, time);
}

// These events have time 0, so their order in the monitor is the order of arrival.
void add(AUMIDIMonitor& monitor, const std::vector<Message>& messages) {
    for (const auto& m : messages) {
        monitor.addMonitoring(event(m));
    }
}

// Status and key of each running note, oldest first.
std::vector<std::pair<int, int>> held(const AUMIDIMonitor& monitor) {
    std::vector<std::pair<int, int>> notes;
    for (const auto& note : monitor.getRunningNotes()) {
        notes.emplace_back(note->event().data[0], note->event().data[1]);
    }
    return notes;
}

std::vector<std::int64_t> times(const AUMIDIMonitor::EventList& events) {
    std::vector<std::int64_t> result;
    for (const auto& e : events) {
        result.push_back(e->event().eventSampleTime);
    }
    return result;
}

class AUMIDIMonitorTest : public testing::Test {
protected:
    // The monitor's warnings pass through the main run loop, so each test starts with it reset.
    void SetUp() override { RunLoop::main().reset(); }
    std::shared_ptr<AUMIDIMonitor> monitor_ = AUMIDIMonitor::create();
};

TEST_F(AUMIDIMonitorTest, ANewMonitorIsEmpty) {
    EXPECT_EQ(monitor_->getSize(), 0);
    EXPECT_EQ(monitor_->getRunningNotesCount(), 0);
    EXPECT_EQ(monitor_->popMonitoring(), nullptr);
    EXPECT_TRUE(monitor_->autoClear());
    for (std::uint8_t channel = 0; channel < 16; ++channel) {
        EXPECT_FALSE(monitor_->isSustained(channel));
    }
}

TEST_F(AUMIDIMonitorTest, Classifiers) {
    struct Case {
        Message message;
        bool note, controller, sustain;
    };
    // 0x90 with velocity 0 still counts as a note, and controller 64 with value 0 still counts as
    // sustain: the classifiers look at the kind of message, not at its effect. 0xC0 and 0x7F carry
    // 64 as well, but are no controllers.
    const Case cases[] = {
        {{0x80, 60, 0}, true, false, false},   {{0x9F, 60, 100}, true, false, false},
        {{0x90, 60, 0}, true, false, false},   {{0xA0, 60, 50}, false, false, false},
        {{0xB3, 64, 0}, false, true, true},    {{0xBF, 7, 100}, false, true, false},
        {{0xC0, 64, 0}, false, false, false},  {{0x7F, 64, 0}, false, false, false},
        {{0xF8, 0, 0}, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int{c.message.status} << " " << std::dec
                                        << int{c.message.data1});
        const AUMIDIEventEx e = event(c.message);
        EXPECT_EQ(AUMIDIMonitor::isNote(e), c.note);
        // The overload for the raw record has to agree with the one for the event object.
        EXPECT_EQ(AUMIDIMonitor::isNote(e.event()), c.note);
        EXPECT_EQ(AUMIDIMonitor::isController(e), c.controller);
        EXPECT_EQ(AUMIDIMonitor::isController(e.event(), zov::CONTROLLER_SUSTAIN), c.sustain);
    }
}

// Running notes after a sequence of messages; channel in the status's low nibble.
TEST_F(AUMIDIMonitorTest, RunningNotesFollowNoteOnsNoteOffsAndThePedal) {
    struct Case {
        const char* what;
        std::vector<Message> messages;
        std::vector<std::pair<int, int>> held;
    };
    // The pairs hold status and key but no velocity. With the pedal down a note-off is added as an
    // entry of its own, 0x80, instead of removing the note-on, and lifting the pedal clears both
    // for that channel. A channel without its pedal down goes on releasing as usual.
    const Case cases[] = {
        {"note-on", {{0x90, 60, 100}}, {{0x90, 60}}},
        {"note-off releases", {{0x90, 60, 100}, {0x80, 60, 0}}, {}},
        {"velocity 0 releases", {{0x90, 60, 100}, {0x90, 60, 0}}, {}},
        {"one note-off releases the older of two", {{0x90, 60, 100}, {0x90, 60, 90}, {0x80, 60, 0}}, {{0x90, 60}}},
        {"a note-off releases only its own channel",
         {{0x90, 60, 100}, {0x91, 60, 100}, {0x81, 60, 0}},
         {{0x90, 60}}},
        {"a note-off of a note not held changes nothing", {{0x90, 60, 100}, {0x80, 61, 0}}, {{0x90, 60}}},
        {"key pressure and other controllers are no notes",
         {{0xA0, 60, 50}, {0xA0, 60, 0}, {0xB0, 7, 100}, {0xF8, 0, 0}},
         {}},
        {"pedal down keeps every note event",
         {{0xB0, 64, 127}, {0x90, 60, 100}, {0x80, 60, 0}},
         {{0x90, 60}, {0x80, 60}}},
        {"any non-zero value presses the pedal", {{0xB0, 64, 1}, {0x90, 60, 100}, {0x80, 60, 0}}, {{0x90, 60}, {0x80, 60}}},
        {"lifting the pedal releases the channel's notes",
         {{0xB0, 64, 127}, {0x90, 60, 100}, {0x80, 60, 0}, {0x90, 62, 100}, {0xB0, 64, 0}},
         {}},
        {"the pedal of channel 0 leaves channel 1 alone",
         {{0xB0, 64, 127}, {0x91, 60, 100}, {0x81, 60, 0}},
         {}},
        {"lifting channel 0's pedal keeps channel 1's notes",
         {{0x91, 60, 100}, {0xB0, 64, 127}, {0x90, 60, 100}, {0xB0, 64, 0}},
         {{0x91, 60}}},
        {"a system message on the low nibble of a pedalled channel adds nothing",
         {{0xB0, 64, 127}, {0xF0, 60, 100}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The monitor is shared by the rows, and several of them leave a pedal down that would
        // change the next row.
        monitor_->reset();
        add(*monitor_, c.messages);
        EXPECT_EQ(held(*monitor_), c.held);
        // The event list counts each message, including those that never become running notes.
        EXPECT_EQ(monitor_->getSize(), static_cast<std::int64_t>(c.messages.size()));
    }
}

TEST_F(AUMIDIMonitorTest, SustainIsKeptPerChannel) {
    add(*monitor_, {{0xB3, 64, 100}});
    EXPECT_TRUE(monitor_->isSustained(3));
    EXPECT_FALSE(monitor_->isSustained(0));
    add(*monitor_, {{0xB3, 64, 0}});
    EXPECT_FALSE(monitor_->isSustained(3));
    // 16 lies past the last channel and has to answer false, not read beyond the sixteen states.
    EXPECT_FALSE(monitor_->isSustained(16));
}

TEST_F(AUMIDIMonitorTest, TheMonitorStoresANewCopyAndTracksThatCopy) {
    // Cable and meta are set to values the copy could lose: the checks below expect the cable to
    // go back to 0 and the meta type to be kept.
    AUMIDIEventEx original = event({0x90, 60, 100}, 42);
    original.event().cable = 3;
    original.meta = 1;
    monitor_->addMonitoring(original);
    const auto stored = monitor_->getEvents();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_NE(stored[0].get(), &original);
    EXPECT_EQ(stored[0]->event().eventSampleTime, 42);
    EXPECT_EQ(stored[0]->array(), original.array());
    EXPECT_EQ(stored[0]->event().cable, 0);
    EXPECT_EQ(stored[0]->meta, 1) << "a 0xFD event names its meta type only there";
    // The same object and not an equal one, so both lists share a single copy of the event.
    EXPECT_EQ(monitor_->getRunningNotes().at(0), stored[0]) << "the running note is the stored copy";
}

TEST_F(AUMIDIMonitorTest, TheCopyWarnsWhenTheHeaderClaimsMoreThanTheBytes) {
    platform::LineCapture capture;
    AUMIDIEventEx e = event({0x90, 60, 100});
    // The header now claims five bytes while the event holds three.
    e.event().length = 5;
    monitor_->addMonitoring(e);
    // The warning is delivered on the main run loop, so the loop has to be drained before the
    // captured lines are read.
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{"WARNING: The length parameter 5 is not equal to the data length 3."});
    // The copy takes its length from the bytes it holds, not from the header's claim.
    EXPECT_EQ(monitor_->getEvents().at(0)->event().length, 3);
}

TEST_F(AUMIDIMonitorTest, AutoClearEmptiesEverythingOnceTheListOutgrowsMAXEVENTS) {
    add(*monitor_, {{0xB2, 64, 127}, {0x92, 60, 100}});
    // Starts at 2 because two messages are already stored; the 510 added here bring the list to
    // exactly 512, which is still allowed.
    for (int i = 2; i < 512; ++i) {
        monitor_->addMonitoring(event({0xF8, 0, 0}, i));
    }
    EXPECT_EQ(monitor_->getSize(), 512);
    EXPECT_EQ(monitor_->getRunningNotesCount(), 1);
    EXPECT_TRUE(monitor_->isSustained(2));

    // The 513th event passes the limit and everything goes, this event included. The running note
    // and channel 2's pedal are cleared too, since their messages are no longer in the list.
    add(*monitor_, {{0x90, 61, 100}});
    EXPECT_EQ(monitor_->getSize(), 0);
    EXPECT_EQ(monitor_->getRunningNotesCount(), 0) << "the 513th event goes as well";
    EXPECT_FALSE(monitor_->isSustained(2));
}

TEST_F(AUMIDIMonitorTest, WithoutAutoClearTheListGrows) {
    monitor_->setAutoClear(false);
    for (int i = 0; i < 1000; ++i) {
        monitor_->addMonitoring(event({0xF8, 0, 0}, i));
    }
    // Nearly twice the limit with nothing dropped, so whoever turns clearing off has to empty the
    // list.
    EXPECT_EQ(monitor_->getSize(), 1000);
}

TEST_F(AUMIDIMonitorTest, PopReturnsTheOldestAndLeavesRunningNotes) {
    monitor_->addMonitoring(event({0x90, 60, 100}, 1));
    monitor_->addMonitoring(event({0x90, 62, 100}, 2));
    const auto first = monitor_->popMonitoring();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->event().eventSampleTime, 1);
    EXPECT_EQ(monitor_->popMonitoring()->event().eventSampleTime, 2);
    EXPECT_EQ(monitor_->popMonitoring(), nullptr);
    // Both notes have left the event list, yet they still run, since no note-off came.
    EXPECT_EQ(monitor_->getRunningNotesCount(), 2);
}

TEST_F(AUMIDIMonitorTest, SortOrdersBySignedSampleTime) {
    // Sorting an empty monitor has to be harmless.
    monitor_->sort();
    EXPECT_EQ(monitor_->getSize(), 0);

    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    // Both ends of the range are included because a comparison by subtraction would overflow on
    // them and misplace them.
    for (const std::int64_t time : {std::int64_t{5}, kMax, std::int64_t{-10}, kMin, std::int64_t{0}}) {
        monitor_->addMonitoring(event({0xF8, 0, 0}, time));
    }
    // Taken before the sort to show that sorting leaves a list already handed out in its old
    // order.
    const auto before = monitor_->getEvents();
    monitor_->sort();
    EXPECT_EQ(times(monitor_->getEvents()), (std::vector<std::int64_t>{kMin, -10, 0, 5, kMax}));
    EXPECT_EQ(times(before), (std::vector<std::int64_t>{5, kMax, -10, kMin, 0}))
        << "a list handed out earlier is a snapshot";
}

TEST_F(AUMIDIMonitorTest, ResetAndClearMonitoringLeaveTheSameState) {
    // Both rounds use the same monitor, so the second also starts from the state that reset left
    // behind.
    for (const bool useReset : {true, false}) {
        SCOPED_TRACE(useReset ? "reset" : "clearMonitoring");
        add(*monitor_, {{0xB5, 64, 127}, {0x95, 60, 100}});
        useReset ? monitor_->reset() : monitor_->clearMonitoring();
        EXPECT_EQ(monitor_->getSize(), 0);
        EXPECT_EQ(monitor_->getRunningNotesCount(), 0);
        EXPECT_FALSE(monitor_->isSustained(5));
    }
}

// Counts how often the virtual reset reaches a subclass, and from where.
class CountingMonitor : public AUMIDIMonitor {
public:
    void reset() override {
        AUMIDIMonitor::reset();
        ++resets;
    }
    int resets = 0;
};

TEST_F(AUMIDIMonitorTest, ASubclassResetRunsOnceAtTheEndOfConstruction) {
    const auto monitor = AUMIDIMonitor::create<CountingMonitor>();
    // A virtual call made in the base constructor would not reach this override, and the counter's
    // initializer would run after it. A count of 1 shows that reset was called on the finished
    // object.
    EXPECT_EQ(monitor->resets, 1);
    monitor->clearMonitoring();
    EXPECT_EQ(monitor->resets, 1) << "clearMonitoring does the monitor's own work only";
}

// The main queue adds while the host's thread resets: the queue keeps the
// lists whole.
TEST_F(AUMIDIMonitorTest, AddsAndResetsFromTwoThreads) {
    std::thread host([this] {
        // Resets while the other thread adds, so a reset may fall between any two adds.
        for (int i = 0; i < 200; ++i) {
            monitor_->reset();
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // Goes through the sixteen channels in turn. No note-offs are sent, so each event stored
        // also adds a running note.
        monitor_->addMonitoring(event({static_cast<std::uint8_t>(0x90 | (i % 16)), 60, 100}, i));
    }
    // Joined before reading, so that both counts describe one settled state.
    host.join();
    // How the threads interleave decides the final counts, so just their bounds can be checked.
    // Running notes cannot outnumber events, because both lists are emptied together and nothing
    // is popped here.
    EXPECT_LE(monitor_->getSize(), AUMIDIMonitor::MAXEVENTS);
    EXPECT_LE(monitor_->getRunningNotesCount(), monitor_->getSize());
}

}  // namespace
