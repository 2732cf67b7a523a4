#include "unit/riv_eriruz_erazudare_dsp_kernel.h"

#include "platform/audiounit/render_event_list.h"
#include "platform/dispatch/run_loop.h"
#include "platform/line_sink.h"
#include "stereo_buffers.h"
#include "tests/support/printed_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace platform::audiounit;
using effects::multichorus_audio_module;
using zov::Riv_Eriruz_Erazudare_DSPKernel;
using zov::test::at;
using zov::test::StereoBuffers;
using Lines = std::vector<std::string>;

class KernelTest : public testing::Test {
protected:
    KernelTest() { platform::dispatch::RunLoop::main().reset(); }
    ~KernelTest() override { platform::dispatch::RunLoop::main().reset(); }

    const multichorus_audio_module& chorus() const { return kernel->getChorus(); }

    // Renders `frames` of `input` through the kernel into `output` (the
    // same list for in place) with the events of `events`.
    void render(StereoBuffers& input, AudioBufferList* output, AUAudioFrameCount frames,
                RenderEventList* events = nullptr, double sampleTime = 0.0) {
        kernel->setBuffers(input.list(), output, 0);
        const AudioTimeStamp ts = at(sampleTime);
        kernel->processWithEvents(&ts, frames, events != nullptr ? events->head() : nullptr, nullptr);
    }

    zov::test::PrintedLines printed;
    // The kernel holds the chorus: far too large for the stack.
    std::unique_ptr<Riv_Eriruz_Erazudare_DSPKernel> kernel = std::make_unique<Riv_Eriruz_Erazudare_DSPKernel>();
};

TEST_F(KernelTest, StartsWithTheLimiterOnNoControllersAndTheFrameLimit) {
    for (AUParameterAddress address = 0; address < 19; ++address) {
        EXPECT_EQ(kernel->getParameter(address), address == 2 ? 1.0f : 0.0f) << address;
    }
    for (AUParameterAddress address = 10000; address < 10019; ++address) {
        const float value = kernel->getParameter(address);
        EXPECT_TRUE(std::isnan(value)) << address;
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        EXPECT_EQ(bits, 0xFFFFFFFFu);
    }
    EXPECT_EQ(kernel->getMaximumFramesToRender(), 4096);
    EXPECT_EQ(kernel->getSamplerate(), 48000.0f);
    EXPECT_EQ(kernel->channelCount(), 2);
    EXPECT_FALSE(kernel->getBypassed());
    EXPECT_FALSE(kernel->getMidiThru());
}

TEST_F(KernelTest, StoresWhatItKeepsSaysSoAndIgnoresTheRest) {
    struct Case {
        AUParameterAddress address;
        float value;
        float readBack;
        const char* line;  // null: ignored silently
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {10005, 20.0f, 20.0f, "unit received parameter : address:10005, value:20.000000"},
        {10018, 127.0f, 127.0f, "unit received parameter : address:10018, value:127.000000"},
        {10000, 3.0f, 3.0f, "unit received parameter : address:10000, value:3.000000"},
        {0, 0.15f, 0.15f, "unit received parameter : address:0, value:0.150000"},
        {18, 0.25f, 0.25f, "unit received parameter : address:18, value:0.250000"},
        {2, nan, nan, "unit received parameter : address:2, value:nan"},
        {19, 1.0f, 0.0f, nullptr},
        {25, 1.0f, 0.0f, nullptr},
        {9999, 1.0f, 0.0f, nullptr},
        {10019, 1.0f, 0.0f, nullptr},
        {std::numeric_limits<AUParameterAddress>::max(), 1.0f, 0.0f, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        kernel->setParameter(c.address, c.value);
        const float value = kernel->getParameter(c.address);
        if (std::isnan(c.readBack)) {
            EXPECT_TRUE(std::isnan(value));
        } else {
            EXPECT_EQ(value, c.readBack);
        }
        EXPECT_EQ(printed.take(), c.line != nullptr ? Lines{c.line} : Lines{});
    }
}

TEST_F(KernelTest, IgnoresChorusSettingsThatAreNotNumbers) {
    kernel->setParameter(3, 0.25f);
    printed.take();
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()}) {
        kernel->setParameter(3, bad);
    }
    kernel->applyPendingParameters();
    EXPECT_EQ(kernel->getParameter(3), 0.25f);
    EXPECT_FLOAT_EQ(chorus().values[multichorus_audio_module::par_delay], 2.5f);
    EXPECT_TRUE(printed.take().empty());
}

