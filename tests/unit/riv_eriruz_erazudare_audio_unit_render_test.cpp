#include "render_fixture.h"
#include "stereo_buffers.h"
#include "tests/support/alloc_counter.h"
#include "unit/parameter_addresses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace platform::audiounit;
using zov::test::RecordingLimiter;
using zov::test::TestHost;
using Lines = std::vector<std::string>;
using Output = TestHost::Output;

using zov::test::N;
const std::string kBlock = N + "::internalRenderBlock : ";

std::string kernelLine(int address, const char* value) {
    return "unit received parameter : address:" + std::to_string(address) + ", value:" + value;
}

float peak(const std::vector<float>& samples) {
    float most = 0.0f;
    for (const float s : samples) {
        most = std::max(most, std::fabs(s));
    }
    return most;
}

class RenderBlockTest : public zov::test::RenderFixture {
protected:
    std::shared_ptr<AUAudioUnitBus> limiterOutputBus() { return (*unit().effect().auAudioUnit()->outputBusses())[0]; }
    std::shared_ptr<RecordingLimiter> recordingLimiter() {
        return std::dynamic_pointer_cast<RecordingLimiter>(unit().effect().auAudioUnit());
    }
    // A cycle's list with a control change, a note and a parameter event.
    void addSomeEvents(TestHost& h) {
        h.events().addMIDI(h.eventTime(0), {0xB0, 16, 64});
        h.events().addMIDI(h.eventTime(5), {0x90, 60, 100});
        h.events().addParameter(h.eventTime(10), zov::kChorusRate, 0.7f);
    }
};

TEST_F(RenderBlockTest, ADisabledOutputBusEndsTheCycleAtOnce) {
    TestHost& h = host();
    h.setInput(zov::test::noise());
    addSomeEvents(h);
    limiterOutputBus()->setEnabled(false);
    printed_.take();
    takeChanges();

    EXPECT_EQ(h.render(64), kAudioUnitErr_NoConnection);
    EXPECT_EQ(h.pulls(), 0);
    EXPECT_TRUE(h.sentMIDI().empty());
    EXPECT_TRUE(printed_.take().empty()) << "no trace line, no error line";
    EXPECT_TRUE(takeChanges().empty());
    EXPECT_EQ(unit().monitor()->getSize(), 0);
    EXPECT_EQ(kernelValue(zov::kChorusRate), 0.1f);
}

TEST_F(RenderBlockTest, AnotherBusIsWarnedAboutAndLeftUntouched) {
    TestHost& h = host();
    h.setInput(zov::test::noise());
    h.fillOwnOutput(3.0f);
    addSomeEvents(h);
    printed_.take();

    EXPECT_EQ(h.render(64, Output::own, 1), noErr);
    EXPECT_EQ(printed_.take(), (Lines{kBlock + "WARNING: We have a got a bus number != 0 : 1"}));
    EXPECT_EQ(h.outputCopy(0), std::vector<float>(64, 3.0f));
    EXPECT_EQ(h.pulls(), 0);
    EXPECT_TRUE(h.sentMIDI().empty()) << "the events are not looked at";
    EXPECT_TRUE(takeChanges().empty());
    EXPECT_EQ(unit().monitor()->getSize(), 0);
}

