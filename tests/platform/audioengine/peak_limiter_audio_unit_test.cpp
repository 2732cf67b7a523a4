/*
 * Drives the peak limiter audio unit the way a host does: set formats, allocate render resources,
 * then call the render block cycle by cycle and look at the status and the samples. The fixture
 * owns one unit at 48 kHz stereo and its render block, and render() supplies the arguments the
 * tests do not care about. Input comes either from a pull block such as SinePull or from the
 * samples already in the HostBuffers list. A render succeeds only between allocation and
 * deallocation, so nearly every fixture test allocates first.
 */
#include "platform/audioengine/peak_limiter_audio_unit.h"
#include "platform/audioengine/system_audio_units.h"
#include "platform/audiounit/audio_unit_handle.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/expect_os_status.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using namespace platform::audiounit;
using platform::audioengine::PeakLimiterAudioUnit;
using zov::test::expectOSStatus;

// A stereo host buffer of `frames` frames, or a list without memory.
struct HostBuffers {
    // The list points into left and right, so a copy of this struct would still point at the
    // original's samples. A test that refills the vectors must keep their size, or the pointers
    // could dangle.
    explicit HostBuffers(std::uint32_t frames, bool withMemory = true) : left(frames), right(frames) {
        list.mNumberBuffers = 2;
        const auto bytes = static_cast<std::uint32_t>(frames * sizeof(float));
        // One channel per buffer, so the byte size is frames * 4: 512 frames give 2048 bytes.
        // Without memory both size and pointer are empty, which asks the unit to supply its own.
        list.mBuffers[0] = {1, withMemory ? bytes : 0, withMemory ? left.data() : nullptr};
        list.mBuffers[1] = {1, withMemory ? bytes : 0, withMemory ? right.data() : nullptr};
    }
    std::vector<float> left, right;
    AudioBufferList list;
};

// A pull block that writes a +12 dB sine into whatever list it is given and
// counts its calls.
struct SinePull {
    // Carried over from call to call, so that the sine runs on without a jump between cycles.
    double phase = 0.0;
    int calls = 0;
    // The block captures this object by pointer, so the SinePull must outlive it and stay where it
    // is.
    AURenderPullInputBlock block() {
        return [this](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount frames, std::int64_t,
                      AudioBufferList* input) {
            ++calls;
            for (AUAudioFrameCount i = 0; i < frames; ++i) {
                // +12 dB is a factor of 10^(12/20), about 3.98, so the peaks lie far above the
                // ceiling of 1.
                const auto sample = static_cast<float>(3.98 * std::sin(phase));
                phase += 2.0 * std::numbers::pi * 1000.0 / 48000.0;
                floatData(*input, 0)[i] = sample;
                floatData(*input, 1)[i] = sample;
            }
            return noErr;
        };
    }
};

class PeakLimiterAudioUnitTest : public testing::Test {
protected:
    PeakLimiterAudioUnitTest() {
        // Both busses get the same format, since allocation refuses busses that differ.
        const auto format = *AVAudioFormat::standardFormat(48000.0, 2);
        (*unit.inputBusses())[0]->setFormat(format);
        (*unit.outputBusses())[0]->setFormat(format);
    }

    AUAudioUnitStatus render(AUAudioFrameCount frames, AudioBufferList* list, const AURenderPullInputBlock* pull,
                             std::int64_t bus = 0) {
        AudioUnitRenderActionFlags flags = 0;
        const AudioTimeStamp time{};
        return block(&flags, &time, frames, bus, list, nullptr, pull);
    }

    PeakLimiterAudioUnit unit;
    // Declared after the unit because members are initialised in that order and the block comes
    // from the unit.
    AUInternalRenderBlock block = unit.internalRenderBlock();  // taken before allocation, as hosts do
};

TEST(PeakLimiterComponent, IsFoundByItsDescriptionAndPresentsOneStereoBusEachWay) {
    // The lookup below can find the component only once it is registered.
    platform::audioengine::registerSystemAudioUnits();
    const auto found = AudioComponentRegistry::shared().findComponents(
        {fourCharCode("aufx"), fourCharCode("lmtr"), fourCharCode("appl"), 0, 0});
    ASSERT_EQ(found.size(), 1u);
    const auto unit = AudioComponentRegistry::shared().instantiate(found[0], 0);
    ASSERT_TRUE(dynamic_cast<PeakLimiterAudioUnit*>(unit.get()));
    EXPECT_EQ(unit->audioUnitName(), "PeakLimiter");
    ASSERT_EQ(unit->inputBusses()->count(), 1u);
    ASSERT_EQ(unit->outputBusses()->count(), 1u);
    const auto out = (*unit->outputBusses())[0];
    // The rate a new unit starts with is 44.1 kHz, which is why the fixture sets its own.
    EXPECT_EQ(out->format(), *AVAudioFormat::standardFormat(44100.0, 2));
    EXPECT_EQ(out->maximumChannelCount(), 2u);
    EXPECT_EQ(unit->latency(), 0.0);
    EXPECT_GE(unit->maximumFramesToRender(), 4096u);
    EXPECT_TRUE(unit->canProcessInPlace());
}

