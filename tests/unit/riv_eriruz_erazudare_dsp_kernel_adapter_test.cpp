/*
 * Drives the DSP kernel adapter the way an audio unit host does: allocate its render resources,
 * hand it an output list and a pull block, then check the returned status, the samples and how
 * often the input was pulled. The tests share one fixture, whose render() wraps the adapter's long
 * render call and whose noise source counts the pulls made through its block. A successful cycle
 * needs allocated resources, a frame count within the limits, a usable stereo list and a pull that
 * succeeds. The other tests cover parameter addresses, the host's blocks, bypass, event timing and
 * the absence of heap allocation while rendering.
 */
#include "unit/riv_eriruz_erazudare_dsp_kernel_adapter.h"

#include "platform/audiounit/os_status_error.h"
#include "platform/audiounit/render_event_list.h"
#include "platform/dispatch/run_loop.h"
#include "platform/line_sink.h"
#include "stereo_buffers.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/expect_os_status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace platform::audiounit;
using zov::Riv_Eriruz_ErazudareDSPKernelAdapter;
using zov::test::at;
using zov::test::PullSource;
using zov::test::StereoBuffers;

// The main run loop is one object for the whole process, so it is reset before and after each
// test; otherwise work queued by one test could show up in the next.
class AdapterTest : public testing::Test {
protected:
    AdapterTest() { platform::dispatch::RunLoop::main().reset(); }
    ~AdapterTest() override { platform::dispatch::RunLoop::main().reset(); }

    // Only the head of the event list goes to the adapter, so `events` has to outlive the call.
    // The flags and time stamp are fresh locals, which means cycles are tied together only by the
    // sampleTime the caller passes.
    AUAudioUnitStatus render(AUAudioFrameCount frames, AudioBufferList* output, const AURenderPullInputBlock* pull,
                             RenderEventList* events = nullptr, double sampleTime = 0.0) {
        const AudioTimeStamp ts = at(sampleTime);
        AudioUnitRenderActionFlags flags = 0;
        return adapter->render(&flags, &ts, frames, 0, output, events != nullptr ? events->head() : nullptr, pull,
                               nullptr);
    }

    platform::LineCapture quiet;  // the kernel's parameter lines
    std::shared_ptr<Riv_Eriruz_ErazudareDSPKernelAdapter> adapter =
        std::make_shared<Riv_Eriruz_ErazudareDSPKernelAdapter>();
    // The block is made from the source, so `source` has to be declared before `pull`: members are
    // initialized in declaration order.
    PullSource source{zov::test::noise()};
    AURenderPullInputBlock pull = source.block();
};

TEST_F(AdapterTest, BusesAreStereoAt48kHz) {
    for (const auto& bus : {adapter->inputBus(), adapter->outputBus()}) {
        ASSERT_TRUE(bus);
        EXPECT_EQ(bus->format().sampleRate(), 48000.0);
        EXPECT_EQ(bus->format().channelCount(), 2u);
        EXPECT_EQ(bus->maximumChannelCount(), 2u);
    }
    EXPECT_EQ(adapter->getSamplerate(), 48000.0f);
    EXPECT_EQ(adapter->maximumFramesToRender(), 4096u);
}

// The count of pulls shows when the refusal happens: it is 0 after the first attempt and still 1
// after the last, so the adapter finds that it has no buffer before it asks the host for input.
TEST_F(AdapterTest, RefusesToRenderWithoutItsInputBuffer) {
    StereoBuffers out(64);
    EXPECT_EQ(render(64, out.list(), &pull), kAudioUnitErr_Uninitialized);
    EXPECT_EQ(source.calls, 0);
    adapter->allocateRenderResources();
    EXPECT_EQ(render(64, out.list(), &pull), noErr);
    adapter->deallocateRenderResources();
    EXPECT_EQ(render(64, out.list(), &pull), kAudioUnitErr_Uninitialized);
    EXPECT_EQ(source.calls, 1);
}

