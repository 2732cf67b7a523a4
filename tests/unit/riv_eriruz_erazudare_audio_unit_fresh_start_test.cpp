#include "dsp/effects/multichorus_audio_module.h"
#include "render_fixture.h"
#include "tests/support/alloc_counter.h"
#include "unit/parameter_addresses.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A host starts the unit over when its transport stops or jumps (reset),
// when bypass ends, and when it allocates render resources again. Each time
// the unit must play nothing of what it heard before.

namespace {

using namespace platform::audiounit;
using zov::test::TestHost;
using Output = TestHost::Output;
using Settings = std::vector<std::pair<AUParameterAddress, AUValue>>;

// Full-scale noise up to host frame `end`, silence from there on.
zov::test::Signal noiseUntil(std::int64_t end) {
    return [noise = zov::test::noise(), end](int c, std::int64_t n) { return n < end ? noise(c, n) : 0.0f; };
}

// A chorus that holds on to its input as long as any setting lets it: the
// longest delay and sweep, eight voices, and narrow band-passes low in the
// spectrum, which ring longest.
const Settings kLongMemory{
    {zov::kChorusDelay, 1.0f},     {zov::kChorusDepth, 1.0f}, {zov::kChorusVoices, 1.0f},
    {zov::kChorusFrequency, 0.0f}, {zov::kChorusFrequency2, 0.02f}, {zov::kChorusQ, 1.0f},
    {zov::kChorusWet, 1.0f},
};

// Every chorus setting drawn from `seed`, the chorus on, the limiter on for odd seeds.
Settings randomSettings(std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> normalised(0.0f, 1.0f);
    Settings settings;
    for (AUParameterAddress address = zov::kChorusDelay; address <= zov::kGainOut; ++address) {
        settings.emplace_back(address, normalised(random));
    }
    settings.emplace_back(zov::kActive, 1.0f);
    settings.emplace_back(zov::kFinalLimiter, static_cast<float>(seed % 2));
    return settings;
}

class FreshStartTest : public zov::test::RenderFixture {
protected:
    void apply(const Settings& settings) {
        for (const auto& [address, value] : settings) {
            unit().setParameter(static_cast<std::int32_t>(address), value);
        }
    }

    // Renders `cycles` cycles and expects every sample of both channels to
    // be exactly 0.
    void expectSilence(TestHost& h, int cycles, AUAudioFrameCount frames = 512) {
        for (int cycle = 0; cycle < cycles; ++cycle) {
            ASSERT_EQ(h.render(frames, cycle % 2 == 0 ? Output::own : Output::inPlace), noErr);
            ASSERT_NO_FATAL_FAILURE(expectSilentOutput(h, 0, "cycle " + std::to_string(cycle)));
        }
    }