// Address, normalised value, the module's parameter and its mapped value.
TEST_F(KernelTest, MapsEachSettingOntoTheChorus) {
    using M = multichorus_audio_module;
    struct Case {
        AUParameterAddress address;
        float value;
        int slot;
        float mapped;
    };
    const Case cases[] = {
        {3, 0.5f, M::par_delay, 0.1f + (5.0f - 0.1f)},
        {3, 0.0f, M::par_delay, 0.1f},  // the floor, not 0
        {3, 2.0f, M::par_delay, 0.1f + (20.0f - 0.1f)},  // no ceiling
        {4, 0.6f, M::par_depth, 0.1f + (6.0f - 0.1f)},
        {5, 0.1f, M::par_rate, 0.01f + (2.0f - 0.01f)},
        {5, 0.0f, M::par_rate, 0.01f},
        {6, 0.25f, M::par_stereo, 90.0f},
        {7, 0.5f, M::par_voices, 4.5f},
        {7, -1.0f, M::par_voices, 1.0f},
        {8, 0.5f, M::par_vphase, 180.0f},
        {9, 0.1f, M::par_freq, 10.0f + (2000.0f - 10.0f)},
        {9, 0.0f, M::par_freq, 10.0f},
        {10, 0.3f, M::par_freq2, 10.0f + (6000.0f - 10.0f)},
        {11, 0.0f, M::par_q, 0.125f},
        {11, 0.5f, M::par_q, 0.125f + (4.0f - 0.125f)},
        {12, 0.4f, M::par_overlap, 0.4f},
        {13, 0.0f, M::par_lfo, 0.0f},
        {14, 0.5f, M::par_dryamount, 2.0f},
        {15, 0.25f, M::par_amount, 1.0f},
        {16, 0.0f, M::par_on, 0.0f},
        {17, 0.7f, M::par_level_in, 0.7f},
        {18, 0.3f, M::par_level_out, 0.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.address << " = " << c.value);
        kernel->setParameter(c.address, c.value);
        kernel->applyPendingParameters();
        EXPECT_EQ(chorus().values[c.slot], c.mapped);
    }
}

TEST_F(KernelTest, SettingsReachBothEngines) {
    kernel->setParameter(3, 0.5f);   // 5 ms
    kernel->setParameter(4, 0.25f);  // 2.5 ms
    kernel->setParameter(5, 0.05f);  // 1 Hz
    kernel->setParameter(13, 0.0f);  // LFO stopped
    kernel->setParameter(14, 0.25f);
    kernel->setParameter(15, 0.125f);
    kernel->setParameter(12, 0.5f);
    kernel->applyPendingParameters();
    for (const auto* engine : {&chorus().left, &chorus().right}) {
        EXPECT_EQ(engine->min_delay, static_cast<float>(chorus().values[0] / 1000.0));
        EXPECT_EQ(engine->mod_depth, static_cast<float>(chorus().values[1] / 1000.0));
        EXPECT_EQ(engine->get_rate(), chorus().values[2]);
        EXPECT_EQ(engine->lfo_active, 0);
        EXPECT_EQ(engine->dry, 1.0f);
        EXPECT_EQ(engine->wet, 0.5f);
    }
    EXPECT_EQ(chorus().left.lfo.voice_offset, chorus().right.lfo.voice_offset);
}

TEST_F(KernelTest, StagesGiveOneToEightVoicesAndSpreadTheirPhases) {
    struct Case {
        float value;
        unsigned voices;
        int quotient;
    };
    const Case cases[] = {{0.0f, 1, 4096}, {0.15f, 2, 4096}, {0.3f, 3, 2048}, {0.5f, 4, 1365},
                          {0.6f, 5, 1024}, {0.75f, 6, 819},  {0.9f, 7, 682},  {1.0f, 8, 585}};
    kernel->setParameter(8, 0.5f);  // 180 degrees from the first voice to the last
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        kernel->setParameter(7, c.value);
        kernel->applyPendingParameters();
        EXPECT_EQ(chorus().left.lfo.get_voices(), c.voices);
        EXPECT_EQ(chorus().right.lfo.get_voices(), c.voices);
        const float spread = 180.0f * 0.0027777778f;
        const auto expected = dsp::fixed_point<unsigned int, 20>(static_cast<double>(spread * static_cast<float>(c.quotient)));
        EXPECT_EQ(chorus().right.lfo.vphase.value, expected.value);
        EXPECT_EQ(chorus().left.lfo.vphase.value, expected.value);
    }
}