// Two limits apply and the smaller one wins: the frame limit, which can change at any time, and
// the capacity of the buffer, which is fixed when it is allocated. With a 4096 frame buffer, a
// limit of 512 refuses 1024 frames, while a limit of 8192 still refuses 8192.
TEST_F(AdapterTest, AcceptsCyclesUpToTheFrameLimitAndTheBuffersCapacity) {
    adapter->allocateRenderResources();
    EXPECT_EQ(adapter->bufferedInputBus().maxFrames, 4096u);
    StereoBuffers out(8192);
    EXPECT_EQ(render(4096, out.list(), &pull), noErr);
    EXPECT_EQ(render(4097, out.list(), &pull), kAudioUnitErr_TooManyFramesToProcess);
    EXPECT_EQ(source.calls, 1) << "nothing pulled for a refused cycle";

    adapter->setMaximumFramesToRender(512);
    EXPECT_EQ(render(1024, out.list(), &pull), kAudioUnitErr_TooManyFramesToProcess)
        << "a lower limit holds at once";
    EXPECT_EQ(render(512, out.list(), &pull), noErr);

    adapter->setMaximumFramesToRender(8192);
    EXPECT_EQ(render(8192, out.list(), &pull), kAudioUnitErr_TooManyFramesToProcess)
        << "a higher limit waits for a buffer that holds it";
    // Allocating again without deallocating first has to replace the 4096 frame buffer with one
    // sized for the new limit.
    adapter->allocateRenderResources();
    EXPECT_EQ(render(8192, out.list(), &pull), noErr);
}

TEST_F(AdapterTest, AllocationFailsForAFrameLimitNoBufferCanHold) {
    // A limit of zero asks for a buffer of no frames. The failed allocation leaves the adapter
    // uninitialized, and even a cycle of 0 frames is then refused instead of counting as trivially
    // done.
    adapter->setMaximumFramesToRender(0);
    zov::test::expectOSStatus(kAudioUnitErr_FailedInitialization, [&] { adapter->allocateRenderResources(); });
    StereoBuffers out(16);
    EXPECT_EQ(render(0, out.list(), &pull), kAudioUnitErr_Uninitialized);
}

TEST_F(AdapterTest, InPlaceAndOwnBuffersGiveTheSameOutput) {
    // A second adapter is needed because the effect carries state from cycle to cycle: rendering
    // the same cycle twice through one adapter would not start from the same state. Both see the
    // same input, since the source's signal depends on the sample time alone.
    auto other = std::make_shared<Riv_Eriruz_ErazudareDSPKernelAdapter>();
    adapter->allocateRenderResources();
    other->allocateRenderResources();
    StereoBuffers own(300);
    for (int cycle = 0; cycle < 4; ++cycle) {
        SCOPED_TRACE(cycle);
        const double time = cycle * 300.0;
        // A list whose buffers have no memory asks for in-place rendering. It is made anew for
        // each cycle because the adapter fills in the pointers, and a reused list would look like
        // one that brings its own memory.
        AudioBufferList host = zov::test::emptyStereoList();
        ASSERT_EQ(render(300, &host, &pull, nullptr, time), noErr);
        const AudioBufferList& input = *adapter->bufferedInputBus().mutableAudioBufferList;
        EXPECT_EQ(host.mBuffers[0].mData, input.mBuffers[0].mData) << "pointed at the input buffer";
        EXPECT_EQ(host.mBuffers[1].mData, input.mBuffers[1].mData);
        // The size is cut to the cycle, 300 frames or 1200 bytes, not left at the capacity of the
        // buffer.
        EXPECT_EQ(host.mBuffers[0].mDataByteSize, 300u * sizeof(float));

        const AudioTimeStamp ts = at(time);
        // The flags pointer may be null here, unlike in the fixture's render().
        ASSERT_EQ(other->render(nullptr, &ts, 300, 0, own.list(), nullptr, &pull, nullptr), noErr);
        EXPECT_EQ(zov::test::samples(host, 0, 300), own.left);
        EXPECT_EQ(zov::test::samples(host, 1, 300), own.right);

        // The other adapter's input buffer keeps the dry input.
        const auto dry = zov::test::samples(*other->bufferedInputBus().mutableAudioBufferList, 0, 300);
        // The signal is indexed by absolute time: in cycle 2 sample 0 of the buffer is sample 600
        // of the source.
        for (int i = 0; i < 300; ++i) {
            ASSERT_EQ(dry[i], source.signal(0, static_cast<std::int64_t>(time) + i));
        }
        EXPECT_NE(dry, own.left);
    }
}