// The pull count and the untouched 0.25 show that the refusal comes before any input is fetched or
// written. The same block, taken before allocation, then has to work once resources exist and
// refuse again once they are gone, so it must look up the unit's state in each cycle.
TEST_F(PeakLimiterAudioUnitTest, RefusesToRenderWithoutRenderResources) {
    HostBuffers buffers(512);
    buffers.left.assign(512, 0.25f);
    SinePull pull;
    const auto pullBlock = pull.block();
    EXPECT_EQ(render(512, &buffers.list, &pullBlock), kAudioUnitErr_Uninitialized);
    EXPECT_EQ(pull.calls, 0);
    EXPECT_EQ(buffers.left[0], 0.25f) << "nothing touched";

    unit.allocateRenderResources();
    EXPECT_EQ(render(512, &buffers.list, &pullBlock), noErr);
    unit.deallocateRenderResources();
    EXPECT_EQ(render(512, &buffers.list, &pullBlock), kAudioUnitErr_Uninitialized);
}

TEST_F(PeakLimiterAudioUnitTest, AcceptsCyclesUpToTheFramesAllocatedFor) {
    unit.allocateRenderResources();
    // Large enough for every cycle below, so that a refusal can only come from the frame limit and
    // not from short buffers.
    HostBuffers buffers(8192);
    EXPECT_EQ(render(4096, &buffers.list, nullptr), noErr);
    EXPECT_EQ(render(4097, &buffers.list, nullptr), kAudioUnitErr_TooManyFramesToProcess);

    // Set while resources are allocated, so the limit of 4096 stays in force until they are
    // allocated again.
    unit.setMaximumFramesToRender(8192);
    EXPECT_EQ(render(8192, &buffers.list, nullptr), kAudioUnitErr_TooManyFramesToProcess)
        << "a larger limit counts from the next allocation";
    unit.deallocateRenderResources();
    unit.allocateRenderResources();
    EXPECT_EQ(render(8192, &buffers.list, nullptr), noErr);
}

TEST_F(PeakLimiterAudioUnitTest, RefusesListsItCannotRenderInto) {
    unit.allocateRenderResources();
    HostBuffers ok(512);
    // There is a single output bus, so bus 1 does not exist.
    EXPECT_EQ(render(512, &ok.list, nullptr, 1), kAudioUnitErr_InvalidElement);
    EXPECT_EQ(render(512, nullptr, nullptr), kAudio_ParamError);

    HostBuffers mono(512);
    // One buffer is too few for the two channels of the format.
    mono.list.mNumberBuffers = 1;
    EXPECT_EQ(render(512, &mono.list, nullptr), kAudio_ParamError);

    // 256 frames hold 1024 bytes per channel, where a cycle of 512 needs 2048.
    HostBuffers small(256);
    EXPECT_EQ(render(512, &small.list, nullptr), kAudio_ParamError) << "buffers too small for the cycle";
}

TEST_F(PeakLimiterAudioUnitTest, PullsIntoItsOwnMemoryWhenTheHostGivesNone) {
    unit.allocateRenderResources();
    HostBuffers buffers(512, false);
    SinePull pull;
    const auto pullBlock = pull.block();
    ASSERT_EQ(render(512, &buffers.list, &pullBlock), noErr);
    EXPECT_EQ(pull.calls, 1);
    // The unit has written its own pointers and sizes into the host's list; the samples are read
    // through them, not from the vectors.
    ASSERT_NE(buffers.list.mBuffers[0].mData, nullptr);
    EXPECT_EQ(buffers.list.mBuffers[0].mDataByteSize, 512u * sizeof(float));
    for (std::uint32_t c = 0; c < 2; ++c) {
        const float* samples = floatData(buffers.list, c);
        for (int i = 0; i < 512; ++i) {
            ASSERT_LE(std::fabs(samples[i]), 1.0f);
        }
    }
}

TEST_F(PeakLimiterAudioUnitTest, AFailingPullIsReturnedUnchanged) {
    unit.allocateRenderResources();
    HostBuffers buffers(64);
    // Only fails and writes nothing; its status has to reach the host as it is, not replaced by
    // one of the unit's own errors.
    const AURenderPullInputBlock failing = [](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount,
                                              std::int64_t, AudioBufferList*) { return AUAudioUnitStatus{-1234}; };
    EXPECT_EQ(render(64, &buffers.list, &failing), -1234);
}

// With a null pull block the list is input and output at once. The first frame lies below the
// ceiling and comes out exactly, so the louder frames after it do not reach back to it.
TEST_F(PeakLimiterAudioUnitTest, WithoutAPullItLimitsTheBuffersItIsGiven) {
    unit.allocateRenderResources();
    HostBuffers buffers(4);
    buffers.left = {0.5f, 2.0f, -3.0f, 0.1f};
    buffers.right = {0.5f, 0.0f, 0.0f, -8.0f};
    ASSERT_EQ(render(4, &buffers.list, nullptr), noErr);
    EXPECT_EQ(buffers.left[0], 0.5f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_LE(std::fabs(buffers.left[i]), 1.0f);
        EXPECT_LE(std::fabs(buffers.right[i]), 1.0f);
    }
}

