/*
 * Tests the DSP kernel without its adapter: parameters come in through setParameter or as events
 * of a cycle, are checked and stored, and reach the chorus when a cycle starts or at the event's
 * sample. The fixture's render() sets the buffers and runs one cycle with events, and the lines
 * the kernel reports are collected for comparison. Several tests compare the kernel with a bare
 * chorus or a second kernel given the same setting. Others check bypass, channel counts, sample
 * rate changes, MIDI forwarding and that the output stays finite under fast automation.
 */
#include "unit/riv_eriruz_erazudare_dsp_kernel.h"

#include "unit/parameter_addresses.h"

#include "platform/audiounit/render_event_list.h"
#include "platform/dispatch/run_loop.h"
#include "platform/line_sink.h"
#include "stereo_buffers.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/printed_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace platform::audiounit;
using effects::multichorus_audio_module;
using zov::Riv_Eriruz_Erazudare_DSPKernel;
using zov::test::at;
using zov::test::StereoBuffers;
using Lines = std::vector<std::string>;

// The kernel reports stored parameters through the main run loop, which the whole process shares;
// resetting it on both sides of a test keeps the lines of one test out of the next.
class KernelTest : public testing::Test {
protected:
    KernelTest() { platform::dispatch::RunLoop::main().reset(); }
    ~KernelTest() override { platform::dispatch::RunLoop::main().reset(); }

    // Reads through the current kernel. Some tests replace the kernel for each case, so a
    // reference taken earlier must not be kept across that.
    const multichorus_audio_module& chorus() const { return kernel->getChorus(); }

    // Renders `frames` of `input` through the kernel into `output` (the
    // same list for in place) with the events of `events`.
    void render(StereoBuffers& input, AudioBufferList* output, AUAudioFrameCount frames,
                RenderEventList* events = nullptr, double sampleTime = 0.0) {
        // The buffers have to be set before the cycle is processed, since processWithEvents()
        // takes only the time, the frame count and the events.
        kernel->setBuffers(input.list(), output, 0);
        const AudioTimeStamp ts = at(sampleTime);
        kernel->processWithEvents(&ts, frames, events != nullptr ? events->head() : nullptr, nullptr);
    }

    // take() hands over the lines reported since the last take, including those that were waiting
    // on the main queue, so each check sees only its own lines.
    zov::test::PrintedLines printed;
    // The kernel holds the chorus: far too large for the stack.
    std::unique_ptr<Riv_Eriruz_Erazudare_DSPKernel> kernel = std::make_unique<Riv_Eriruz_Erazudare_DSPKernel>();
};