TEST_F(AdapterTest, AFailingPullIsReturnedAndTheNextCyclePullsAgain) {
    adapter->allocateRenderResources();
    // The fill of 7 marks the output, so a kernel run or a clearing of the buffer after the failed
    // pull would be noticed.
    StereoBuffers out(64, 7.0f);
    source.failWith = -1234;
    EXPECT_EQ(render(64, out.list(), &pull), -1234);
    EXPECT_EQ(out.left, std::vector<float>(64, 7.0f)) << "the kernel did not run";
    source.failWith = 0;
    EXPECT_EQ(render(64, out.list(), &pull), noErr);
    EXPECT_EQ(source.calls, 2);
}

// Bypassed, the output is the cycle's input: without a pull block that is
// silence, never what an earlier cycle pulled, nor memory a pull block
// pointed the input list at for its own cycle.
TEST_F(AdapterTest, WithoutAPullBlockItRendersFromSilence) {
    adapter->allocateRenderResources();
    adapter->setBypass(true);
    std::vector<float> hostInput(64, 5.0f);
    // Lends memory for the left channel only; the right one stays in the adapter's own buffer. The
    // adapter must not keep the lent pointer after the cycle.
    AURenderPullInputBlock lending = [&hostInput](AudioUnitRenderActionFlags*, const AudioTimeStamp*,
                                                  AUAudioFrameCount, std::int64_t, AudioBufferList* list) {
        list->mBuffers[0].mData = hostInput.data();
        return noErr;
    };
    StereoBuffers out(64);
    // This cycle leaves noise in the input buffer, so the silence of the next one has to be
    // written and cannot be left over from allocation.
    ASSERT_EQ(render(64, out.list(), &pull), noErr);
    ASSERT_NE(out.left, std::vector<float>(64, 0.0f));
    ASSERT_EQ(render(64, out.list(), nullptr), noErr);
    EXPECT_EQ(out.left, std::vector<float>(64, 0.0f));
    EXPECT_EQ(out.right, std::vector<float>(64, 0.0f));

    ASSERT_EQ(render(64, out.list(), &lending), noErr);
    ASSERT_EQ(out.left, hostInput);
    AudioBufferList host = zov::test::emptyStereoList();
    ASSERT_EQ(render(64, &host, nullptr), noErr);
    // The pull block may change the pointers of the mutable list, so the original list is the
    // reference for where the adapter's own memory is.
    const AudioBufferList& original = *adapter->bufferedInputBus().originalAudioBufferList;
    EXPECT_EQ(host.mBuffers[0].mData, original.mBuffers[0].mData) << "in place in the adapter's own buffer";
    EXPECT_EQ(zov::test::samples(host, 0, 64), std::vector<float>(64, 0.0f));
    EXPECT_EQ(zov::test::samples(host, 1, 64), std::vector<float>(64, 0.0f));
    EXPECT_EQ(hostInput, std::vector<float>(64, 5.0f)) << "the pull block's memory is left alone";
    // Only the first cycle used the source; the lending block and the two cycles without a block
    // do not touch its count.
    EXPECT_EQ(source.calls, 1);
}

TEST_F(AdapterTest, TheInputListOffersTheWholeBufferToEveryPull) {
    adapter->allocateRenderResources();
    std::vector<std::uint32_t> offered;
    // Notes the size it is offered, then shrinks it to 4 bytes. The second pull sees 16384 bytes
    // again only if the adapter restores the size for each cycle; the 16 frames of the cycle play
    // no part in it.
    AURenderPullInputBlock probe = [&offered](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount,
                                              std::int64_t, AudioBufferList* list) {
        offered.push_back(list->mBuffers[0].mDataByteSize);
        list->mBuffers[0].mDataByteSize = 4;  // a block may shrink it for its cycle
        return noErr;
    };
    StereoBuffers out(256);
    render(16, out.list(), &probe);
    render(16, out.list(), &probe);
    EXPECT_EQ(offered, (std::vector<std::uint32_t>{4096u * 4, 4096u * 4}));
}

