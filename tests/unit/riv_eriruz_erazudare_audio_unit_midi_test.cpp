/*
 * Sends raw MIDI bytes through a test host and checks what the unit makes of them: parameter
 * changes, forwarded messages, trace lines and monitor entries. Messages are queued as events of
 * the coming cycle, one render handles them, and the changes the parameter tree reported are then
 * compared in order. An assignment lives at 10000 plus the address of the parameter it drives, so
 * tests rewire controllers with setParameter. Printed lines pile up from the making of the unit
 * on, so tests that compare text empty them first.
 */
#include "render_fixture.h"
#include "unit/parameter_addresses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace platform::audiounit;
using zov::test::TestHost;
using Lines = std::vector<std::string>;

using zov::test::N;

class AudioUnitMIDITest : public zov::test::RenderFixture {
protected:
    // One cycle with `messages`, one frame apart.
    void play(const std::vector<std::vector<std::uint8_t>>& messages) {
        TestHost& h = host();
        for (std::size_t i = 0; i < messages.size(); ++i) {
            // Message i lands on frame i of the coming cycle, so the order of the list is the
            // order in time. The 64 frames rendered below have room for 64 messages.
            h.events().addMIDI(h.eventTime(static_cast<std::int64_t>(i)), messages[i]);
        }
        ASSERT_EQ(h.render(64), noErr);
    }
    // The parameter changes of one cycle with `messages`.
    std::vector<Change> changesFrom(const std::vector<std::vector<std::uint8_t>>& messages) {
        // The host must exist before the first take, as making it also registers the observer.
        // That take then throws away changes left by earlier setParameter calls, so only those of
        // `messages` are returned.
        host();
        takeChanges();
        play(messages);
        return takeChanges();
    }
};

TEST_F(AudioUnitMIDITest, AControlChangeSetsTheParametersAssignedToItsController) {
    EXPECT_EQ(changesFrom({{0xB0, 16, 64}}), (std::vector<Change>{{zov::kChorusDelay, 64.0f / 127.0f}}))
        << "controller 16 drives Delay by default, and nothing else";
    EXPECT_EQ(kernelValue(zov::kChorusDelay), 64.0f / 127.0f);

    // The low four bits of the status byte hold the channel counted from 0, so 0xB9 is a control
    // change on channel 10.
    EXPECT_EQ(changesFrom({{0xB9, 31, 127}}), (std::vector<Change>{{zov::kGainOut, 1.0f}}))
        << "channel 10 acts like channel 1";
    EXPECT_EQ(changesFrom({{0xB0, 29, 0}}), (std::vector<Change>{{zov::kActive, 0.0f}}));
    // The step before left the parameter at 0, so the 1.0 expected here is a new value.
    EXPECT_EQ(changesFrom({{0xB0, 29, 200}}), (std::vector<Change>{{zov::kActive, 1.0f}}))
        << "a data byte above 127 counts as 127";
}

TEST_F(AudioUnitMIDITest, OneControllerDrivesEveryParameterAssignedToItInAddressOrder) {
    host();
    unit().setParameter(10000 + zov::kChorusDepth, 20.0f);
    unit().setParameter(10000 + zov::kChorusFrequency, 20.0f);
    // Voices has to leave controller 20, or it would show up as a third change below.
    unit().setParameter(10000 + zov::kChorusVoices, 40.0f);  // 20 by default
    EXPECT_EQ(changesFrom({{0xB0, 20, 127}}),
              (std::vector<Change>{{zov::kChorusDepth, 1.0f}, {zov::kChorusFrequency, 1.0f}}));

    unit().setParameter(10000 + zov::kChorusRate, 16.7f);  // the whole part counts
    // A negative assignment ends up as controller 0, which is a valid controller and is used
    // below.
    unit().setParameter(10000 + zov::kChorusStereo, -0.5f);
    EXPECT_EQ(changesFrom({{0xB0, 16, 0}}), (std::vector<Change>{{zov::kChorusDelay, 0.0f}, {zov::kChorusRate, 0.0f}}));
    EXPECT_EQ(changesFrom({{0xB0, 0, 127}}), (std::vector<Change>{{zov::kChorusStereo, 1.0f}}));
}

TEST_F(AudioUnitMIDITest, ControlChangesOfOneCycleAreHandledOnceEachInOrder) {
    // Both messages reach the same parameter at frames 0 and 1. Keeping only the last value would
    // give the right kernel value but lose the first change.
    EXPECT_EQ(changesFrom({{0xB0, 25, 10}, {0xB0, 25, 20}}),
              (std::vector<Change>{{zov::kChorusOverlap, 10.0f / 127.0f}, {zov::kChorusOverlap, 20.0f / 127.0f}}));
    EXPECT_EQ(kernelValue(zov::kChorusOverlap), 20.0f / 127.0f);
}

