// The sequencer's control operations: queued messages, channels, positions,
// speed and transport.
#include "midi/playback/au_midi_sequencer.h"

#include "tests/midi/playback/sequencer_test_support.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace zov {
namespace {

using test::controlAt;
using test::Pattern;
using test::Texts;

// The 80 messages of a stop, at `time`.
Texts stopMessages(AUEventSampleTime time) {
    // The order matters, because the test below compares the whole list: notes off for the 16
    // channels, then sounds off for the 16, then two controller messages per channel side by side,
    // then the program changes, so 16 + 16 + 32 + 16 = 80.
    Texts expected;
    const std::string at = std::to_string(time) + ": ";
    const char* hex = "0123456789ABCDEF";
    for (int c = 0; c < 16; ++c) {
        expected.push_back(at + "B" + hex[c] + " 7B 00");
    }
    for (int c = 0; c < 16; ++c) {
        expected.push_back(at + "B" + hex[c] + " 78 00");
    }
    for (int c = 0; c < 16; ++c) {
        expected.push_back(at + "B" + hex[c] + " 79 00");
        expected.push_back(at + "B" + hex[c] + " 40 00");
    }
    // A program change carries a single data byte; the text form still shows three bytes, so the
    // last 00 is padding.
    for (int c = 0; c < 16; ++c) {
        expected.push_back(at + "C" + hex[c] + " 00 00");
    }
    return expected;
}

// Events at file samples 0, 100, 200, 200 and 400.
const Pattern kFiveEvents = controlAt(0, 0, 1, 0) + controlAt(100, 0, 1, 1) + controlAt(200, 0, 1, 2) +
                            controlAt(200, 0, 1, 3) + controlAt(400, 0, 1, 4);

struct AUMIDISequencerTransportTest : test::SequencerFixture {};

TEST_F(AUMIDISequencerTransportTest, StopResetsEveryChannelWithEightyMessages) {
    sequencer->stop();
    EXPECT_FALSE(sequencer->isPlaying());
    EXPECT_EQ(sequencer->getCurrentPositionInSamples(), 0);
    EXPECT_EQ(lines.take(), (Texts{"AUMIDISequencer::stop()", "AUMIDISequencer::seek(0.0)"}));
    // Queued messages are stamped with the end of the cycle that sends them: a cycle at 1000 of
    // the default 512 frames gives 1512.
    EXPECT_EQ(cycle(1000), stopMessages(1512));
}

// A start stops first and only then looks for data, so even a start that fails leaves the 80
// messages of a stop queued for the next cycle.
TEST_F(AUMIDISequencerTransportTest, StartingWithoutDataStaysStopped) {
    sequencer->start(1000);
    EXPECT_FALSE(sequencer->isPlaying());
    EXPECT_EQ(lines.take(), (Texts{"AUMIDISequencer::stop()", "AUMIDISequencer::seek(0.0)",
                                   "AUMIDISequencer::start() at 1000",
                                   "AUMIDISequencer::ERROR: There is no MIDI data available for playing."}));
    EXPECT_EQ(cycle(1000).size(), 80u);
}

TEST_F(AUMIDISequencerTransportTest, PauseAndContinueTakeThePausedRenderTimeOut) {
    load(kFiveEvents);
    sequencer->start(1000);
    EXPECT_TRUE(sequencer->isPlaying());
    EXPECT_EQ(sequencer->getCurrentTimeInSeconds(), 0.0);
    // This cycle also takes away what the start queued, so the count after the pause sees the
    // pause's own 16 messages alone.
    cycle(48000, 0);  // a cycle of no frames moves only the render time
    sequencer->pause();
    EXPECT_FALSE(sequencer->isPlaying());
    // Position and index are kept here to show that neither the paused cycles nor the continue
    // moves them.
    const std::int64_t position = sequencer->getCurrentPositionInSamples();
    const std::int64_t index = sequencer->getCurrentEventIndex();
    EXPECT_EQ(cycle(60000, 0).size(), 16u);  // the pause's notes off
    cycle(72000, 0);
    sequencer->pause();  // a second pause counts from its own time
    cycle(96000, 0);
    EXPECT_EQ(sequencer->getCurrentTimeInSeconds(), (96000.0 - 1000.0) / test::kTickRate);
    // Continuing takes out the time since the latest pause: 96000 - 72000 = 24000, which leaves
    // 71000 of the 95000 samples since the start. Counting from the first pause at 48000 would
    // leave 47000.
    sequencer->_continue();
    EXPECT_TRUE(sequencer->isPlaying());
    EXPECT_EQ(sequencer->getCurrentTimeInSeconds(), (72000.0 - 1000.0) / test::kTickRate);
    EXPECT_EQ(sequencer->getCurrentPositionInSamples(), position);
    EXPECT_EQ(sequencer->getCurrentEventIndex(), index);
    const Texts printed = lines.take();
    EXPECT_EQ(std::count(printed.begin(), printed.end(), "AUMIDISequencer::pause()"), 2);
    EXPECT_EQ(printed.back(), "AUMIDISequencer::continue()");
}

TEST_F(AUMIDISequencerTransportTest, EachSpeedFactorStaysWithinATenthAndTenAndIgnoresNoNumbers) {
    // Finite values are clamped to the range 0.1 to 10, negative ones included. The last row
    // leaves the factor at 0.1, which the check after the loop relies on, so a new row belongs
    // before it.
    const struct {
        double value;
        double kept;
    } cases[] = {{0.05, 0.1}, {0.1, 0.1}, {12.0, 10.0}, {10.0, 10.0}, {2.5, 2.5}, {-1.0, 0.1}};
    for (const auto& one : cases) {
        SCOPED_TRACE(one.value);
        sequencer->setTempoFactor(one.value);
        EXPECT_EQ(sequencer->getTempoFactor(), one.kept);
        EXPECT_EQ(sequencer->getRate(), 1.0);
    }
    sequencer->setRate(0.05);
    EXPECT_EQ(sequencer->getRate(), 0.1);
    // Infinity is ignored like NaN and not clamped to 10, so both factors keep their earlier 0.1.
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        sequencer->setTempoFactor(bad);
        sequencer->setRate(bad);
    }
    EXPECT_EQ(sequencer->getTempoFactor(), 0.1);
    EXPECT_EQ(sequencer->getRate(), 0.1);
}