// The stereo bus fills a list of two buffers, in place or each with memory
// and room for the cycle, and nothing else. Any other list is refused as
// the platform's limiter refuses it, before the cycle does anything: the host's buffers keep what they held (in place, their
// pointers stay empty), nothing is pulled, no MIDI goes out, no event is
// handed on and nothing is said. Another bus number stays a warning and 0.
TEST_F(RenderBlockTest, OutputListsTheStereoBusCannotFillAreRefusedWithNothingWritten) {
    TestHost& h = host();
    struct Case {
        const char* what;
        bool list;
        std::uint32_t buffers;
        bool memory;
        std::int64_t bus;
        AUAudioUnitStatus status;
        // Frames of room the second buffer declares, and whether it has memory.
        std::uint32_t secondRoom = 64;
        bool secondMemory = true;
    };
    const Case cases[] = {
        {"no list", false, 0, true, 0, kAudio_ParamError},
        {"no buffers", true, 0, true, 0, kAudio_ParamError},
        {"one buffer", true, 1, true, 0, kAudio_ParamError},
        {"one buffer in place", true, 1, false, 0, kAudio_ParamError},
        {"three buffers", true, 3, true, 0, kAudio_ParamError},
        {"three buffers in place", true, 3, false, 0, kAudio_ParamError},
        {"two buffers, the second too small", true, 2, true, 0, kAudio_ParamError, 63},
        {"two buffers, the second without memory", true, 2, true, 0, kAudio_ParamError, 64, false},
        {"one buffer for bus 1", true, 1, true, 1, noErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<float>> memory(3, std::vector<float>(64, 3.0f));
        AudioBufferList list;
        list.mNumberBuffers = c.buffers;
        for (std::uint32_t b = 0; b < c.buffers; ++b) {
            const bool second = b == 1;
            list.mBuffers[b] = {1, static_cast<std::uint32_t>((second ? c.secondRoom : 64) * sizeof(float)),
                                c.memory && (!second || c.secondMemory) ? memory[b].data() : nullptr};
        }
        zov::test::PullSource source{zov::test::noise()};
        const AURenderPullInputBlock pull = source.block();
        addSomeEvents(h);
        printed_.take();
        takeChanges();
        const AudioTimeStamp ts = zov::test::at(h.sampleTime());
        AudioUnitRenderActionFlags flags = 0;
        EXPECT_EQ(h.renderBlock()(&flags, &ts, 64, c.bus, c.list ? &list : nullptr, h.events().head(), &pull),
                  c.status);
        h.events().clear();

        EXPECT_EQ(source.calls, 0);
        for (const auto& channel : memory) {
            EXPECT_EQ(channel, std::vector<float>(64, 3.0f));
        }
        for (std::uint32_t b = 0; b < c.buffers && !c.memory; ++b) {
            EXPECT_EQ(list.mBuffers[b].mData, nullptr);
        }
        EXPECT_TRUE(h.sentMIDI().empty());
        EXPECT_TRUE(takeChanges().empty());
        EXPECT_EQ(unit().monitor()->getSize(), 0);
        EXPECT_EQ(kernelValue(zov::kChorusRate), 0.1f);
        const Lines lines = printed_.take();
        if (c.bus == 0) {
            EXPECT_TRUE(lines.empty());
        } else {
            EXPECT_EQ(lines, (Lines{kBlock + "WARNING: We have a got a bus number != 0 : 1"}));
        }
    }
    h.setInput(zov::test::noise());
    ASSERT_EQ(h.render(64), noErr) << "the next list the bus can fill renders";
    EXPECT_NE(h.outputCopy(0), std::vector<float>(64, 0.0f));
}

// A host with no input connected, or one that renders the effect's tail
// after its input ended, passes no pull-input block; another alternates.
// Every cycle without one renders from silence: sample for sample what a
// host that pulls silence there hears, bypassed or not, in place or into
// its own buffers, at 0 frames and at the frame limit. The chorus's tail
// rings out. (The last input used to play again and again; in place the
// last output did, fed back until it reached full-scale noise.)
TEST_F(RenderBlockTest, CyclesWithoutAPullBlockPlayOnFromSilence) {
    struct Cycle {
        AUAudioFrameCount frames;
        bool pull;
    };
    std::vector<Cycle> cycles(8, Cycle{512, true});  // the chorus fills
    for (int i = 0; i < 100; ++i) {                  // a second of tail
        cycles.push_back({i % 9 == 4 ? 0u : 512u, false});
    }
    for (int i = 0; i < 40; ++i) {  // alternating, at sizes that do not divide evenly
        cycles.push_back({i % 5 == 2 ? 0u : static_cast<AUAudioFrameCount>(100 + 97 * (i % 5)), i % 2 == 0});
    }
    // Where the host that pulls has input: the other's pulling cycles.
    std::vector<std::pair<std::int64_t, std::int64_t>> pulled;
    std::int64_t time = 0;
    for (const Cycle& cycle : cycles) {
        if (cycle.pull) {
            pulled.emplace_back(time, time + cycle.frames);
        }
        time += cycle.frames;
    }
    const zov::test::Signal input = [pulled, noise = zov::test::noise()](int c, std::int64_t n) {
        for (const auto& [from, to] : pulled) {
            if (n >= from && n < to) {
                return noise(c, n);
            }
        }
        return 0.0f;
    };

    struct Case {
        const char* what;
        Output output;
        bool bypassUnpulled;
        bool limiter;
    };
    const Case cases[] = {
        {"into the host's buffers", Output::own, false, false},
        {"in place", Output::inPlace, false, false},
        {"in place, the limiter on", Output::inPlace, false, true},
        {"into the host's buffers, bypassed while nothing is pulled", Output::own, true, false},
        {"in place, bypassed while nothing is pulled", Output::inPlace, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto unpulled = zov::Riv_Eriruz_Erazudare_AudioUnit::create(zov::test::kUnitDescription);
        const auto pulling = zov::Riv_Eriruz_Erazudare_AudioUnit::create(zov::test::kUnitDescription);
        TestHost tested(unpulled);
        TestHost reference(pulling);
        tested.setInput(input);
        reference.setInput(input);
        for (const auto& u : {unpulled, pulling}) {
            u->setParameter(zov::kFinalLimiter, c.limiter ? 1.0f : 0.0f);
        }
        bool tailHeard = false;
        for (std::size_t i = 0; i < cycles.size(); ++i) {
            SCOPED_TRACE(i);
            const Cycle& cycle = cycles[i];
            const bool bypass = c.bypassUnpulled && !cycle.pull;
            unpulled->setShouldBypassEffect(bypass);
            pulling->setShouldBypassEffect(bypass);
            tested.setPullInput(cycle.pull);
            ASSERT_EQ(tested.render(cycle.frames, c.output), noErr);
            ASSERT_EQ(reference.render(cycle.frames), noErr);
            for (const std::uint32_t channel : {0u, 1u}) {
                const std::vector<float> heard = tested.outputCopy(channel);
                ASSERT_EQ(heard.size(), cycle.frames);
                ASSERT_EQ(heard, reference.outputCopy(channel));
                if (bypass) {
                    ASSERT_EQ(heard, std::vector<float>(cycle.frames, 0.0f));
                }
                tailHeard = tailHeard || (i == 8 && peak(heard) > 0.01f);
            }
        }
        EXPECT_EQ(tailHeard, !c.bypassUnpulled) << "the first cycle after the input ended";
        EXPECT_EQ(tested.pulls(), reference.pulls() - 100 - 20);
    }
}

TEST_F(RenderBlockTest, MIDIGoesOutAtTheImmediateTimePlusItsOffsetAndToTheMonitor) {
    TestHost& h = host();
    h.setSampleTime(48000.0);
    struct Case {
        std::int64_t offset;
        std::uint8_t cable;
        std::uint8_t key;
    };
    const Case cases[] = {{0, 0, 60}, {100, 2, 62}, {511, 15, 64}};
    for (const Case& c : cases) {
        h.events().addMIDI(h.eventTime(c.offset), {0x91, c.key, 100}, c.cable);
    }
    printed_.take();
    ASSERT_EQ(h.render(512), noErr);

    ASSERT_EQ(h.sentMIDI().size(), 3u);
    const Lines lines = printed_.take();
    for (std::size_t i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.offset);
        const TestHost::SentMIDI& sent = h.sentMIDI()[i];
        EXPECT_EQ(sent.sampleTime, AUEventSampleTimeImmediate + c.offset);
        EXPECT_EQ(sent.cable, c.cable);
        EXPECT_EQ(sent.length, 3);
        EXPECT_EQ(sent.bytes, (std::array<std::uint8_t, 8>{0x91, c.key, 100}));

        const auto monitored = unit().getMonitorEvents();
        ASSERT_TRUE(monitored);
        EXPECT_EQ(monitored->event().eventSampleTime, 48000 + c.offset);
        EXPECT_EQ(monitored->event().eventType, AURenderEventMIDI);
        EXPECT_EQ(monitored->array(), (std::vector<std::uint8_t>{0x91, c.key, 100}));

        EXPECT_EQ(lines[i], "traceEvent() : 0? 0 - time:" + std::to_string(48000 + c.offset) +
                                " cable:" + std::to_string(c.cable) + " MIDI = s:144 c:1 d1:" + std::to_string(c.key) +
                                " d2:100 length: 3");
    }
    EXPECT_EQ(lines.size(), 3u);
    EXPECT_FALSE(unit().getMonitorEvents());
}

TEST_F(RenderBlockTest, SystemExclusiveIsOnlyTracedAndOtherTypesAreIgnored) {
    TestHost& h = host();
    // Both look like a control change of controller 16 to whoever reads
    // the bytes without the type.
    h.events().addMIDI(h.eventTime(3), {0xB0, 16, 127, 0xF7}, 0, AURenderEventMIDISysEx);
    h.events().addMIDI(h.eventTime(4), {0xB0, 16, 127}, 0, static_cast<AURenderEventType>(10));
    printed_.take();
    takeChanges();
    ASSERT_EQ(h.render(64), noErr);

    EXPECT_EQ(printed_.take(), (Lines{"traceEvent() : 0? 0 - time:3 cable:0 MIDI = s:176 c:0 d1:16 d2:127 length: 4"}));
    EXPECT_TRUE(h.sentMIDI().empty());
    EXPECT_EQ(unit().monitor()->getSize(), 0);
    EXPECT_TRUE(takeChanges().empty());
    EXPECT_EQ(kernelValue(zov::kChorusDelay), 0.5f);
}

TEST_F(RenderBlockTest, ParameterEventsReachTheKernelAndTheTreesObservers) {
    TestHost& h = host();
    h.setInput(zov::test::constant(0.25f));
    h.events().addParameter(h.eventTime(100), zov::kChorusRate, 0.3f);
    h.events().addParameterRamp(h.eventTime(200), zov::kGainOut, 0.8f, 256);
    printed_.take();
    takeChanges();
    ASSERT_EQ(h.render(512), noErr);

    EXPECT_EQ(kernelValue(zov::kChorusRate), 0.3f);
    EXPECT_EQ(kernelValue(zov::kGainOut), 0.8f) << "a ramp jumps to its end value";
    EXPECT_EQ(takeChanges(), (std::vector<Change>{{zov::kChorusRate, 0.3f}, {zov::kGainOut, 0.8f}}));
    const Lines lines = printed_.take();
    EXPECT_EQ(count(lines, kernelLine(5, "0.300000")), 1u) << "the kernel is written once, by the event";
    EXPECT_EQ(count(lines, kernelLine(18, "0.800000")), 1u);
}

// A host's automation is held to the ranges like a value by any other road:
// the kernel plays the held value and the observers hear it; NaN changes
// nothing and is heard by nobody.
TEST_F(RenderBlockTest, ParameterEventsAreHeldToTheirRanges) {
    TestHost& h = host();
    h.events().addParameter(h.eventTime(10), zov::kChorusDepth, 5.0f);
    h.events().addParameter(h.eventTime(20), zov::kChorusWet, std::numeric_limits<float>::quiet_NaN());
    h.events().addParameter(h.eventTime(30), zov::kControllerAddressOffset + zov::kChorusDepth, -5.0f);
    takeChanges();
    ASSERT_EQ(h.render(64), noErr);
    EXPECT_EQ(kernelValue(zov::kChorusDepth), 1.0f);
    EXPECT_EQ(kernelValue(zov::kChorusWet), 0.5f);
    EXPECT_EQ(kernelValue(10004), 0.0f);
    EXPECT_EQ(takeChanges(), (std::vector<Change>{{zov::kChorusDepth, 1.0f}, {10004, 0.0f}}));
}

// Two events past a 512-frame cycle once lost the second: only Wet reached
// the kernel, and the tree, which follows the kernel, heard of neither.
TEST_F(RenderBlockTest, EventsBeyondTheCycleTakeEffectAfterItsLastFrameAndReachTheTree) {
    TestHost& h = host();
    h.setInput(zov::test::constant(0.25f));
    h.events().addParameter(h.eventTime(600), zov::kChorusWet, 0.1f);
    h.events().addParameter(h.eventTime(700), zov::kChorusDry, 0.3f);
    takeChanges();
    ASSERT_EQ(h.render(512), noErr);

    EXPECT_EQ(kernelValue(zov::kChorusWet), 0.1f);
    EXPECT_EQ(kernelValue(zov::kChorusDry), 0.3f);
    EXPECT_EQ(takeChanges(), (std::vector<Change>{{zov::kChorusWet, 0.1f}, {zov::kChorusDry, 0.3f}}));
}

TEST_F(RenderBlockTest, AutomationIsNeverWrittenBackOverANewerValue) {
    TestHost& h = host();
    takeChanges();
    // Two cycles before the main queue gets to run: the first event's
    // hand-off comes after the second event has been applied.
    h.events().addParameter(h.eventTime(0), zov::kChorusRate, 0.2f);
    ASSERT_EQ(h.renderCycle(256), noErr);
    h.events().addParameter(h.eventTime(0), zov::kChorusRate, 0.7f);
    ASSERT_EQ(h.renderCycle(256), noErr);
    EXPECT_EQ(takeChanges(), (std::vector<Change>{{zov::kChorusRate, 0.7f}}));
    EXPECT_EQ(kernelValue(zov::kChorusRate), 0.7f);

    // An edit between the event and its hand-off wins as well.
    h.events().addParameter(h.eventTime(0), zov::kChorusRate, 0.4f);
    ASSERT_EQ(h.renderCycle(256), noErr);
    unit().setParameter(zov::kChorusRate, 0.9f);
    EXPECT_EQ(takeChanges(), (std::vector<Change>{{zov::kChorusRate, 0.9f}}));
    EXPECT_EQ(kernelValue(zov::kChorusRate), 0.9f);
    EXPECT_EQ(count(printed_.take(), kernelLine(5, "0.400000")), 1u);
}

TEST_F(RenderBlockTest, AParameterEventTheTreeDoesNotHoldIsLogged) {
    TestHost& h = host();
    h.events().addParameter(h.eventTime(0), 10001, 7.0f);
    h.events().addParameter(h.eventTime(0), 1ull << 40, 0.5f);
    printed_.take();
    ASSERT_EQ(h.render(64), noErr);
    const Lines lines = printed_.take();
    EXPECT_TRUE(contains(lines, N + "::setParameter() : ERROR: The parameter with address 10001 could not be found."));
    EXPECT_TRUE(contains(lines, N + "::setParameter() : ERROR: The parameter with address 1099511627776 could not "
                                    "be found."));
    EXPECT_TRUE(takeChanges().empty());
}

TEST_F(RenderBlockTest, TheLimiterRunsOnlyAtExactlyOneOverTheKernelsOutput) {
    zov::test::LimiterComponentSwap swap([](const AudioComponentDescription& d, AudioComponentInstantiationOptions o) {
        return std::make_shared<RecordingLimiter>(d, o);
    });
    TestHost& h = host();
    const auto limiter = recordingLimiter();
    ASSERT_TRUE(limiter);
    h.setInput(zov::test::noise());

    struct Case {
        float value;
        bool runs;
    };
    // 2 is held to the top of the range: 1.
    for (const Case c : {Case{0.0f, false}, Case{0.999f, false}, Case{1.0f, true}, Case{2.0f, true}}) {
        SCOPED_TRACE(c.value);
        unit().setParameter(zov::kFinalLimiter, c.value);
        limiter->calls.clear();
        const int pulls = h.pulls();
        ASSERT_EQ(h.render(256, Output::inPlace), noErr);
        EXPECT_EQ(h.pulls(), pulls + 1) << "the host's input is pulled once";
        ASSERT_EQ(limiter->calls.size(), c.runs ? 1u : 0u);
        if (c.runs) {
            const RecordingLimiter::Call& call = limiter->calls.front();
            EXPECT_EQ(call.frames, 256u);
            EXPECT_FALSE(call.pull) << "a pull would bring back the dry input";
            EXPECT_FALSE(call.events);
            std::vector<float> dry(256);
            for (int i = 0; i < 256; ++i) {
                dry[static_cast<std::size_t>(i)] =
                    zov::test::noise()(0, static_cast<std::int64_t>(h.sampleTime()) - 256 + i);
            }
            EXPECT_NE(call.left, dry) << "the limiter gets the chorus's output";
        }
    }

    unit().setParameter(zov::kFinalLimiter, 1.0f);
    limiter->failWith = kAudio_ParamError;
    printed_.take();
    EXPECT_EQ(h.render(256), noErr) << "the chorus's output stands";
    EXPECT_EQ(printed_.take(), (Lines{kBlock + "ERROR: We have a problem with the wrapped unit! -50"}));
}

TEST_F(RenderBlockTest, TheLimiterHoldsALoudChorusBelowFullScale) {
    TestHost& h = host();
    h.setInput(zov::test::sine(440.0, 48000.0, 4.0f));  // +12 dB
    for (const float limiting : {0.0f, 1.0f}) {
        SCOPED_TRACE(limiting);
        unit().setParameter(zov::kFinalLimiter, limiting);
        float loudest = 0.0f;
        for (int cycle = 0; cycle < 20; ++cycle) {
            ASSERT_EQ(h.render(512, cycle % 2 == 0 ? Output::own : Output::inPlace), noErr);
            loudest = std::max({loudest, peak(h.outputCopy(0)), peak(h.outputCopy(1))});
        }
        if (limiting == 1.0f) {
            EXPECT_LE(loudest, 1.0f);
        } else {
            EXPECT_GT(loudest, 1.0f);
        }
    }
}

// The unit's sound at its defaults, pinned: a hash (64-bit FNV-1a, a word at a time) of the
// bits of every output sample of a fixed render. Noise through cycles of
// several sizes, into the host's buffers and in place, one cycle split by a
// rate change that makes the chorus's taps move fast. Work that only makes
// rendering cheaper must leave it as it is.
TEST_F(RenderBlockTest, TheDefaultSoundIsPinnedBitForBit) {
    TestHost& h = host({.maximumFrames = 512});
    h.setInput(zov::test::noise());
    std::uint64_t hash = 14695981039346656037ull;
    const AUAudioFrameCount sizes[] = {512, 512, 100, 333, 512, 1};
    for (int cycle = 0; cycle < 60; ++cycle) {
        if (cycle == 40) {
            h.events().addParameter(h.eventTime(200), zov::kChorusRate, 0.7f);
        }
        const AUAudioFrameCount frames = sizes[cycle % 6];
        ASSERT_EQ(h.render(frames, cycle % 4 == 3 ? Output::inPlace : Output::own), noErr);
        for (const std::uint32_t c : {0u, 1u}) {
            const std::vector<float> samples = h.outputCopy(c);
            ASSERT_EQ(samples.size(), frames);
            for (const float s : samples) {
                hash = (hash ^ std::bit_cast<std::uint32_t>(s)) * 1099511628211ull;
            }
        }
    }
    EXPECT_EQ(hash, 10965382363331102352ull);
}

TEST_F(RenderBlockTest, SettingsFarOutOfRangeNeverGiveNonFiniteSound) {
    // A preset or host may hand any finite number to any address. The
    // kernel holds it to the parameter's range, and the chorus maps that
    // range onto its own.
    TestHost& h = host();
    h.setInput(zov::test::noise());
    for (const float extreme : {1e30f, -1e30f}) {
        SCOPED_TRACE(extreme);
        for (const auto& parameter : unit().parameterTree()->allParameters()) {
            if (parameter->address() != zov::kBypass) {
                unit().setParameter(static_cast<std::int32_t>(parameter->address()), extreme);
            }
        }
        EXPECT_EQ(kernelValue(zov::kGainIn), extreme > 0.0f ? 1.0f : 0.0f);
        for (int cycle = 0; cycle < 8; ++cycle) {
            ASSERT_EQ(h.render(512), noErr);
            for (const std::uint32_t c : {0u, 1u}) {
                for (const float s : h.outputCopy(c)) {
                    ASSERT_TRUE(std::isfinite(s)) << "cycle " << cycle;
                }
            }
        }
    }
}

// A host sets values outside their ranges, or not numbers, straight on the
// tree; the unit's state is saved and restored into a fresh unit. The fresh
// unit sounds exactly as the first did, control changes and all: what the
// unit played is what it saved.
TEST_F(RenderBlockTest, AStateRestoresTheSoundThatWasHeard) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<std::pair<AUParameterAddress, AUValue>> values;
    };
    const Case cases[] = {
        {"Effect Bypass -1", {{zov::kBypass, -1.0f}}},
        {"Effect Bypass NaN", {{zov::kBypass, nan}}},
        {"Depth on controller -5, Delay 7, Wet NaN",
         {{zov::kControllerAddressOffset + zov::kChorusDepth, -5.0f}, {zov::kChorusDelay, 7.0f}, {zov::kChorusWet, nan}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto heard = zov::Riv_Eriruz_Erazudare_AudioUnit::create(zov::test::kUnitDescription);
        for (const auto& [address, value] : c.values) {
            heard->parameterTree()->parameterWithAddress(address)->setValue(value);
        }
        const auto restored = zov::Riv_Eriruz_Erazudare_AudioUnit::create(zov::test::kUnitDescription);
        restored->setFullState(heard->fullState());
        TestHost first(heard);
        TestHost second(restored);
        float difference = 0.0f;
        for (int cycle = 0; cycle < 4; ++cycle) {
            for (TestHost* h : {&first, &second}) {
                h->setInput(zov::test::noise());
                if (cycle == 0) {
                    h->events().addMIDI(h->eventTime(0), {0xB0, 0, 127});  // controller 0, all the way up
                }
                ASSERT_EQ(h->render(512), noErr);
            }
            for (const std::uint32_t c : {0u, 1u}) {
                const std::vector<float> a = first.outputCopy(c);
                const std::vector<float> b = second.outputCopy(c);
                for (std::size_t i = 0; i < a.size(); ++i) {
                    difference = std::max(difference, std::fabs(a[i] - b[i]));
                }
            }
        }
        EXPECT_EQ(difference, 0.0f);
    }
}

TEST_F(RenderBlockTest, TheLimiterTakesAFrameLimitAboveItsOwnDefault) {
    TestHost& h = host({.maximumFrames = 8192});
    h.setInput(zov::test::sine(440.0, 48000.0, 4.0f));
    unit().setParameter(zov::kFinalLimiter, 1.0f);
    printed_.take();
    ASSERT_EQ(h.render(8192), noErr);
    EXPECT_LE(std::max(peak(h.outputCopy(0)), peak(h.outputCopy(1))), 1.0f);
    EXPECT_FALSE(contains(printed_.take(), kBlock + "ERROR: We have a problem with the wrapped unit! -10874"));
}

TEST_F(RenderBlockTest, AFailingKernelIsReportedAndNotLimited) {
    zov::test::LimiterComponentSwap swap([](const AudioComponentDescription& d, AudioComponentInstantiationOptions o) {
        return std::make_shared<RecordingLimiter>(d, o);
    });
    TestHost& h = host({.maximumFrames = 512});
    const auto limiter = recordingLimiter();
    ASSERT_TRUE(limiter);
    for (const float limiting : {0.0f, 1.0f}) {
        SCOPED_TRACE(limiting);
        unit().setParameter(zov::kFinalLimiter, limiting);
        printed_.take();
        EXPECT_EQ(h.render(513), kAudioUnitErr_TooManyFramesToProcess);
        EXPECT_EQ(printed_.take(), (Lines{kBlock + "ERROR: We have a problem with the kernel! -10874"}));

        h.setPullFailure(-123);
        EXPECT_EQ(h.render(512), -123) << "a pull's own failure comes back unchanged";
        EXPECT_EQ(printed_.take(), (Lines{kBlock + "ERROR: We have a problem with the kernel! -123"}));
        h.setPullFailure(0);
    }
    EXPECT_TRUE(limiter->calls.empty());
}

TEST_F(RenderBlockTest, AFailingMIDIOutputIsLoggedPerEventAndTheEventsAreStillMonitored) {
    TestHost& h = host();
    h.setMIDIOutputStatus(-1);
    h.events().addMIDI(h.eventTime(0), {0x90, 60, 100});
    h.events().addMIDI(h.eventTime(1), {0x80, 60, 0});
    printed_.take();
    ASSERT_EQ(h.render(64), noErr);
    EXPECT_EQ(count(printed_.take(), "SENDING MIDI OUT failed!"), 2u);
    EXPECT_EQ(unit().monitor()->getSize(), 2);
}

TEST_F(RenderBlockTest, ABlockKeepsTheMIDIOutputItWasMadeWith) {
    TestHost& h = host({.midiOutput = false});
    std::vector<AUEventSampleTime> sent;
    unit().setMIDIOutputEventBlock([&sent](AUEventSampleTime time, std::uint8_t, std::int64_t, const std::uint8_t*) {
        sent.push_back(time);
        return 0;
    });
    h.events().addMIDI(h.eventTime(7), {0x90, 60, 100});
    ASSERT_EQ(h.render(64), noErr);
    EXPECT_TRUE(sent.empty()) << "set after the block was read";
    EXPECT_EQ(unit().monitor()->getSize(), 1) << "monitoring does not need an output";

    printed_.take();
    h.rereadRenderBlock();
    EXPECT_EQ(printed_.take(), (Lines{N + "::midiOutputEventBlock (get) "}));
    h.events().addMIDI(h.eventTime(7), {0x90, 60, 100});
    ASSERT_EQ(h.render(64), noErr);
    EXPECT_EQ(sent, (std::vector<AUEventSampleTime>{AUEventSampleTimeImmediate + 7}));
}

TEST_F(RenderBlockTest, TheMainQueueRunsACyclesWorkInTheCyclesOrder) {
    TestHost& h = host({.maximumFrames = 512});
    h.setMIDIOutputStatus(-1);
    h.events().addMIDI(h.eventTime(0), {0xB0, 16, 127});
    h.events().addParameter(h.eventTime(10), zov::kChorusRate, 0.25f);
    printed_.take();
    EXPECT_EQ(h.render(1024), kAudioUnitErr_TooManyFramesToProcess);
    EXPECT_EQ(printed_.take(), (Lines{
                                   "traceEvent() : 0? 0 - time:0 cable:0 MIDI = s:176 c:0 d1:16 d2:127 length: 3",
                                   kernelLine(3, "1.000000"),  // the control change, through the tree
                                   kernelLine(3, "1.000000"),  // and once more
                                   "SENDING MIDI OUT failed!",
                                   kBlock + "ERROR: We have a problem with the kernel! -10874",
                               }));
    EXPECT_EQ(takeChanges(), (std::vector<Change>{{zov::kChorusDelay, 1.0f}}))
        << "the failed cycle applied no parameter event, so there is none to follow";
}

TEST_F(RenderBlockTest, OnlyAChannelMessagesBytesAreForwarded) {
    TestHost& h = host();
    std::vector<std::uint8_t> longMessage(200, 0x11);
    longMessage[0] = 0x90;
    longMessage[1] = 61;
    longMessage[2] = 90;
    h.events().addMIDI(h.eventTime(2), longMessage);
    printed_.take();
    ASSERT_EQ(h.render(64), noErr);
    ASSERT_EQ(h.sentMIDI().size(), 1u);
    EXPECT_EQ(h.sentMIDI()[0].length, 3);
    EXPECT_EQ(h.sentMIDI()[0].bytes, (std::array<std::uint8_t, 8>{0x90, 61, 90}));
    const auto monitored = unit().getMonitorEvents();
    ASSERT_TRUE(monitored);
    EXPECT_EQ(monitored->array(), (std::vector<std::uint8_t>{0x90, 61, 90}));
    EXPECT_EQ(printed_.take(), (Lines{"traceEvent() : 0? 0 - time:2 cable:0 MIDI = s:144 c:0 d1:61 d2:90 length: 200"}));
}

TEST_F(RenderBlockTest, MIDIOutputTimesStayWithinTheSampleTimeRange) {
    TestHost& h = host();
    constexpr auto least = std::numeric_limits<AUEventSampleTime>::min();
    constexpr auto most = std::numeric_limits<AUEventSampleTime>::max();
    struct Case {
        double cycleStart;
        AUEventSampleTime eventTime;
        AUEventSampleTime expected;
    };
    const Case cases[] = {
        {48000.0, least, least},
        {-1.0e18, most, most + AUEventSampleTimeImmediate},
        {std::nan(""), 40, AUEventSampleTimeImmediate + 40},  // the kernel starts such a cycle at 0
        {1.0e30, 0, least},
        {48000.9, 48010, AUEventSampleTimeImmediate + 10},  // the start counts toward zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cycleStart);
        h.clearSentMIDI();
        h.setSampleTime(c.cycleStart);
        h.events().addMIDI(c.eventTime, {0x90, 60, 100});
        ASSERT_EQ(h.render(16), noErr);
        ASSERT_EQ(h.sentMIDI().size(), 1u);
        EXPECT_EQ(h.sentMIDI()[0].sampleTime, c.expected);
    }
}

TEST_F(RenderBlockTest, WhatTheLastCyclesPostedArrivesAfterTheBlockIsGone) {
    TestHost& h = host();
    h.events().addMIDI(h.eventTime(0), {0x90, 60, 100});
    ASSERT_EQ(h.renderCycle(64), noErr);
    h.rereadRenderBlock();  // the host lets go of the block that rendered
    const Lines lines = printed_.take();
    EXPECT_TRUE(contains(lines, "traceEvent() : 0? 0 - time:0 cable:0 MIDI = s:144 c:0 d1:60 d2:100 length: 3"));
    EXPECT_EQ(unit().monitor()->getSize(), 1);
}

TEST_F(RenderBlockTest, AMainQueueThatFallsBehindLosesMessagesNotTime) {
    TestHost& h = host({.midiOutput = false});
    unit().monitor()->setAutoClear(false);
    printed_.take();
    constexpr int kNotes = 1000;  // three messages each: trace, controller, monitor
    for (int cycle = 0; cycle < 3; ++cycle) {
        for (int i = 0; i < kNotes; ++i) {
            h.events().addMIDI(h.eventTime(0), {0x90, static_cast<std::uint8_t>(i % 128), 100});
        }
        ASSERT_EQ(h.renderCycle(64), noErr);
    }
    const Lines lines = printed_.take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), kBlock + "WARNING: The main queue fell behind; 808 messages of the render thread were "
                                      "dropped.");
    const auto traced = std::count_if(lines.begin(), lines.end(),
                                      [](const std::string& line) { return line.starts_with("traceEvent() : "); });
    EXPECT_EQ(traced, 3 * kNotes) << "the oldest messages are kept, the newest dropped";
    EXPECT_EQ(unit().monitor()->getSize(), 2 * kNotes + 192);
}