// The cases run in order on one unit, so each starts from the values left by those before: the NaN
// is refused and reads back the -0.01 set just above it. Values out of range are not errors but
// are clamped, as 0.1 to 0.03 for parameter 0. For a wrong parameter, scope or element only the
// status is checked, and readBack is unused.
TEST_F(PeakLimiterAudioUnitTest, ParametersAreSetByIdentifierAndKeptInRange) {
    struct Case {
        AudioUnitParameterID id;
        AudioUnitScope scope;
        AudioUnitElement element;
        float value;
        OSStatus status;
        float readBack;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {0, kAudioUnitScope_Global, 0, 0.1f, noErr, 0.03f},
        {0, kAudioUnitScope_Global, 0, 0.0005f, noErr, 0.001f},
        {0, kAudioUnitScope_Global, 0, 0.02f, noErr, 0.02f},
        {1, kAudioUnitScope_Global, 0, 0.1f, noErr, 0.06f},
        {2, kAudioUnitScope_Global, 0, -50.0f, noErr, -40.0f},
        {2, kAudioUnitScope_Global, 0, 45.0f, noErr, 40.0f},
        {2, kAudioUnitScope_Global, 0, -0.01f, noErr, -0.01f},
        {2, kAudioUnitScope_Global, 0, nan, kAudioUnitErr_InvalidParameterValue, -0.01f},
        {3, kAudioUnitScope_Global, 0, 1.0f, kAudioUnitErr_InvalidParameter, 0.0f},
        {0, kAudioUnitScope_Input, 0, 0.02f, kAudioUnitErr_InvalidScope, 0.0f},
        {0, kAudioUnitScope_Global, 1, 0.02f, kAudioUnitErr_InvalidElement, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        SCOPED_TRACE(c.value);
        EXPECT_EQ(AudioUnitSetParameter(unit.audioUnit(), c.id, c.scope, c.element, c.value, 0), c.status);
        if (c.status == noErr || c.status == kAudioUnitErr_InvalidParameterValue) {
            float value = 0.0f;
            EXPECT_EQ(AudioUnitGetParameter(unit.audioUnit(), c.id, kAudioUnitScope_Global, 0, &value), noErr);
            EXPECT_EQ(value, c.readBack);
        }
    }
    EXPECT_EQ(AudioUnitSetParameter(nullptr, 0, kAudioUnitScope_Global, 0, 0.01f, 0), kAudio_ParamError);
}

// -20 dB is a factor of 10^(-20/20) = 0.1, so 0.5 becomes 0.05. The parameter is set after
// allocation, which shows that no new allocation is needed for it to take effect.
TEST_F(PeakLimiterAudioUnitTest, APreGainChangeReachesTheNextCycle) {
    unit.allocateRenderResources();
    HostBuffers buffers(2);
    buffers.left = {0.5f, 0.5f};
    buffers.right = {0.5f, 0.5f};
    ASSERT_EQ(AudioUnitSetParameter(unit.audioUnit(), PeakLimiterAudioUnit::kLimiterParam_PreGain,
                                    kAudioUnitScope_Global, 0, -20.0f, 0),
              noErr);
    ASSERT_EQ(render(2, &buffers.list, nullptr), noErr);
    EXPECT_NEAR(buffers.left[0], 0.05f, 1e-6);
}

// The input at 44.1 kHz against the output at 48 kHz is noticed only on allocation, which must
// then leave the unit unallocated. Three channels are refused earlier, by setFormat() itself, as
// the bus takes two at most.
TEST_F(PeakLimiterAudioUnitTest, AllocationNeedsMatchingFormats) {
    (*unit.inputBusses())[0]->setFormat(*AVAudioFormat::standardFormat(44100.0, 2));
    expectOSStatus(kAudioUnitErr_FormatNotSupported, [&] { unit.allocateRenderResources(); });
    EXPECT_FALSE(unit.renderResourcesAllocated());
    expectOSStatus(kAudioUnitErr_FormatNotSupported,
                   [&] { (*unit.outputBusses())[0]->setFormat(*AVAudioFormat::standardFormat(48000.0, 3)); });
}

TEST_F(PeakLimiterAudioUnitTest, RenderingAllocatesNothing) {
    unit.allocateRenderResources();
    SinePull pull;
    const auto pullBlock = pull.block();
    HostBuffers own(512);
    HostBuffers none(512, false);
    // Created after the buffers, the pull block and the render resources, whose own allocations
    // must not be counted.
    const zov::test::AllocationCounter counter;
    for (int cycle = 0; cycle < 100; ++cycle) {
        // Rendering fills the unit's pointers into the list, so a list used again would no longer
        // be one without memory.
        AudioBufferList withoutMemory = none.list;  // a host hands out fresh lists each cycle
        ASSERT_EQ(render(512, &own.list, &pullBlock), noErr);
        ASSERT_EQ(render(512, &withoutMemory, &pullBlock), noErr);
    }
    EXPECT_EQ(counter.count(), 0u);
}

}  // namespace