TEST_F(AUMIDISequencerTransportTest, PositionsAndProgressFollowTheLastEvent) {
    // With no list loaded the duration is zero, and progress must still come out as 0 and not as
    // the result of a division by zero.
    EXPECT_EQ(sequencer->getDurationInSamples(), 0);
    EXPECT_EQ(sequencer->getDurationInBeats(), 0.0);
    EXPECT_EQ(sequencer->getProgress(), 0.0);
    load(kFiveEvents);
    EXPECT_EQ(sequencer->getDurationInSamples(), 400);
    EXPECT_EQ(sequencer->getDurationInSeconds(), 400.0 / test::kTickRate);
    // Half of 400 samples is 200; at this tick rate a sample is one tick and a beat has 480, hence
    // 200 / 480 beats.
    sequencer->seekToPosition(0.5);
    EXPECT_EQ(sequencer->getProgress(), 0.5);
    EXPECT_EQ(sequencer->getCurrentPositionInBeats(), 0.5 * 400.0 / 480.0);
    EXPECT_EQ(sequencer->getPositionInSeconds(), 200.0 / test::kTickRate);
}

TEST_F(AUMIDISequencerTransportTest, SeekingFindsTheFirstEventAtOrAfterThePosition) {
    load(kFiveEvents);
    ASSERT_EQ(listTimes(), (std::vector<AUEventSampleTime>{0, 100, 200, 200, 400}));
    // At 0.5 two events share sample 200 and the first, index 2, is chosen. At 0.75 nothing lies
    // at 300, so the next event, at 400, is taken. Values outside 0 to 1 are clamped, and 0.001
    // gives 0.4 samples, which becomes 0 and so still finds the first event.
    const struct {
        double value;
        std::int64_t position;
        std::int64_t index;
    } cases[] = {{0.5, 200, 2}, {0.75, 300, 4}, {-1.0, 0, 0}, {3.0, 400, 4}, {0.001, 0, 0}};
    for (const auto& one : cases) {
        SCOPED_TRACE(one.value);
        sequencer->seekToPosition(one.value);
        EXPECT_EQ(sequencer->getCurrentPositionInSamples(), one.position);
        EXPECT_EQ(sequencer->getCurrentEventIndex(), one.index);
        EXPECT_TRUE(sequencer->seeking());
        cycle(1000);  // lowers the flag
    }
    lines.take();
    sequencer->seekToPosition(0.75);
    // A refused seek prints no line either, so only the seek to 0.75 shows up below.
    sequencer->seekToPosition(std::nan(""));  // ignored
    EXPECT_EQ(sequencer->getCurrentPositionInSamples(), 300);
    EXPECT_EQ(lines.take(), Texts{"AUMIDISequencer::seek(0.75)"});
}