// An offline bounce on a host thread, or a busy main thread: 300 cycles of
// ten control changes and ten automation events each are rendered while the
// main queue does not run, far more than the mailbox holds. What it drops
// is said, but never the newest value of a parameter: the last control
// change (127) and the last automation value reach the tree, its observers
// and the kernel once the main queue runs.
TEST_F(RenderBlockTest, TheNewestValuesOfABurstSurviveAMainQueueThatDoesNotRun) {
    TestHost& h = host({.midiOutput = false});
    printed_.take();
    takeChanges();
    constexpr int kCycles = 300;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        for (int i = 0; i < 10; ++i) {
            const bool last = cycle == kCycles - 1 && i == 9;
            h.events().addMIDI(h.eventTime(i), {0xB0, 16, static_cast<std::uint8_t>(last ? 127 : (cycle + i) % 100)});
            h.events().addParameter(h.eventTime(10 + i), zov::kChorusRate,
                                    last ? 0.25f : 0.5f + 0.001f * static_cast<float>(i));
        }
        ASSERT_EQ(h.renderCycle(64), noErr);
    }
    const Lines lines = printed_.take();
    // 8,192 of the 12,000 messages fit (204 cycles and a fifth); of the
    // rest the newest control change and automation value are kept.
    EXPECT_EQ(count(lines, kBlock + "WARNING: The main queue fell behind; 3806 messages of the render thread were "
                                    "dropped."),
              1u);
    EXPECT_EQ(unit().getParameter(zov::kChorusDelay), 1.0f);
    EXPECT_EQ(unit().getParameter(zov::kChorusRate), 0.25f);
    const std::vector<Change> changes = takeChanges();
    ASSERT_FALSE(changes.empty());
    const auto lastOf = [&changes](AUParameterAddress address) {
        const auto found = std::find_if(changes.rbegin(), changes.rend(),
                                        [address](const Change& change) { return change.address == address; });
        return found == changes.rend() ? std::nan("") : static_cast<double>(found->value);
    };
    EXPECT_EQ(lastOf(zov::kChorusDelay), 1.0);
    EXPECT_EQ(lastOf(zov::kChorusRate), 0.25);
}