// Addresses 0 to 18 read as 0 except address 2, the limiter, which starts at 1. Addresses 10000 to
// 10018 read as NaN until a value has been received.
TEST_F(KernelTest, StartsWithTheLimiterOnNoControllersAndTheFrameLimit) {
    for (AUParameterAddress address = 0; address < 19; ++address) {
        EXPECT_EQ(kernel->getParameter(address), address == 2 ? 1.0f : 0.0f) << address;
    }
    for (AUParameterAddress address = 10000; address < 10019; ++address) {
        const float value = kernel->getParameter(address);
        EXPECT_TRUE(std::isnan(value)) << address;
        // NaN compares unequal even to itself, so the bits are copied out to check for the one
        // exact pattern, with all 32 bits set.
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
    // A value sent to an address, what the address reads afterwards and the line it reports.
    struct Case {
        AUParameterAddress address;
        float value;
        float readBack;
        const char* line;  // null: ignored silently
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // No ranges have been given here, so a value such as 127 is stored as it is. The ignored
    // addresses include the ones just outside both blocks, 19, 9999 and 10019, and the largest
    // possible one, which would show an overflow in the index calculation. They read back as 0.
    const Case cases[] = {
        {10005, 20.0f, 20.0f, "unit received parameter : address:10005, value:20.000000"},
        {10018, 127.0f, 127.0f, "unit received parameter : address:10018, value:127.000000"},
        {10000, 3.0f, 3.0f, "unit received parameter : address:10000, value:3.000000"},
        {0, 0.15f, 0.15f, "unit received parameter : address:0, value:0.150000"},
        {18, 0.25f, 0.25f, "unit received parameter : address:18, value:0.250000"},
        {2, nan, 1.0f, nullptr},  // names no value: the limiter stays on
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

// Without a range there is nothing to hold an infinity to, so it is ignored just like NaN. With a
// range it would be held to the nearer end.
TEST_F(KernelTest, IgnoresChorusSettingsThatAreNotNumbers) {
    kernel->setParameter(3, 0.25f);
    // Discards the line for the valid 0.25, so that the last check sees only what the bad values
    // might have printed.
    printed.take();
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()}) {
        kernel->setParameter(3, bad);
    }
    // Hands waiting settings to the chorus as the start of a cycle would. The delay then follows
    // from the stored 0.25, which becomes 2.5 in the chorus's own parameter.
    kernel->applyPendingParameters();
    EXPECT_EQ(kernel->getParameter(3), 0.25f);
    EXPECT_FLOAT_EQ(*chorus().params[multichorus_audio_module::par_delay], 2.5f);
    EXPECT_TRUE(printed.take().empty());
}

// Once the tree has given the ranges, every road into the kernel (a call
// from another thread or a parameter event of a cycle) stores the value held
// to its range and reports what it stored; NaN stores nothing.
TEST_F(KernelTest, RangesHoldWhatEveryRoadStores) {
    // A range whose lower end is above its upper one is dropped, so address 5 stays unlimited and
    // keeps the 7 sent to it below.
    kernel->setParameterRange(4, {0.0f, 1.0f});
    kernel->setParameterRange(10004, {0.0f, 255.0f});
    kernel->setParameterRange(5, {1.0f, 0.0f});  // out of order: ignored
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        AUParameterAddress address;
        float value;
        float stored;
        const char* line;  // null: nothing stored
    };
    // The order of the rows matters: the NaN row expects the 0.25 stored by the row before it.
    const Case cases[] = {
        {4, 5.0f, 1.0f, "unit received parameter : address:4, value:1.000000"},
        {4, -infinity, 0.0f, "unit received parameter : address:4, value:0.000000"},
        {4, 0.25f, 0.25f, "unit received parameter : address:4, value:0.250000"},
        {4, nan, 0.25f, nullptr},
        {10004, -5.0f, 0.0f, "unit received parameter : address:10004, value:0.000000"},
        {10004, infinity, 255.0f, "unit received parameter : address:10004, value:255.000000"},
        {5, 7.0f, 7.0f, "unit received parameter : address:5, value:7.000000"},
    };
    StereoBuffers buffers(8);
    // The same rows go through both roads. As an event the value arrives at sample 0 of an 8 frame
    // cycle, and it must be held to its range, stored and reported exactly as through a direct
    // call.
    for (const bool asEvent : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.address << " " << c.value << (asEvent ? " as event" : ""));
            if (asEvent) {
                RenderEventList events;
                events.addParameter(0, c.address, c.value);
                render(buffers, buffers.list(), 8, &events);
            } else {
                kernel->setParameter(c.address, c.value);
            }
            EXPECT_EQ(kernel->getParameter(c.address), c.stored);
            EXPECT_EQ(printed.take(), c.line != nullptr ? Lines{c.line} : Lines{});
        }
    }
    RenderEventList events;
    events.addParameter(0, 4, 5.0f);
    render(buffers, buffers.list(), 8, &events);
    // The event carries 5, which is stored as 1. The second kernel is given 1 directly, so equal
    // depths show that the chorus received the held value and not the raw one. It runs no cycle,
    // so its setting has to be applied by hand.
    const auto reference = std::make_unique<Riv_Eriruz_Erazudare_DSPKernel>();
    reference->setParameter(4, 1.0f);
    reference->applyPendingParameters();
    EXPECT_EQ(*chorus().params[multichorus_audio_module::par_depth],
              *reference->getChorus().params[multichorus_audio_module::par_depth])
        << "an event's chorus setting is the value stored";
}