// The bus is stereo: a list of another shape, or one that cannot hold the
// cycle, is refused before anything is pulled, and the host's memory keeps
// what it held.
TEST_F(AdapterTest, RefusesListsItCannotUseAndWritesNothing) {
    adapter->allocateRenderResources();
    // One list the adapter must refuse. `buffers` goes into mNumberBuffers, `memory` chooses
    // between real memory and null pointers, and `change` spoils the finished list; an empty
    // `change` means that no list is passed at all.
    struct Case {
        const char* what;
        std::uint32_t buffers;
        bool memory;
        std::function<void(AudioBufferList&)> change;
    };
    // The small buffer has room for 63 of the 64 frames. The last case mixes a buffer that has
    // memory with one that has none, which is neither an in-place list nor a complete one.
    const Case cases[] = {
        {"no list", 0, true, nullptr},
        {"no buffers", 0, true, [](AudioBufferList&) {}},
        {"one buffer", 1, true, [](AudioBufferList&) {}},
        {"one buffer in place", 1, false, [](AudioBufferList&) {}},
        {"three buffers", 3, true, [](AudioBufferList&) {}},
        {"three buffers in place", 3, false, [](AudioBufferList&) {}},
        {"more buffers than a list holds", kAudioBufferListCapacity + 1, true, [](AudioBufferList&) {}},
        {"output buffer too small", 2, true,
         [](AudioBufferList& list) { list.mBuffers[1].mDataByteSize = 63 * sizeof(float); }},
        {"second output buffer without memory", 2, true,
         [](AudioBufferList& list) { list.mBuffers[1].mData = nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<float>> memory(3, std::vector<float>(64, 3.0f));
        AudioBufferList list;
        list.mNumberBuffers = c.buffers;
        // The declared count can exceed what the struct has room for, so the loop stops at the
        // capacity; without that the test itself would write past the end of mBuffers.
        for (std::uint32_t b = 0; b < std::min(c.buffers, kAudioBufferListCapacity); ++b) {
            list.mBuffers[b] = {1, 64 * sizeof(float), c.memory && b < 3 ? memory[b].data() : nullptr};
        }
        if (c.change) {
            c.change(list);
        }
        // The source is shared by the cases, so the count is compared with its value just before
        // the call.
        const int calls = source.calls;
        EXPECT_EQ(render(64, c.change ? &list : nullptr, &pull), kAudio_ParamError);
        EXPECT_EQ(source.calls, calls) << "nothing pulled";
        for (const auto& channel : memory) {
            EXPECT_EQ(channel, std::vector<float>(64, 3.0f));
        }
        // A refused in-place list must not come back pointing at the adapter's buffer.
        if (!c.memory) {
            EXPECT_EQ(list.mBuffers[0].mData, nullptr);
        }
    }
    {
        SCOPED_TRACE("a pull block that leaves a buffer without memory");
        // This fault appears only after the pull, so the adapter has to look at the input list
        // again before it runs the kernel or fills in the host's pointers.
        AURenderPullInputBlock broken = [](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount,
                                           std::int64_t, AudioBufferList* list) {
            list->mBuffers[1].mData = nullptr;
            return noErr;
        };
        StereoBuffers out(64, 3.0f);
        EXPECT_EQ(render(64, out.list(), &broken), kAudio_ParamError);
        EXPECT_EQ(out.left, std::vector<float>(64, 3.0f));
        AudioBufferList host = zov::test::emptyStereoList();
        EXPECT_EQ(render(64, &host, &broken), kAudio_ParamError);
        EXPECT_EQ(host.mBuffers[0].mData, nullptr);
    }
}

// The rate set on the adapter has to reach the kernel's chorus and the engine inside it by the end
// of allocation, while the bus formats stay at 48000.
TEST_F(AdapterTest, SampleRateTakesEffectAtAllocation) {
    adapter->setSamplerate(44100.0f);
    adapter->allocateRenderResources();
    EXPECT_EQ(adapter->getSamplerate(), 44100.0f);
    EXPECT_EQ(adapter->kernel().getChorus().sample_rate(), 44100u);
    EXPECT_EQ(adapter->kernel().getChorus().left_engine().get_sample_rate(), 44100);
    EXPECT_EQ(adapter->outputBus()->format().sampleRate(), 48000.0) << "the adapter's own buses never change";
}

TEST_F(AdapterTest, SignedAddressesBelowZeroNameNothing) {
    // The adapter takes signed addresses while the kernel's are unsigned, so a negative one must
    // be dropped, not converted to a huge address. Nothing is stored, nothing is printed, and
    // reading it back gives 0.
    adapter->setParameterEx(-1, 0.5f);
    adapter->setParameterEx(-9990, 0.5f);
    EXPECT_EQ(adapter->getParameterEx(-1), 0.0f);
    EXPECT_EQ(adapter->getParameterEx(-9990), 0.0f);
    EXPECT_EQ(quiet.text(), "");
    // A valid address still goes through the same call, so the zeros above do not come from a
    // setter that ignores everything.
    adapter->setParameterEx(17, 0.25f);
    EXPECT_EQ(adapter->getParameterEx(17), 0.25f);
}

TEST_F(AdapterTest, HoldsTheHostsBlocksAndBypass) {
    EXPECT_FALSE(adapter->musicalContextBlock());
    // The stored block is only tested for presence; its return value plays no part. Setting
    // nullptr removes it again.
    adapter->setAUHostMusicalContextBlock([](double*, double*, std::int64_t*, double*, std::int64_t*, double*) {
        return true;
    });
    adapter->setAUHostTransportStateBlock([](AUHostTransportStateFlags*, double*, double*, double*) { return true; });
    EXPECT_TRUE(adapter->musicalContextBlock());
    EXPECT_TRUE(adapter->transportStateBlock());
    adapter->setAUHostMusicalContextBlock(nullptr);
    EXPECT_FALSE(adapter->musicalContextBlock());
    // Bypass has two setters and two ways to read it, all on one flag: it is set through one name
    // and read from the kernel, then cleared through the other name and read from the adapter.
    adapter->setShouldBypassEffect(true);
    EXPECT_TRUE(adapter->kernel().getBypassed());
    adapter->setBypass(false);
    EXPECT_FALSE(adapter->shouldBypassEffect());
}

TEST_F(AdapterTest, ItsOwnRenderBlockAlwaysPulls) {
    adapter->allocateRenderResources();
    const AUInternalRenderBlock block = adapter->internalRenderBlock();
    StereoBuffers out(32);
    const AudioTimeStamp ts = at(0.0);
    AudioUnitRenderActionFlags flags = 0;
    // Unlike render(), which plays silence when it has no pull block, the block given to the host
    // reports a missing connection.
    EXPECT_EQ(block(&flags, &ts, 32, 0, out.list(), nullptr, nullptr), kAudioUnitErr_NoConnection);
    EXPECT_EQ(block(&flags, &ts, 32, 0, out.list(), nullptr, &pull), noErr);
    EXPECT_EQ(adapter->render2(32, out.list()), noErr);
}

// DC in, the wet path off: the output is the input times the gains, so a
// gain event shows exactly where it lands.
TEST_F(AdapterTest, AParameterEventChangesTheOutputExactlyAtItsSample) {
    adapter->setParameterEx(16, 0.0f);    // wet off
    adapter->setParameterEx(14, 0.25f);   // dry factor 1
    adapter->setParameterEx(17, 1.0f);    // input gain 1
    adapter->setParameterEx(18, 0.5f);    // output gain 0.5
    adapter->allocateRenderResources();
    // Each sample is 0.5 * 1 * 1 * 0.5 = 0.25 at first and 0.5 once the output gain is 1. Both
    // values are exact in a float, so the checks can use equality.
    PullSource dc{zov::test::constant(0.5f)};
    AURenderPullInputBlock dcPull = dc.block();
    StereoBuffers out(512);
    ASSERT_EQ(render(512, out.list(), &dcPull, nullptr, 0.0), noErr);  // the dry ramp settles
    ASSERT_EQ(out.left[511], 0.25f);

    // The offsets cover the first and last sample of the cycle as well as its inside. For k = 100,
    // samples 0 to 99 stay at 0.25 and samples 100 to 511 are 0.5.
    for (const AUAudioFrameCount k : {0u, 1u, 100u, 511u}) {
        SCOPED_TRACE(k);
        RenderEventList events;
        // Event times are absolute, on the same clock as the cycle's time stamp, so offset k of a
        // cycle starting at 1024 is 1024 + k.
        events.addParameter(1024 + k, 18, 1.0f);
        ASSERT_EQ(render(512, out.list(), &dcPull, &events, 1024.0), noErr);
        for (AUAudioFrameCount i = 0; i < 512; ++i) {
            ASSERT_EQ(out.left[i], i < k ? 0.25f : 0.5f) << i;
            ASSERT_EQ(out.right[i], out.left[i]) << i;
        }
        // Puts the output gain back to 0.5 in a short cycle, so that the next offset again starts
        // from 0.25.
        RenderEventList back;
        back.addParameter(0, 18, 0.5f);
        ASSERT_EQ(render(16, out.list(), &dcPull, &back, 0.0), noErr);
    }
    {
        SCOPED_TRACE("an event at the end of the cycle waits for the next one");
        RenderEventList events;
        // Sample 2560 is one past the end of this cycle. The next call gets no event list, so the
        // event must be taken in now without touching sample 511 and be heard from sample 0 of the
        // next cycle.
        events.addParameter(2048 + 512, 18, 1.0f);
        ASSERT_EQ(render(512, out.list(), &dcPull, &events, 2048.0), noErr);
        EXPECT_EQ(out.left[511], 0.25f);
        ASSERT_EQ(render(512, out.list(), &dcPull, nullptr, 2560.0), noErr);
        EXPECT_EQ(out.left[0], 0.5f);
    }
}

TEST_F(AdapterTest, EffectBypassEventPassesTheInputFromItsSampleOn) {
    adapter->allocateRenderResources();
    StereoBuffers out(512);
    RenderEventList events;
    events.addParameter(100, 1, 1.0f);
    ASSERT_EQ(render(512, out.list(), &pull, &events, 0.0), noErr);
    // From sample 100 on the input passes bit for bit, with no fade; before that the output only
    // has to differ, as sample 50 shows.
    for (int i = 0; i < 512; ++i) {
        if (i >= 100) {
            ASSERT_EQ(out.left[i], source.signal(0, i)) << i;
            ASSERT_EQ(out.right[i], source.signal(1, i)) << i;
        }
    }
    EXPECT_NE(out.left[50], source.signal(0, 50)) << "the chorus ran before the event";
}

TEST_F(AdapterTest, TheRenderPathAllocatesNothing) {
    adapter->allocateRenderResources();
    RenderEventList events;
    // The list is built outside the counted region, and its room is reserved once for the four
    // events added per cycle.
    events.reserve(64);
    StereoBuffers own(512);
    AudioUnitRenderActionFlags flags = 0;
    // Settings changed off the render thread, applied at the cycle's start.
    adapter->setParameterEx(9, 0.2f);
    adapter->setParameterEx(7, 1.0f);
    for (int cycle = 0; cycle < 50; ++cycle) {
        events.clear();
        // The events cover the kinds the render path handles: a chorus setting that varies over
        // seven cycles, a ramp of 64 samples, a stored controller value and a MIDI control change.
        events.addParameter(cycle * 512 + 10, 9, 0.01f * static_cast<float>(cycle % 7));
        events.addParameterRamp(cycle * 512 + 200, 6, 0.1f * static_cast<float>(cycle % 3), 64);
        events.addParameter(cycle * 512 + 300, 10005, 40.0f);
        events.addMIDI(cycle * 512 + 400, {0xB0, 16, 64});
        const AURenderEvent* head = events.head();
        AudioBufferList host = zov::test::emptyStereoList();
        // Even cycles render in place and odd ones into their own buffers, so both output paths
        // are counted.
        AudioBufferList* output = cycle % 2 == 0 ? &host : own.list();
        const AudioTimeStamp now = at(cycle * 512.0);
        // The counter starts right before the call and is read right after it, before the status
        // is asserted, so the test's own setup is not counted.
        const zov::test::AllocationCounter counter;
        const AUAudioUnitStatus status = adapter->render(&flags, &now, 512, 0, output, head, &pull, nullptr);
        EXPECT_EQ(counter.count(), 0u) << "cycle " << cycle;
        ASSERT_EQ(status, noErr);
    }
}

}  // namespace