TEST_F(RenderBlockTest, CyclesWithMIDIAndParameterEventsAllocateNothing) {
    TestHost& h = host({.maximumFrames = 256});
    h.setInput(zov::test::noise());
    unit().setParameter(zov::kFinalLimiter, 1.0f);
    for (int cycle = 0; cycle < 40; ++cycle) {
        h.events().addMIDI(h.eventTime(0), {0xB0, 20, static_cast<std::uint8_t>(cycle)});
        h.events().addMIDI(h.eventTime(3), {0x90, 60, 100}, 1);
        h.events().addMIDI(h.eventTime(4), {0xF0, 0x7E, 0xF7}, 0, AURenderEventMIDISysEx);
        h.events().addParameter(h.eventTime(17), zov::kChorusDepth, 0.02f * static_cast<float>(cycle % 5));
        h.events().addParameterRamp(h.eventTime(100), zov::kChorusFrequency, 0.1f, 64);
        h.events().addParameter(h.eventTime(120), 1ull << 40, 0.5f);
        const Output output = cycle % 2 == 0 ? Output::own : Output::inPlace;
        h.setPullInput(cycle % 4 < 2);  // each way with and without a pull-input block
        const zov::test::AllocationCounter counter;
        const AUAudioUnitStatus status = h.renderCycle(256, output);
        EXPECT_EQ(counter.count(), 0u) << "cycle " << cycle;
        ASSERT_EQ(status, noErr);
        TestHost::drainMainQueue();
    }
    EXPECT_EQ(h.sentMIDI().size(), 80u);
}