TEST_F(KernelTest, EachChorusAddressDrivesItsSettingOfTheChorus) {
    // The kernel's chorus sounds exactly like a chorus that was given the
    // same setting by its own index (address - 3), and unlike one that was
    // not: every address reaches the setting it names, and only that one.
    struct Case {
        AUParameterAddress address;
        float value;
    };
    // Addresses 3 to 18, one row each. A value has to change the sound of a fresh chorus, or the
    // comparison with the untouched output below fails.
    const Case cases[] = {{3, 0.2f},  {4, 0.9f},  {5, 0.4f},  {6, 0.1f},  {7, 1.0f},  {8, 0.9f},
                          {9, 0.02f}, {10, 0.9f}, {11, 0.5f}, {12, 0.1f}, {13, 0.0f}, {14, 0.1f},
                          {15, 1.0f}, {16, 0.0f}, {17, 0.3f}, {18, 0.7f}};
    // Equals the kernel's frame limit, so the kernel can run the whole signal in a single cycle,
    // just as the bare chorus does in one call.
    constexpr std::uint32_t kFrames = 4096;
    std::vector<float> left(kFrames);
    std::vector<float> right(kFrames);
    for (std::uint32_t i = 0; i < kFrames; ++i) {
        left[i] = zov::test::noiseAt(0, i);
        right[i] = zov::test::noiseAt(1, i);
    }
    // A fresh chorus after `prepare`, run in place on copies of the input.
    const auto chorusOutput = [&](const std::function<void(multichorus_audio_module&)>& prepare) {
        auto m = std::make_unique<multichorus_audio_module>();
        prepare(*m);
        std::vector<float> l = left;
        std::vector<float> r = right;
        m->process(l.data(), r.data(), static_cast<int>(kFrames));
        // Joins right to left, so that one comparison covers both channels.
        l.insert(l.end(), r.begin(), r.end());
        return l;
    };
    const std::vector<float> untouched = chorusOutput([](multichorus_audio_module&) {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // A new kernel for each address, so that neither an earlier setting nor the chorus's
        // earlier signal is carried over. Settings that were not sent have to stay at the chorus's
        // own defaults for the outputs to match, even though the kernel reads them as 0.
        kernel = std::make_unique<Riv_Eriruz_Erazudare_DSPKernel>();
        kernel->setParameter(c.address, c.value);
        StereoBuffers buffers(kFrames);
        std::copy(left.begin(), left.end(), buffers.left.begin());
        std::copy(right.begin(), right.end(), buffers.right.begin());
        render(buffers, buffers.list(), kFrames);
        std::vector<float> out = buffers.left;
        out.insert(out.end(), buffers.right.begin(), buffers.right.end());

        EXPECT_EQ(out, chorusOutput([&c](multichorus_audio_module& m) {
                      // The chorus counts its settings from 0: address 3 is its setting 0 and
                      // address 18 its setting 15.
                      m.setParameter(static_cast<int>(c.address - zov::kFirstChorusParameter), c.value);
                  }));
        EXPECT_NE(out, untouched);
    }
}

// A setting from outside a cycle is only stored. A cycle of 0 frames is enough to apply it: the
// voices go from 4 to 8 although no sample is processed.
TEST_F(KernelTest, SettingsFromOtherThreadsWaitForTheNextCycle) {
    kernel->setParameter(7, 1.0f);
    EXPECT_EQ(chorus().left_engine().lfo.get_voices(), 4u) << "the chorus is untouched until a cycle starts";
    StereoBuffers buffers(16);
    render(buffers, buffers.list(), 0);
    EXPECT_EQ(chorus().left_engine().lfo.get_voices(), 8u);
}

TEST_F(KernelTest, ParameterEventsApplyAtTheirSampleAndReportThroughTheMainQueue) {
    // One event drives the chorus and the other is only stored, so both kinds of address are
    // covered within one cycle.
    RenderEventList events;
    events.addParameter(10, 7, 1.0f);
    events.addParameter(12, 10005, 40.0f);
    StereoBuffers buffers(32);
    {
        // Catches what is printed while it lives. The inner scope ends it before printed.take()
        // collects the lines waiting on the main queue, which come out in event order.
        platform::LineCapture direct;
        render(buffers, buffers.list(), 32, &events);
        EXPECT_EQ(direct.text(), "") << "nothing is printed on the render thread";
    }
    EXPECT_EQ(chorus().left_engine().lfo.get_voices(), 8u);
    EXPECT_EQ(kernel->getParameter(10005), 40.0f);
    EXPECT_EQ(printed.take(), (Lines{"unit received parameter : address:7, value:1.000000",
                                     "unit received parameter : address:10005, value:40.000000"}));
}

// Frequency 1 or 2 switched between the ends of its range (10 Hz and
// 20 kHz) every few frames once drove the chorus's band-passes to infinity
// and then NaN, for good: setting the value back, reset() and init() did
// not help. Whether the switches come as host events at their samples or as
// settings from other threads (the tree, the editor, MIDI controllers),
// which the next cycle applies, the output stays finite, and once the
// automation ends the wet path sounds within a few milliseconds.
TEST_F(KernelTest, BandPassStormsLeaveTheChorusFiniteAndSounding) {
    // One storm: the sample rate, how the switches arrive, which address they go to and how many
    // frames lie between two of them.
    struct Case {
        double rate;
        bool events;  // else settings, one per cycle of `period` frames
        AUParameterAddress address;
        AUAudioFrameCount period;
    };
    const Case cases[] = {
        {44100, true, 9, 1},      {44100, true, 9, 2},      {44100, true, 9, 3},  {44100, true, 9, 8},
        {48000, true, 9, 1},      {48000, true, 10, 3},     {48000, true, 10, 8}, {8000, true, 9, 8},
        {8000, true, 10, 32},     {44100, false, 9, 32},    {44100, false, 10, 64}, {48000, false, 9, 32},
        {8000, false, 10, 32},
    };
    // A multiple of all the cycle lengths used, 32, 64 and 512, so the storm fills its part of the
    // buffer exactly; 512 frames give 12 cycles.
    constexpr AUAudioFrameCount kStorm = 6144;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << (c.events ? "events" : "settings") << " to "
                                        << c.address << " every " << c.period);
        kernel = std::make_unique<Riv_Eriruz_Erazudare_DSPKernel>();
        kernel->init(2, c.rate);
        // With the dry path off, the output is the wet path alone, so the level measured at the
        // end cannot come from the input passing through.
        kernel->setParameter(zov::kChorusDry, 0.0f);
        kernel->setParameter(zov::kChorusWet, 0.25f);
        // Events can switch many times within a cycle of 512 frames. Settings are applied only at
        // the start of a cycle, so there the cycle itself has to be as short as the period.
        const AUAudioFrameCount cycle = c.events ? 512 : c.period;
        // 441 frames at 44.1 kHz, 480 at 48 kHz and 80 at 8 kHz.
        const AUAudioFrameCount hold = static_cast<AUAudioFrameCount>(c.rate / 100);  // 10 ms
        StereoBuffers buffers(kStorm + hold);
        for (std::size_t i = 0; i < buffers.left.size(); ++i) {
            buffers.left[i] = zov::test::noiseAt(1, i);
            buffers.right[i] = zov::test::noiseAt(2, i);
        }
        RenderEventList events;
        // Runs on across cycles so that 0 and 1 keep alternating. With a period of 3 a cycle holds
        // 171 events, an odd number, and restarting the count would send 0 twice in a row.
        int toggles = 0;
        for (AUAudioFrameCount start = 0; start < kStorm; start += cycle) {
            events.clear();
            if (c.events) {
                for (AUAudioFrameCount k = 0; k < cycle; k += c.period) {
                    events.addParameter(start + k, c.address, static_cast<float>(toggles++ % 2));
                }
            } else {
                kernel->setParameter(c.address, static_cast<float>(toggles++ % 2));
            }
            kernel->setBuffers(buffers.list(), buffers.list(), 0);
            // The storm is one long signal processed in place, so the pointers are moved to the
            // part that belongs to this cycle.
            for (int ch = 0; ch < 2; ++ch) {
                buffers.list()->mBuffers[ch].mData = buffers.channel(ch).data() + start;
            }
            const AudioTimeStamp ts = at(static_cast<double>(start));
            kernel->processWithEvents(&ts, cycle, events.head(), nullptr);
        }
        events.clear();
        // The last 10 ms follow the storm without any new switch, and their output shows whether
        // the chorus has recovered.
        for (int ch = 0; ch < 2; ++ch) {
            buffers.list()->mBuffers[ch].mData = buffers.channel(ch).data() + kStorm;
        }
        const AudioTimeStamp ts = at(static_cast<double>(kStorm));
        kernel->processWithEvents(&ts, hold, nullptr, nullptr);
        // Covers the whole buffer, the storm included, since the output was written over the input
        // throughout.
        for (int ch = 0; ch < 2; ++ch) {
            const std::vector<float>& out = buffers.channel(ch);
            ASSERT_TRUE(std::all_of(out.begin(), out.end(), [](float s) { return std::isfinite(s); }));
        }
        double energy = 0;
        // Skips the first half of the 10 ms as settling time and takes the RMS level of the rest.
        // At 44.1 kHz 220 samples are skipped and 221 are measured, which is the divisor hold -
        // hold / 2.
        for (std::size_t i = kStorm + hold / 2; i < buffers.left.size(); ++i) {
            energy += static_cast<double>(buffers.left[i]) * buffers.left[i];
        }
        EXPECT_GT(std::sqrt(energy / (hold - hold / 2)), 0.05) << "the wet path sounds again";
    }
}