TEST_F(AUMIDISequencerTransportTest, SeekingToAnEventOutsideTheListOnlyRaisesTheFlag) {
    load(kFiveEvents);
    sequencer->seekToPosition(0.5);
    // The list has five events, so 5 is just past its end and -1 before its start. Index 3 is
    // valid, but its event also lies at sample 200, which is why one position fits all three
    // cases; only the index tells them apart.
    for (const std::int64_t index : {std::int64_t{5}, std::int64_t{-1}, std::int64_t{3}}) {
        SCOPED_TRACE(index);
        // The cycle lowers the flag left by the seek before, so the check below sees what this
        // call raised.
        cycle(1000);
        sequencer->seekToEvent(index);
        EXPECT_TRUE(sequencer->seeking());
        EXPECT_EQ(sequencer->getCurrentPositionInSamples(), 200);
    }
    EXPECT_EQ(sequencer->getCurrentEventIndex(), 3);
}

TEST_F(AUMIDISequencerTransportTest, SetChannelMovesChannelMessagesOnly) {
    // The list is ordered by time and not by insertion: note on at 0, controller at 10, system
    // exclusive at 30, note off at 40.
    Pattern pattern = test::note(0.0, 1, 60, 40 / 480.0) + controlAt(10, 5, 7, 1);
    pattern.push_back({30 / 480.0, {0xF0, 0x02, 0x01, 0xF7}});
    load(pattern);
    sequencer->setChannel(3);
    std::vector<std::uint8_t> statuses;
    for (const auto& event : sequencer->getEventList()) {
        statuses.push_back(event->event().data[0]);
    }
    // Only the low four bits of a channel status change, as in 0x91 to 0x93; 0xF0 has no channel
    // there and stays.
    EXPECT_EQ(statuses, (std::vector<std::uint8_t>{0x93, 0xB3, 0xF0, 0x83}));
    EXPECT_EQ(sequencer->currentChannel(), 3);
    EXPECT_TRUE(sequencer->isMultiChannel());
    lines.take();
    sequencer->setChannel(16);
    EXPECT_EQ(sequencer->currentChannel(), 3);
    EXPECT_EQ(lines.take(), Texts{"AUMIDISequencer::ERROR: The channel is invalid."});
}

TEST_F(AUMIDISequencerTransportTest, MutingSoloingAndUnmutingEditTheEnabledChannels) {
    sequencer->mute(5);
    // Muting a channel that is already muted sends its notes off again.
    sequencer->mute(5);
    EXPECT_EQ(cycle(0), (Texts{"512: B5 7B 00", "512: B5 7B 00"}));
    sequencer->unmute(5);
    // Channel 0 is still enabled, so it is not added twice. Channel 5 goes to the end of the
    // filter, which is therefore not kept in numeric order.
    sequencer->unmute(0);
    auto filter = sequencer->channelFilter();
    EXPECT_EQ(filter.back(), 5);
    EXPECT_EQ(filter.size(), 16u);

    sequencer->muteAll();
    EXPECT_TRUE(sequencer->channelFilter().empty());
    EXPECT_EQ(cycle(0).size(), 16u);
    // Unmuting everything rebuilds the filter from 0 to 15 and, unlike muting, queues no message.
    sequencer->unmuteAll();
    EXPECT_EQ(sequencer->channelFilter().size(), 16u);
    EXPECT_EQ(sequencer->channelFilter().back(), 15);
    EXPECT_TRUE(cycle(0).empty());

    sequencer->solo(7);
    EXPECT_EQ(sequencer->channelFilter(), std::vector<std::uint8_t>{7});
    const Texts solo = cycle(0);
    ASSERT_EQ(solo.size(), 15u);
    // The channel played solo gets no notes off, so from index 7 on the entries are one channel
    // ahead of their index.
    EXPECT_EQ(solo[6], "512: B6 7B 00");
    EXPECT_EQ(solo[7], "512: B8 7B 00");
}