// Rendering on a thread of its own while the main thread changes parameters
// through the tree and the unit and runs the main queue: clean under the
// tsan preset.
TEST_F(RenderBlockTest, RendersWhileTheMainThreadChangesParameters) {
    TestHost& h = host({.maximumFrames = 256});
    h.setInput(zov::test::noise());
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::thread renderer([&] {
        for (int cycle = 0; cycle < 400; ++cycle) {
            h.events().addMIDI(h.eventTime(0), {0xB0, 16, static_cast<std::uint8_t>(cycle % 128)});
            h.events().addParameter(h.eventTime(64), zov::kChorusRate, 0.001f * static_cast<float>(cycle));
            if (h.renderCycle(256, cycle % 2 == 0 ? Output::own : Output::inPlace) != noErr) {
                ++failures;
            }
        }
        done = true;
    });
    const auto tree = unit().parameterTree();
    for (int i = 0; !done; ++i) {
        tree->parameterWithAddress(zov::kChorusDepth)->setValue(0.001f * static_cast<float>(i % 1000));
        unit().setParameter(zov::kFinalLimiter, static_cast<float>(i % 2));
        unit().setParameter(10000 + zov::kChorusVoices, static_cast<float>(16 + i % 2));
        TestHost::drainMainQueue();
    }
    renderer.join();
    TestHost::drainMainQueue();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(h.sentMIDI().size(), 400u);
}

}  // namespace