// Bypass can come from the platform's flag or from parameter 1, and either one alone is enough.
// For the parameter, any value other than 0 counts as on, as the 0.001 case shows.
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
        // Copied before rendering, because the in-place cases write over the input.
        const std::vector<float> left = input.left, right = input.right;
        // Starts at 9, so an output that was never written cannot pass for a copy of the input.
        StereoBuffers output(300, 9.0f);
        AudioBufferList* out = c.inPlace ? input.list() : output.list();
        render(input, out, 300);
        EXPECT_EQ(zov::test::samples(*out, 0, 300), left);
        EXPECT_EQ(zov::test::samples(*out, 1, 300), right);
    }
}

TEST_F(KernelTest, AnythingButTwoChannelsIsCopiedOnly) {
    // With a channel count of 1 only the first buffer is walked: left is copied as it is and right
    // keeps its 9.
    kernel->init(1, 48000.0);
    StereoBuffers input(64, 0.5f);
    StereoBuffers output(64, 9.0f);
    render(input, output.list(), 64);
    EXPECT_EQ(output.left, std::vector<float>(64, 0.5f));
    EXPECT_EQ(output.right, std::vector<float>(64, 9.0f)) << "the kernel walks one channel";

    kernel->init(2, 48000.0);
    // A copy of the list that shares the output's memory but declares a single buffer. The kernel
    // is back at two channels, so this time the list's own count is what leads to a plain copy.
    AudioBufferList mono = *output.list();
    mono.mNumberBuffers = 1;
    // Refills the vector at its old size, which keeps its storage, so the pointer held by `mono`
    // stays valid.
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
    // A separate output keeps the input intact for the comparison below.
    StereoBuffers output(4096);
    render(input, output.list(), 4096);
    EXPECT_NE(output.left, input.left);
    EXPECT_NE(output.right, input.right);
    for (const float v : output.left) {
        ASSERT_TRUE(std::isfinite(v));
    }
}