TEST_F(AUMIDISequencerTransportTest, ChannelMessagesHaveTheirBytes) {
    sequencer->allSoundsOff(2);
    sequencer->resetControllers(9);
    sequencer->resetProgram(15);
    sequencer->allNotesOff(0);
    // Transposing queues nothing; the five messages below come from the four calls before it, in
    // call order, with two for the controllers.
    sequencer->transpose(12);
    EXPECT_EQ(cycle(0), (Texts{"512: B2 78 00", "512: B9 79 00", "512: B9 40 00", "512: CF 00 00", "512: B0 7B 00"}));
}

// A channel beyond 15 would make another kind of message: it is refused.
TEST_F(AUMIDISequencerTransportTest, ChannelsAbove15AreRefusedWithALine) {
    lines.take();
    // Added to 0xB0, channel 16 would give 0xC0, a program change.
    sequencer->sendEvent(16, 0xB0, 7, 100);
    sequencer->allNotesOff(200);
    sequencer->mute(16);
    sequencer->solo(16);
    sequencer->sendEvent(15, 0xF1, 0, 0);  // past the last status byte
    EXPECT_EQ(sequencer->channelFilter().size(), 16u);
    EXPECT_EQ(lines.take(), Texts(5, "AUMIDISequencer::ERROR: The channel is invalid."));
    // A null result means that nothing was queued by the refused calls.
    EXPECT_EQ(sequencer->process(0, 512), nullptr);
}

TEST_F(AUMIDISequencerTransportTest, RawMessagesCarryOneToThreeBytes) {
    sequencer->sendEvent(std::vector<std::uint8_t>{0xF0, 0x7E, 0x7F});
    sequencer->sendEvent(std::vector<std::uint8_t>{0xF8});
    const auto sent = test::records(sequencer->process(100, 64));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(test::text(sent[0]), "164: F0 7E 7F");
    EXPECT_EQ(sent[0].eventType, platform::audiounit::AURenderEventMIDISysEx);
    EXPECT_EQ(sent[0].length, 3);
    EXPECT_EQ(sent[0].cable, 0);
    // The length counts the bytes given, while the unused ones read as zero.
    EXPECT_EQ(sent[1].length, 1);
    EXPECT_EQ(test::text(sent[1]), "164: F8 00 00");

    lines.take();
    sequencer->sendEvent(std::vector<std::uint8_t>{});
    // The limit holds for a complete system exclusive message too; it is refused whole, not cut to
    // three bytes.
    sequencer->sendEvent(std::vector<std::uint8_t>{0xF0, 1, 2, 0xF7});
    EXPECT_EQ(lines.take(), (Texts{"AUMIDISequencer::ERROR: A message of 0 bytes cannot be sent: it must have 1 to 3 bytes.",
                                   "AUMIDISequencer::ERROR: A message of 4 bytes cannot be sent: it must have 1 to 3 bytes."}));
    EXPECT_EQ(sequencer->process(200, 64), nullptr);
}

TEST_F(AUMIDISequencerTransportTest, AFullQueueDropsFurtherMessagesWithALine) {
    // No cycle runs between the stops, so nothing drains the queue: twelve stops fill 960 of its
    // 1024 places, and the thirteenth finds room for 64 of its 80 messages, so 16 are dropped.
    for (int i = 0; i < 13; ++i) {
        sequencer->stop();  // 80 each
    }
    const Texts printed = lines.take();
    EXPECT_EQ(std::count(printed.begin(), printed.end(),
                         "AUMIDISequencer::ERROR: The queue of messages to send is full; the message is dropped."),
              13 * 80 - 1024);
    EXPECT_EQ(cycle(0).size(), 1024u);
    // Dropped messages are not kept for a later cycle.
    EXPECT_TRUE(cycle(512).empty());
}

}  // namespace
}  // namespace zov