TEST_F(KernelTest, StereoPhaseRebasesTheRightLFOOnlyWhenItChanges) {
    StereoBuffers buffers(256);
    render(buffers, buffers.list(), 256);  // the LFOs move on
    kernel->setParameter(6, 0.25f);
    kernel->applyPendingParameters();
    const auto left = chorus().left.lfo.phase.value;
    const auto quarter = dsp::fixed_point<unsigned int, 20>(static_cast<double>(90.0f * 0.0027777778f * 4096)).value;
    EXPECT_EQ(chorus().right.lfo.phase.value, static_cast<std::uint32_t>(left + quarter));

    render(buffers, buffers.list(), 256);
    const auto rightBefore = chorus().right.lfo.phase.value;
    kernel->setParameter(6, 0.25f);  // the same value
    kernel->applyPendingParameters();
    EXPECT_EQ(chorus().right.lfo.phase.value, rightBefore);
}

TEST_F(KernelTest, BandPassIsRedesignedOnlyForANewFrequencyOrPeak) {
    kernel->setParameter(9, 0.1f);
    kernel->applyPendingParameters();
    const double a0 = chorus().left.post.f1.a0;
    for (const AUParameterAddress address : {9, 10, 11}) {
        SCOPED_TRACE(address);
        kernel->setParameter(address, kernel->getParameter(address));  // unchanged
        kernel->applyPendingParameters();
        EXPECT_EQ(chorus().left.post.f1.a0, a0);
    }
    kernel->setParameter(9, 0.02f);
    kernel->applyPendingParameters();
    EXPECT_NE(chorus().left.post.f1.a0, a0);
    EXPECT_EQ(chorus().right.post.f1.a0, chorus().left.post.f1.a0);
    EXPECT_EQ(chorus().right.post.f2.b1, chorus().left.post.f2.b1);
    EXPECT_EQ(chorus().last_freq, chorus().values[multichorus_audio_module::par_freq]);
}

TEST_F(KernelTest, SettingsFromOtherThreadsWaitForTheNextCycle) {
    kernel->setParameter(7, 1.0f);
    EXPECT_EQ(chorus().left.lfo.get_voices(), 4u) << "the chorus is untouched until a cycle starts";
    StereoBuffers buffers(16);
    render(buffers, buffers.list(), 0);
    EXPECT_EQ(chorus().left.lfo.get_voices(), 8u);
}

TEST_F(KernelTest, ParameterEventsApplyAtTheirSampleAndReportThroughTheMainQueue) {
    RenderEventList events;
    events.addParameter(10, 7, 1.0f);
    events.addParameter(12, 10005, 40.0f);
    StereoBuffers buffers(32);
    {
        platform::LineCapture direct;
        render(buffers, buffers.list(), 32, &events);
        EXPECT_EQ(direct.text(), "") << "nothing is printed on the render thread";
    }
    EXPECT_EQ(chorus().left.lfo.get_voices(), 8u);
    EXPECT_EQ(kernel->getParameter(10005), 40.0f);
    EXPECT_EQ(printed.take(), (Lines{"unit received parameter : address:7, value:1.000000",
                                     "unit received parameter : address:10005, value:40.000000"}));
}