// The rate is kept in several places, by the kernel, the chorus, its engine and the band splitter,
// and all of them have to agree after a change.
TEST_F(KernelTest, SampleRateReachesTheChorusAndTheSplitter) {
    kernel->setSamplerate(44100.0f);
    EXPECT_EQ(kernel->getSamplerate(), 44100.0f);
    EXPECT_EQ(chorus().sample_rate(), 44100u);
    EXPECT_EQ(chorus().left_engine().get_sample_rate(), 44100);
    EXPECT_EQ(kernel->getBands().fSamplerate, 44100.0f);
    // A rate that is zero, negative, NaN or infinite is ignored without an exception, and the
    // kernel and its chorus stay at 44100.
    for (const float bad : {0.0f, -48000.0f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity()}) {
        kernel->setSamplerate(bad);
        EXPECT_EQ(kernel->getSamplerate(), 44100.0f) << bad;
        EXPECT_EQ(chorus().sample_rate(), 44100u);
    }
}

// Above 192 kHz the chorus needs longer delay lines; a rate whose lines
// cannot be had is refused, and the kernel, splitter and chorus keep the
// rate they had.
TEST_F(KernelTest, ARateWhoseDelayLinesCannotBeHadIsRefusedChangingNothing) {
    // Starts from a rate other than the default 48000, so that falling back to the default would
    // not pass for keeping the old rate.
    kernel->setSamplerate(44100.0f);
    {
        // Works only within this inner scope, so the same rate can be tried again below with
        // normal allocation.
        const zov::test::FailingAllocations failing(32 * 1024);
        EXPECT_THROW(kernel->setSamplerate(768000.0f), std::bad_alloc);
    }
    EXPECT_EQ(kernel->getSamplerate(), 44100.0f);
    EXPECT_EQ(kernel->getBands().fSamplerate, 44100.0f);
    EXPECT_EQ(chorus().sample_rate(), 44100u);
    // The refused attempt must leave the kernel able to take this rate later, now with delay lines
    // of 16384.
    kernel->setSamplerate(768000.0f);
    EXPECT_EQ(chorus().sample_rate(), 768000u);
    EXPECT_EQ(chorus().left_engine().delay_line().length(), 16384);
}

