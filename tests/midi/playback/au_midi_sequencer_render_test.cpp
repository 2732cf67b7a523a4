// The sequencer's render cycle: what each cycle hands out, and when.
#include "midi/playback/au_midi_sequencer.h"

#include "tests/midi/playback/sequencer_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace zov {
namespace {

using test::controlAt;
using test::marker;
using test::note;
using test::noteOnAt;
using test::Pattern;
using test::Texts;

// Only the events of the file: a cycle without the messages a stop queued.
Texts fileEventsOf(const Texts& sent) {
    Texts events;
    for (const std::string& one : sent) {
        const std::string bytes = one.substr(one.find(": ") + 2);
        const bool reset = (bytes[0] == 'B' && (bytes.substr(3, 2) == "7B" || bytes.substr(3, 2) == "78" ||
                                                 bytes.substr(3, 2) == "79" || bytes.substr(3, 2) == "40")) ||
                           (bytes[0] == 'C' && bytes.substr(3) == "00 00");
        if (!reset) {
            events.push_back(one);
        }
    }
    return events;
}

struct AUMIDISequencerRenderTest : test::SequencerFixture {
    // Loads `pattern`, starts at `time` and runs the cycle that sends what
    // the start queued, so that the next cycle holds file events only.
    void play(const Pattern& pattern, AUEventSampleTime time) {
        load(pattern);
        sequencer->start(time);
        lines.take();
    }
};

TEST_F(AUMIDISequencerRenderTest, NothingLoadedOrQueuedGivesNoListAndKeepsTheSeekFlag) {
    sequencer->seekToEvent(0);
    EXPECT_EQ(sequencer->process(1000, 512), nullptr);
    EXPECT_TRUE(sequencer->seeking());
}

TEST_F(AUMIDISequencerRenderTest, AQueuedMessageGoesOutAfterTheCycle) {
    sequencer->sendEvent(3, 0xB0, 7, 100);
    const auto sent = test::records(sequencer->process(1000, 512));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(test::text(sent[0]), "1512: B3 07 64");
    EXPECT_EQ(sent[0].length, 3);
    EXPECT_EQ(sent[0].cable, 1);
    EXPECT_EQ(sent[0].eventType, platform::audiounit::AURenderEventMIDI);
    EXPECT_EQ(sent[0].next, nullptr);
    EXPECT_FALSE(sequencer->seeking());
    EXPECT_EQ(sequencer->process(1512, 512), nullptr);
}

TEST_F(AUMIDISequencerRenderTest, EventsAreSentAtTheirOffsetInTheCycleAndTheWindowEndIsIncluded) {
    play(noteOnAt(0, 0, 60) + noteOnAt(511, 0, 61) + noteOnAt(512, 0, 62) + noteOnAt(513, 0, 63) +
             controlAt(5000, 0, 7, 0),
         10000);
    EXPECT_EQ(fileEventsOf(cycle(10000)), (Texts{"10000: 90 3C 64", "10511: 90 3D 64", "10512: 90 3E 64"}));
    EXPECT_EQ(sequencer->getCurrentPositionInSamples(), 512);
    EXPECT_EQ(cycle(10512), Texts{"10513: 90 3F 64"});
    EXPECT_EQ(sequencer->getCurrentPositionInSamples(), 1024);
}

TEST_F(AUMIDISequencerRenderTest, AtTwiceTheSpeedACycleCoversTwiceTheFile) {
    play(noteOnAt(600, 0, 60) + noteOnAt(1024, 0, 61) + noteOnAt(1025, 0, 62), 10000);
    sequencer->setTempoFactor(2.0);
    EXPECT_EQ(fileEventsOf(cycle(10000)), (Texts{"10300: 90 3C 64", "10512: 90 3D 64"}));
    EXPECT_EQ(sequencer->getCurrentPositionInSamples(), 1024);
}

TEST_F(AUMIDISequencerRenderTest, AStoppedSequencerReleasesItsHeldNotesAtTheCycleStart) {
    play(noteOnAt(0, 0, 60) + noteOnAt(10, 1, 64, 90) + controlAt(5000, 0, 7, 0), 10000);
    cycle(10000);
    sequencer->pause();
    EXPECT_EQ(cycle(10512, 512).front(), "10512: 90 3C 00");
    sequencer->start(11024);
    const Texts first = cycle(11024);
    // Nothing held any more; the stop's messages after the cycle, then the file.
    ASSERT_EQ(first.size(), 82u);
    EXPECT_EQ(first[0], "11536: B0 7B 00");
    EXPECT_EQ(first[80], "11024: 90 3C 64");
    EXPECT_EQ(first[81], "11034: 91 40 5A");
    sequencer->stop();
    const Texts released = cycle(11536);
    EXPECT_EQ(Texts(released.begin(), released.begin() + 2), (Texts{"11536: 90 3C 00", "11536: 91 40 00"}));
    EXPECT_EQ(released.size(), 82u);
    EXPECT_EQ(cycle(12048).size(), 0u);
}

// A channel change while a note sounds: the note is still released on the
// channel it started on, and the list plays on in the new one.
TEST_F(AUMIDISequencerRenderTest, AHeldNoteIsReleasedOnTheChannelItStartedOn) {
    play(noteOnAt(0, 0, 60) + noteOnAt(600, 0, 62) + controlAt(5000, 0, 7, 0), 10000);
    EXPECT_EQ(fileEventsOf(cycle(10000)), Texts{"10000: 90 3C 64"});
    const auto first = sequencer->getEventList().front();
    sequencer->setChannel(5);
    EXPECT_EQ(first->event().data[0], 0x95) << "the list's own event is moved";
    EXPECT_EQ(fileEventsOf(cycle(10512)), Texts{"10600: 95 3E 64"});
    sequencer->stop();
    const Texts released = cycle(11024);
    EXPECT_EQ(Texts(released.begin(), released.begin() + 2), (Texts{"11024: 90 3C 00", "11024: 95 3E 00"}));
}

TEST_F(AUMIDISequencerRenderTest, FilteredEventsArePassedOverForGood) {
    play(noteOnAt(0, 2, 60) + controlAt(1, 3, 7, 1) + noteOnAt(2, 3, 61) + controlAt(5000, 3, 7, 2), 10000);
    sequencer->mute(2);
    sequencer->setStatusFilter({0x90});
    cycle(10000);
    EXPECT_EQ(fileEventsOf(cycle(10512)), Texts{});
    sequencer->unmute(2);
    sequencer->setStatusFilter({});
    EXPECT_EQ(fileEventsOf(cycle(11024)), Texts{});
    EXPECT_EQ(sequencer->getCurrentEventIndex(), 3);
}

TEST_F(AUMIDISequencerRenderTest, AMarkerIsKeptWithItsHostTimeInsteadOfBeingSent) {
    play(marker(100 / 480.0, "verse") + controlAt(5000, 0, 7, 0), 10000);
    EXPECT_EQ(fileEventsOf(cycle(10000)), Texts{});
    const auto kept = sequencer->specialEvents();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]->event().eventSampleTime, 10100);
    EXPECT_EQ(kept[0]->data()[0], 0xFD);
    // The list keeps its file time: played again, it lands again.
    sequencer->seekToPosition(0.0);
    cycle(10512);
    ASSERT_EQ(sequencer->specialEvents().size(), 2u);
    EXPECT_EQ(sequencer->specialEvents()[1]->event().eventSampleTime, 10512 + 100);
    EXPECT_EQ(sequencer->getEventList()[0]->event().eventSampleTime, 100);
    sequencer->clearSpecialEvents();
    EXPECT_TRUE(sequencer->specialEvents().empty());
}