    // Expects the last cycle's output of both channels to be exactly 0 from
    // frame `from` on.
    static void expectSilentOutput(const TestHost& h, std::size_t from, const std::string& where) {
        for (const std::uint32_t c : {0u, 1u}) {
            const auto samples = h.output(c);
            ASSERT_FALSE(samples.empty());
            for (std::size_t i = from; i < samples.size(); ++i) {
                ASSERT_EQ(samples[i], 0.0f) << where << ", channel " << c << ", frame " << i;
            }
        }
    }
};

// Silence in after a reset gives silence out, sample for sample: the
// chorus's delay lines and filters are cleared, whatever they held, at every
// sample rate a host may run (the filters ring for a number of samples that
// grows with the rate; the lines hold 4096 samples up to 192 kHz, and as
// much more above as the rate is higher).
TEST_F(FreshStartTest, AResetLeavesNothingToReplay) {
    const std::pair<const char*, Settings> cases[] = {{"defaults", {}}, {"long memory", kLongMemory}};
    for (const double rate : {8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0,
                              176400.0, 192000.0, 352800.0, 384000.0, 768000.0}) {
        for (const auto& [what, settings] : cases) {
            SCOPED_TRACE(testing::Message() << what << " at " << rate << " Hz");
            unit_.reset();
            host_.reset();
            TestHost& h = host({.sampleRate = rate});
            apply(settings);
            h.setInput(zov::test::noise());
            for (int cycle = 0; cycle < 8; ++cycle) {
                ASSERT_EQ(h.render(512), noErr);
            }
            unit().reset();
            h.setInput(zov::test::constant(0.0f));
            // Longer than the delay lines and the filters' ringing.
            const int line = effects::multichorus_audio_module::engine::line_length(static_cast<int>(rate));
            expectSilence(h, line / 512 + 16);
        }
    }
}

// While bypassed the chorus is not fed; when bypass ends it starts from
// silence instead of playing what it held when bypass began. Both kinds of
// bypass, between cycles and inside one.
TEST_F(FreshStartTest, BypassEndsWithTheWetPathSilent) {
    struct Case {
        const char* what;
        std::function<void(zov::Riv_Eriruz_Erazudare_AudioUnit&, bool)> bypass;  // between cycles
    };
    const Case cases[] = {
        {"the host's bypass", [](zov::Riv_Eriruz_Erazudare_AudioUnit& u, bool on) { u.setShouldBypassEffect(on); }},
        {"Effect Bypass", [](zov::Riv_Eriruz_Erazudare_AudioUnit& u, bool on) { u.setParameter(zov::kBypass, on ? 1.0f : 0.0f); }},
        {"Effect Bypass by the tree",
         [](zov::Riv_Eriruz_Erazudare_AudioUnit& u, bool on) {
             u.parameterTree()->parameterWithAddress(zov::kBypass)->setValue(on ? 1.0f : 0.0f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unit_.reset();
        host_.reset();
        TestHost& h = host();
        apply(kLongMemory);
        h.setInput(noiseUntil(8 * 512));
        for (int cycle = 0; cycle < 8; ++cycle) {
            ASSERT_EQ(h.render(512), noErr);
        }
        c.bypass(unit(), true);
        for (int cycle = 0; cycle < 4; ++cycle) {
            ASSERT_EQ(h.render(512), noErr);
        }
        c.bypass(unit(), false);
        expectSilence(h, 24);
    }
}

// Bypass set and ended by parameter events inside one cycle: the chorus
// runs on from the first frame the bypass has ended, silent for silence.
// Ended again and again in one cycle, the clearing allocates nothing.
TEST_F(FreshStartTest, BypassEndedByEventsInsideACycle) {
    TestHost& h = host();
    apply(kLongMemory);
    const std::int64_t quiet = 8 * 512 + 200;  // frame 200 of the ninth cycle
    h.setInput(noiseUntil(quiet));
    for (int cycle = 0; cycle < 8; ++cycle) {
        ASSERT_EQ(h.render(512), noErr);
    }
    h.events().addParameter(h.eventTime(100), zov::kBypass, 1.0f);
    h.events().addParameter(h.eventTime(300), zov::kBypass, 0.0f);
    ASSERT_EQ(h.render(512), noErr);
    expectSilentOutput(h, 200, "the cycle bypass ends in");
    expectSilence(h, 8);

    // Noise again, then a cycle whose bypass ends on every other frame,
    // silence from its first frame.
    h.setInput(noiseUntil(static_cast<std::int64_t>(h.sampleTime()) + 4 * 512));
    for (int cycle = 0; cycle < 4; ++cycle) {
        ASSERT_EQ(h.render(512), noErr);
    }
    for (std::int64_t frame = 0; frame < 512; frame += 2) {
        h.events().addParameter(h.eventTime(frame), zov::kBypass, 1.0f);
        h.events().addParameter(h.eventTime(frame + 1), zov::kBypass, 0.0f);
    }
    const zov::test::AllocationCounter counter;
    const AUAudioUnitStatus status = h.renderCycle(512, Output::own);
    EXPECT_EQ(counter.count(), 0u);
    ASSERT_EQ(status, noErr);
    TestHost::drainMainQueue();
    expectSilentOutput(h, 0, "the cycle of many bypasses");
    expectSilence(h, 8);
}

// A unit that has played, then had its render resources deallocated and
// allocated again (at the same rate or another, reset or not), plays
// exactly as a fresh unit with the same state does.
TEST_F(FreshStartTest, AllocationGivesAFreshUnit) {
    struct Case {
        const char* what;
        Settings settings;
        double before;  // Hz, the first allocation's rate
        double after;   // Hz, the second one's
        bool reset;
    };
    const Case cases[] = {
        {"defaults, same rate", {}, 48000.0, 48000.0, true},
        {"long memory, same rate", kLongMemory, 48000.0, 48000.0, true},
        {"long memory, same rate, no reset", kLongMemory, 48000.0, 48000.0, false},
        {"long memory, to 192 kHz", kLongMemory, 48000.0, 192000.0, true},
        {"long memory, to 384 kHz", kLongMemory, 48000.0, 384000.0, true},
        {"long memory, 768 kHz again, no reset", kLongMemory, 768000.0, 768000.0, false},
        {"long memory, from 768 kHz to 48 kHz", kLongMemory, 768000.0, 48000.0, true},
        {"long memory, to 44.1 kHz", kLongMemory, 96000.0, 44100.0, true},
        {"random 1", randomSettings(1), 48000.0, 48000.0, true},
        {"random 2, to 96 kHz", randomSettings(2), 48000.0, 96000.0, true},
        {"random 3", randomSettings(3), 44100.0, 44100.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unit_ = zov::Riv_Eriruz_Erazudare_AudioUnit::create(zov::test::kUnitDescription);
        apply(c.settings);
        {
            TestHost played(unit_, {.sampleRate = c.before});
            played.setInput(zov::test::noise());
            for (int cycle = 0; cycle < 8; ++cycle) {
                // Settings that move while it plays: the filters are
                // redesigned under a full state.
                if (cycle == 4) {
                    played.events().addParameter(played.eventTime(100), zov::kChorusFrequency, 0.3f);
                    played.events().addParameter(played.eventTime(300), zov::kChorusQ, 0.5f);
                }
                ASSERT_EQ(played.render(512), noErr);
            }
        }
        const auto fresh = zov::Riv_Eriruz_Erazudare_AudioUnit::create(zov::test::kUnitDescription);
        fresh->setFullState(unit().fullState());
        TestHost again(unit_, {.sampleRate = c.after});
        if (c.reset) {
            unit().reset();
        }
        TestHost first(fresh, {.sampleRate = c.after});
        for (TestHost* h : {&again, &first}) {
            h->setInput(zov::test::noise());
        }
        for (int cycle = 0; cycle < 8; ++cycle) {
            for (TestHost* h : {&again, &first}) {
                ASSERT_EQ(h->render(512, cycle % 3 == 2 ? Output::inPlace : Output::own), noErr);
            }
            for (const std::uint32_t channel : {0u, 1u}) {
                const auto a = again.output(channel);
                const auto b = first.output(channel);
                ASSERT_EQ(a.size(), b.size());
                for (std::size_t i = 0; i < a.size(); ++i) {
                    ASSERT_EQ(a[i], b[i]) << "cycle " << cycle << ", channel " << channel << ", frame " << i;
                }
            }
        }
    }
}

// A host thread resets the unit and switches bypass while the render thread
// renders: the render thread clears the chorus itself, at the start of a
// cycle or where bypass ends, so nothing is written from two threads at
// once (clean under the tsan preset). Afterwards silence in still gives
// silence out.
TEST_F(FreshStartTest, ResetAndBypassMayComeWhileAnotherThreadRenders) {
    TestHost& h = host({.maximumFrames = 256});
    apply(kLongMemory);
    h.setInput(zov::test::noise());
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::thread renderer([&] {
        for (int cycle = 0; cycle < 400; ++cycle) {
            h.events().addParameter(h.eventTime(cycle % 256), zov::kBypass, static_cast<float>(cycle % 2));
            if (h.renderCycle(256, cycle % 2 == 0 ? Output::own : Output::inPlace) != noErr) {
                ++failures;
            }
        }
        done = true;
    });
    for (int i = 0; !done; ++i) {
        unit().reset();
        unit().setShouldBypassEffect(i % 3 == 0);
        TestHost::drainMainQueue();
    }
    renderer.join();
    TestHost::drainMainQueue();
    EXPECT_EQ(failures, 0);
    unit().setShouldBypassEffect(false);
    unit().setParameter(zov::kBypass, 0.0f);
    unit().reset();
    h.setInput(zov::test::constant(0.0f));
    expectSilence(h, 24, 256);
}

}  // namespace