// init() changes the rate but keeps the stored parameters. It also hands waiting settings to the
// chorus: the input level is 0.9 there although no cycle has run and nothing was applied by hand.
TEST_F(KernelTest, ResetClearsTheSplitterOnlyAndKeepsParameters) {
    kernel->setParameter(17, 0.9f);
    kernel->init(2, 96000.0);
    EXPECT_EQ(kernel->getParameter(17), 0.9f);
    EXPECT_EQ(*chorus().params[multichorus_audio_module::par_level_in], 0.9f);
    EXPECT_EQ(kernel->getBands().lpf[0].fCutoff, 0.5f);
    EXPECT_EQ(chorus().sample_rate(), 96000u);
}

TEST_F(KernelTest, ForwardsMIDIOnlyWhenThruIsOnAndNeverClockOrTransport) {
    // What the output block received for one message. Only the status byte is kept from the data,
    // since it is enough to tell the messages apart.
    struct Sent {
        AUEventSampleTime time;
        std::uint8_t cable;
        std::int64_t length;
        std::uint8_t status;
    };
    std::vector<Sent> sent;
    sent.reserve(16);
    // Stands in for the host's MIDI output: it records the message and returns 0. Room is reserved
    // beforehand, so recording does not have to grow the vector during the cycle.
    const AUMIDIOutputEventBlock out = [&sent](AUEventSampleTime time, std::uint8_t cable, std::int64_t length,
                                               const std::uint8_t* bytes) {
        sent.push_back({time, cable, length, bytes[0]});
        return 0;
    };
    RenderEventList events;
    // The note arrives on cable 5, so the check for cable 0 below shows that the kernel does not
    // pass the incoming cable on.
    events.addMIDI(3, {0x90, 60, 100}, 5);
    // The real-time messages that must not pass: clock, start, continue, stop and system reset.
    for (const std::uint8_t realtime : {0xF8, 0xFA, 0xFB, 0xFC, 0xFF}) {
        events.addMIDI(4, {realtime});
    }
    events.addMIDI(5, {0xFE});  // active sensing passes
    StereoBuffers buffers(8);
    const AudioTimeStamp ts = at(0.0);

    kernel->setBuffers(buffers.list(), buffers.list(), 0);
    // The same events are processed twice, first with thru off and then with it on, so the flag is
    // the only difference between the two runs.
    kernel->processWithEvents(&ts, 8, events.head(), &out);
    EXPECT_TRUE(sent.empty()) << "thru is off";

    kernel->setMidiThru(true);
    kernel->processWithEvents(&ts, 8, events.head(), &out);
    // Of the seven messages only two pass, the note and active sensing, in the order of their
    // times.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].time, 3);
    EXPECT_EQ(sent[0].cable, 0) << "always cable 0";
    EXPECT_EQ(sent[0].length, 3);
    EXPECT_EQ(sent[0].status, 0x90);
    EXPECT_EQ(sent[1].status, 0xFE);
}

}  // namespace