TEST_F(AUMIDISequencerRenderTest, AnEventBeforeTheCycleGoesOutNowUnlessItIsANote) {
    play(note(0.0, 0, 60, 3000 / 480.0) + controlAt(10, 0, 7, 1) + controlAt(5000, 0, 7, 2), 10000);
    cycle(10000);
    cycle(10512);
    sequencer->seekToEvent(0);
    lines.take();
    // The held note is released first; the note on is not played again, the
    // control change goes out at once.
    const auto sent = test::records(sequencer->process(11024, 512));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(test::text(sent[0]), "11024: 90 3C 00");
    EXPECT_EQ(sent[1].eventSampleTime, platform::audiounit::AUEventSampleTimeImmediate);
    EXPECT_EQ(sent[1].data[0], 0xB0);
    const Texts printed = lines.take();
    ASSERT_EQ(printed.size(), 12u);
    EXPECT_EQ(Texts(printed.begin(), printed.begin() + 6),
              (Texts{"sequencer position: 1024",
                     "AUMIDISequencer::WARNING: A MIDI events is out of the timeframe (in the past) and will be "
                     "scheduled now.",
                     "expected frame time: 11024", "allowed frame min: 11024", "current: 10000 (-1536)",
                     "tempo factor: 1.0 (120.0) bpm"}));
    EXPECT_EQ(printed[10], "current: 10010 (-1526)");
}