// Controller 22 (Frequency 1 by default) switched between 0 and 127 every
// 32-frame cycle once left the chorus's band-passes NaN for good: with the
// output limiter on the unit then played exact silence. It keeps sounding,
// and goes on sounding once the controller rests.
TEST_F(AudioUnitMIDITest, AControllerSwitchingAPassBandEveryCycleLeavesTheChorusSounding) {
    TestHost& h = host({.sampleRate = 44100.0});
    h.setInput(zov::test::noise());
    // With no dry signal the input can't cover for a chorus that has gone silent.
    unit().setParameter(zov::kChorusDry, 0.0f);
    unit().setParameter(zov::kChorusWet, 0.25f);
    const auto finite = [&h] {
        for (const std::uint32_t c : {0u, 1u}) {
            for (const float s : h.output(c)) {
                if (!std::isfinite(s)) {
                    return false;
                }
            }
        }
        return true;
    };
    for (int cycle = 0; cycle < 200; ++cycle) {
        // Even cycles send 0 and odd ones 127. The last cycle is 199, so the controller rests at
        // 127 and the kernel must hold 1.0 afterwards.
        h.events().addMIDI(h.eventTime(0), {0xB0, 22, static_cast<std::uint8_t>(cycle % 2 != 0 ? 127 : 0)});
        ASSERT_EQ(h.render(32), noErr);
        ASSERT_TRUE(finite()) << "cycle " << cycle;
    }
    EXPECT_EQ(kernelValue(zov::kChorusFrequency), 1.0f);
    ASSERT_EQ(h.render(441), noErr);  // 10 ms
    ASSERT_TRUE(finite());
    double energy = 0;
    // Skips the first 220 of the 441 frames, so the level is measured over the last 221, once the
    // switching is further behind.
    for (const float s : h.output(0).subspan(220)) {
        energy += static_cast<double>(s) * s;
    }
    EXPECT_GT(std::sqrt(energy / 221), 0.05);
}

TEST_F(AudioUnitMIDITest, AssignmentsThatNameNoControllerMatchNothing) {
    host();
    struct Case {
        float assignment;
        std::uint8_t controller;
    };
    // The cases build on each other: NaN is refused and so keeps the 255 that the case before it
    // left. Infinity is held to the top of the range as well, which is no controller either.
    const Case cases[] = {
        {200.0f, 200},  // controllers end at 127
        {256.0f, 0},    // held to 255
        {std::numeric_limits<float>::quiet_NaN(), 0},  // refused: 255 stays
        {std::numeric_limits<float>::infinity(), 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assignment);
        unit().setParameter(10000 + zov::kChorusQ, c.assignment);
        EXPECT_TRUE(changesFrom({{0xB0, c.controller, 99}}).empty());
    }
}

TEST_F(AudioUnitMIDITest, OtherMessagesChangeNoParameterButAreTracedForwardedAndMonitored) {
    // Five of the six carry 16 as their first data byte, the number of Delay's default controller.
    // Only the status byte tells them from a control change.
    const std::vector<std::vector<std::uint8_t>> messages{
        {0xE0, 0, 64}, {0xC0, 16, 0}, {0x90, 16, 64}, {0x80, 16, 0}, {0xD0, 16, 0}, {0xA0, 16, 64}};
    EXPECT_TRUE(changesFrom(messages).empty());
    EXPECT_EQ(host().sentMIDI().size(), messages.size());
    EXPECT_EQ(unit().monitor()->getSize(), static_cast<std::int64_t>(messages.size()));
}

TEST_F(AudioUnitMIDITest, TheTraceLineNamesEveryPartOfTheEvent) {
    TestHost& h = host();
    // A start other than 0 shows that the traced time is the event's own: frame 0 of this cycle is
    // sample 512. The status 0xB0 is printed in decimal, as 176.
    h.setSampleTime(512.0);
    printed_.take();
    play({{0xB0, 16, 64}});
    const Lines lines = printed_.take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "traceEvent() : 0? 0 - time:512 cable:0 MIDI = s:176 c:0 d1:16 d2:64 length: 3");
}

TEST_F(AudioUnitMIDITest, MIDIPropertiesAndTheirLines) {
    unit();
    printed_.take();
    // Asked twice because each call must print its own line, even though the answer stays the
    // same.
    EXPECT_EQ(unit().virtualMIDICableCount(), 1);
    EXPECT_EQ(unit().virtualMIDICableCount(), 1);
    EXPECT_EQ(unit().MIDIOutputNames(), (std::vector<std::string>{"Zov Chorus MIDI Out"}));
    EXPECT_EQ(printed_.take(), (Lines{N + "::virtualMIDICableCount: 1", N + "::virtualMIDICableCount: 1",
                                      N + "::midiOutputNames: [\"Zov Chorus MIDI Out\"]"}));

    unit().setMIDIOutputEventBlock([](AUEventSampleTime, std::uint8_t, std::int64_t, const std::uint8_t*) { return 0; });
    // Asking the adapter prints nothing, so the lines below hold one get, from the unit's own
    // getter, between the two sets.
    EXPECT_TRUE(unit().kernelAdapter()->outputEventBlock());
    EXPECT_TRUE(unit().MIDIOutputEventBlock());
    unit().setMIDIOutputEventBlock(nullptr);
    EXPECT_FALSE(unit().kernelAdapter()->outputEventBlock()) << "the adapter is given none too";
    EXPECT_EQ(printed_.take(), (Lines{N + "::midiOutputEventBlock (set) ", N + "::midiOutputEventBlock (get) ",
                                      N + "::midiOutputEventBlock (set) "}));
}

TEST_F(AudioUnitMIDITest, TheMonitorHandsBackWhatItSawAndResetEmptiesIt) {
    play({{0x90, 60, 100}, {0x90, 64, 90}});
    const auto first = unit().getMonitorEvents();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->array(), (std::vector<std::uint8_t>{0x90, 60, 100}));
    // Handing back an event removes it: two went in, one is left. That one is still waiting when
    // the reset comes, and both notes are still on, so the checks after it show that reset drops
    // both.
    EXPECT_EQ(unit().monitor()->getSize(), 1);
    unit().reset();
    EXPECT_FALSE(unit().getMonitorEvents());
    EXPECT_EQ(unit().monitor()->getRunningNotesCount(), 0);
}

}  // namespace