TEST_F(KernelTest, BypassPassesTheInputBitForBit) {
    struct Case {
        const char* what;
        bool flag;
        float effectBypass;
        bool inPlace;
    };
    const Case cases[] = {
        {"platform flag", true, 0.0f, false},
        {"platform flag, in place", true, 0.0f, true},
        {"Effect Bypass", false, 1.0f, false},
        {"Effect Bypass, in place", false, 1.0f, true},
        {"any non-zero Effect Bypass", false, 0.001f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kernel = std::make_unique<Riv_Eriruz_Erazudare_DSPKernel>();
        kernel->setBypassed(c.flag);
        kernel->setParameter(1, c.effectBypass);
        StereoBuffers input(300);
        const auto signal = zov::test::noise();
        for (int i = 0; i < 300; ++i) {
            input.left[i] = signal(0, i);
            input.right[i] = signal(1, i);
        }
        const std::vector<float> left = input.left, right = input.right;
        StereoBuffers output(300, 9.0f);
        AudioBufferList* out = c.inPlace ? input.list() : output.list();
        render(input, out, 300);
        EXPECT_EQ(zov::test::samples(*out, 0, 300), left);
        EXPECT_EQ(zov::test::samples(*out, 1, 300), right);
    }
}

TEST_F(KernelTest, AnythingButTwoChannelsIsCopiedOnly) {
    kernel->init(1, 48000.0);
    StereoBuffers input(64, 0.5f);
    StereoBuffers output(64, 9.0f);
    render(input, output.list(), 64);
    EXPECT_EQ(output.left, std::vector<float>(64, 0.5f));
    EXPECT_EQ(output.right, std::vector<float>(64, 9.0f)) << "the kernel walks one channel";

    kernel->init(2, 48000.0);
    AudioBufferList mono = *output.list();
    mono.mNumberBuffers = 1;
    output.left.assign(64, 9.0f);
    render(input, &mono, 64);
    EXPECT_EQ(output.left, std::vector<float>(64, 0.5f)) << "a one-buffer list is copied, not processed";
}

TEST_F(KernelTest, TheChorusChangesTheSignalWhenNotBypassed) {
    StereoBuffers input(4096);
    const auto signal = zov::test::noise();
    for (int i = 0; i < 4096; ++i) {
        input.left[i] = signal(0, i);
        input.right[i] = signal(1, i);
    }
    StereoBuffers output(4096);
    render(input, output.list(), 4096);
    EXPECT_NE(output.left, input.left);
    EXPECT_NE(output.right, input.right);
    for (const float v : output.left) {
        ASSERT_TRUE(std::isfinite(v));
    }
}

TEST_F(KernelTest, SampleRateReachesTheChorusAndTheSplitter) {
    kernel->setSamplerate(44100.0f);
    EXPECT_EQ(kernel->getSamplerate(), 44100.0f);
    EXPECT_EQ(chorus().srate, 44100u);
    EXPECT_EQ(chorus().left.sample_rate, 44100);
    EXPECT_EQ(kernel->getBands().fSamplerate, 44100.0f);
    for (const float bad : {0.0f, -48000.0f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity()}) {
        kernel->setSamplerate(bad);
        EXPECT_EQ(kernel->getSamplerate(), 44100.0f) << bad;
        EXPECT_EQ(chorus().srate, 44100u);
    }
}

TEST_F(KernelTest, ResetClearsTheSplitterOnlyAndKeepsParameters) {
    kernel->setParameter(17, 0.9f);
    kernel->init(2, 96000.0);
    EXPECT_EQ(kernel->getParameter(17), 0.9f);
    EXPECT_EQ(chorus().values[multichorus_audio_module::par_level_in], 0.9f);
    EXPECT_EQ(kernel->getBands().lpf[0].fCutoff, 0.5f);
    EXPECT_EQ(chorus().srate, 96000u);
}

TEST_F(KernelTest, ForwardsMIDIOnlyWhenThruIsOnAndNeverClockOrTransport) {
    struct Sent {
        AUEventSampleTime time;
        std::uint8_t cable;
        std::int64_t length;
        std::uint8_t status;
    };
    std::vector<Sent> sent;
    sent.reserve(16);
    const AUMIDIOutputEventBlock out = [&sent](AUEventSampleTime time, std::uint8_t cable, std::int64_t length,
                                               const std::uint8_t* bytes) {
        sent.push_back({time, cable, length, bytes[0]});
        return 0;
    };
    RenderEventList events;
    events.addMIDI(3, {0x90, 60, 100}, 5);
    for (const std::uint8_t realtime : {0xF8, 0xFA, 0xFB, 0xFC, 0xFF}) {
        events.addMIDI(4, {realtime});
    }
    events.addMIDI(5, {0xFE});  // active sensing passes
    StereoBuffers buffers(8);
    const AudioTimeStamp ts = at(0.0);

    kernel->setBuffers(buffers.list(), buffers.list(), 0);
    kernel->processWithEvents(&ts, 8, events.head(), &out);
    EXPECT_TRUE(sent.empty()) << "thru is off";

    kernel->setMidiThru(true);
    kernel->processWithEvents(&ts, 8, events.head(), &out);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].time, 3);
    EXPECT_EQ(sent[0].cable, 0) << "always cable 0";
    EXPECT_EQ(sent[0].length, 3);
    EXPECT_EQ(sent[0].status, 0x90);
    EXPECT_EQ(sent[1].status, 0xFE);
}

}  // namespace