// The render cycle's lines wait in a mailbox of 256 for the main queue; the
// ones that find it full are counted and the count is said once, after the
// lines that made it.
TEST_F(AUMIDISequencerRenderTest, LinesTheCycleHadNoRoomForAreCountedOnce) {
    Pattern controls;
    for (std::uint8_t value = 0; value < 100; ++value) {
        controls = controls + controlAt(10, 0, 7, value);
    }
    play(controls + controlAt(5000, 0, 7, 0), 10000);
    cycle(10000);
    cycle(10512);
    lines.take();
    // After a seek back, each control change lies before the cycle: a
    // timing warning for each, 100 a cycle, none delivered in between.
    const auto playPastEvents = [&](int cycles, AUEventSampleTime time) {
        for (int i = 0; i < cycles; ++i, time += 512) {
            sequencer->seekToEvent(0);
            sequencer->process(time, 512);
        }
        return lines.take();
    };
    const std::string warning =
        "AUMIDISequencer::WARNING: A MIDI events is out of the timeframe (in the past) and will be scheduled now.";
    const std::string report =
        "AUMIDISequencer::ERROR: 44 log messages of the render cycle were not printed: the message buffer was full.";

    const Texts overflowing = playPastEvents(3, 11024);
    EXPECT_EQ(std::count(overflowing.begin(), overflowing.end(), warning), 256);
    EXPECT_EQ(std::count(overflowing.begin(), overflowing.end(), report), 1);
    ASSERT_FALSE(overflowing.empty());
    EXPECT_EQ(overflowing.back(), report) << "after the lines that made it";

    const Texts fitting = playPastEvents(1, 12560);
    EXPECT_EQ(std::count(fitting.begin(), fitting.end(), warning), 100);
    EXPECT_EQ(std::count_if(fitting.begin(), fitting.end(),
                            [](const std::string& line) { return line.find("were not printed") != std::string::npos; }),
              0)
        << "each drop is said once";
}

// At a tenth of the speed a cycle of 512 frames covers 51.2 file samples: an
// event at the window's end goes out 510 frames into the cycle, and the next
// cycle begins 0.2 file samples further on, so an event 0.8 samples after
// its start goes out 8 frames into it.
TEST_F(AUMIDISequencerRenderTest, AtATenthOfTheSpeedTheWindowShrinksAndTheOffsetsGrow) {
    play(noteOnAt(51, 0, 60) + noteOnAt(52, 0, 61) + controlAt(5000, 0, 7, 0), 10000);
    sequencer->setTempoFactor(0.1);
    EXPECT_EQ(fileEventsOf(cycle(10000)), Texts{"10510: 90 3C 64"});
    EXPECT_EQ(fileEventsOf(cycle(10512)), Texts{"10520: 90 3D 64"});
    EXPECT_EQ(sequencer->getCurrentPositionInSamples(), 102);
    EXPECT_TRUE(lines.take().empty());
}

TEST_F(AUMIDISequencerRenderTest, TheLastEventRestartsALoopThatCountsItsRestarts) {
    sequencer->setIsLooping(true);
    play(noteOnAt(0, 0, 60) + noteOnAt(300, 0, 60, 0), 1000);
    delegate->calls.clear();
    // The next pass begins where the list ends, inside the cycle: the rest
    // of the window plays from file position 0 on.
    EXPECT_EQ(fileEventsOf(cycle(1000)), (Texts{"1000: 90 3C 64", "1300: 80 3C 00", "1300: 90 3C 64"}));
    EXPECT_EQ(delegate->calls, Texts{"loop 1"});
    EXPECT_EQ(sequencer->getCurrentPositionInSamples(), 212);
    EXPECT_EQ(sequencer->getCurrentEventIndex(), 1);
    EXPECT_EQ(sequencer->loopCount(), 1);
    // A pass every 300 frames, two of them ending in the next cycle.
    EXPECT_EQ(cycle(1512), (Texts{"1600: 80 3C 00", "1600: 90 3C 64", "1900: 80 3C 00", "1900: 90 3C 64"}));
    EXPECT_EQ(delegate->calls, (Texts{"loop 1", "loop 2", "loop 3"}));
    sequencer->stop();
    EXPECT_EQ(sequencer->loopCount(), 0);
}

TEST_F(AUMIDISequencerRenderTest, TheLastEventStopsASequencerThatDoesNotLoop) {
    play(note(0.0, 0, 60, 100 / 480.0), 1000);
    delegate->calls.clear();
    EXPECT_EQ(fileEventsOf(cycle(1000)), (Texts{"1000: 90 3C 64", "1100: 80 3C 00"}));
    EXPECT_EQ(delegate->calls, Texts{"end"});
    EXPECT_FALSE(sequencer->isPlaying());
    EXPECT_EQ(cycle(1512).size(), 80u);
}

// A list that ends in an event no cycle sends (a marker, a muted channel)
// ends all the same.
TEST_F(AUMIDISequencerRenderTest, AListEndsWhetherItsLastEventIsSentOrNot) {
    const struct {
        const char* name;
        Pattern pattern;
        std::uint8_t muted;
    } cases[] = {
        {"marker", noteOnAt(0, 0, 60) + marker(100 / 480.0, "end"), 16},
        {"muted channel", noteOnAt(0, 0, 60) + controlAt(100, 4, 7, 1), 4},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        sequencer->unmuteAll();
        if (one.muted < 16) {
            sequencer->mute(one.muted);
        }
        play(one.pattern, 1000);
        delegate->calls.clear();
        cycle(1000);
        EXPECT_EQ(delegate->calls, Texts{"end"});
        EXPECT_FALSE(sequencer->isPlaying());
    }
}

TEST_F(AUMIDISequencerRenderTest, NoFileEventIsPlayedWhileTheCycleTimeIsNotPastTheHoldOff) {
    play(noteOnAt(0, 0, 60) + controlAt(5000, 0, 7, 0), 0);
    const Texts sent = cycle(0);
    EXPECT_EQ(fileEventsOf(sent), Texts{});
    EXPECT_EQ(sent.size(), 160u);  // the stops of the load and of the start
    // The position did not move either.
    EXPECT_EQ(fileEventsOf(cycle(512)), Texts{"512: 90 3C 64"});
}

TEST_F(AUMIDISequencerRenderTest, AnIndexOutsideTheListPlaysNothing) {
    play(noteOnAt(0, 0, 60) + controlAt(5000, 0, 7, 0), 1000);
    for (const std::int64_t index : {std::int64_t{-3}, std::int64_t{99}}) {
        SCOPED_TRACE(index);
        sequencer->setCurrentEventIndex(index);
        EXPECT_EQ(fileEventsOf(cycle(1000)), Texts{});
        EXPECT_TRUE(sequencer->isPlaying());
    }
}

TEST_F(AUMIDISequencerRenderTest, TheArrayFormPlaysAtRealTimeThroughTheChannelFilterOnly) {
    load(note(0.0, 0, 60, 50 / 480.0) + note(100 / 480.0, 1, 61, 50 / 480.0) + controlAt(600, 0, 7, 0));
    EXPECT_TRUE(sequencer->processInternal(1000, 512).empty());  // stopped
    sequencer->start(1000);
    sequencer->mute(1);
    EXPECT_EQ(test::texts(sequencer->processInternal(1000, 512)), (Texts{"1000: 90 3C 64", "1050: 80 3C 00"}));
    delegate->calls.clear();
    EXPECT_EQ(test::texts(sequencer->processInternal(1512, 512)), Texts{"1600: B0 07 00"});
    EXPECT_EQ(delegate->calls, Texts{"end"});
}

}  // namespace
}  // namespace zov
