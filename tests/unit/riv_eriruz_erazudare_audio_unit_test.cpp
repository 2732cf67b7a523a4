/*
 * Drives one audio unit, a chorus kernel combined with a wrapped limiter, through the calls a host
 * makes: build, set bus formats, allocate, render, bypass, reset, deallocate. Host formats are set
 * straight on the limiter's buses, and allocation reads them there and carries the rate to the
 * kernel. Much of the behaviour is checked through printed log lines. Taking those lines also
 * empties the record, so tests discard earlier output just before the step they measure.
 * Allocation comes before a successful render, and a render block fetched once stays usable across
 * later deallocations and allocations.
 */
#include "unit/riv_eriruz_erazudare_audio_unit.h"

#include "audio_unit_fixture.h"
#include "limiter_component_swap.h"
#include "midi/events/au_midi_event_ex.h"
#include "platform/audiounit/av_audio_pcm_buffer.h"
#include "platform/audiounit/os_status_error.h"
#include "platform/audiounit/render_event_list.h"
#include "stereo_buffers.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/expect_os_status.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace platform::audiounit;
using zov::test::at;
using zov::test::StereoBuffers;
using Lines = std::vector<std::string>;

using zov::test::N;

// The helpers reach past the unit to its limiter, so that setting up or inspecting bus formats
// does not add the lines the unit prints when its own bus properties are read. Tests that compare
// the whole log depend on that.
class AudioUnitTest : public zov::test::AudioUnitFixture {
protected:
    // Goes through unit(), which makes a unit when there is none. A test may therefore reset unit_
    // and set bus formats right away: the formats land on the new unit's limiter.
    std::shared_ptr<AUAudioUnit> limiter() { return unit().effect().auAudioUnit(); }

    void setHostFormat(double rate) { setHostFormats(rate, rate); }
    // Both buses are set to stereo. Passing different rates produces a pair that allocation
    // refuses, while setHostFormat gives the matching pair it accepts.
    void setHostFormats(double inputRate, double outputRate) {
        (*limiter()->inputBusses())[0]->setFormat(*AVAudioFormat::standardFormat(inputRate, 2));
        (*limiter()->outputBusses())[0]->setFormat(*AVAudioFormat::standardFormat(outputRate, 2));
    }
    double inputRate() { return (*limiter()->inputBusses())[0]->format().sampleRate(); }
    double outputRate() { return (*limiter()->outputBusses())[0]->format().sampleRate(); }

    // Renders one cycle of `input` through the unit's render block in place.
    AUAudioUnitStatus renderInPlace(const AUInternalRenderBlock& block, AUAudioFrameCount frames,
                                    zov::test::PullSource& source, AudioBufferList& output,
                                    std::int64_t bus = 0) {
        // The pull block, time stamp and flags are locals passed by pointer, which is enough
        // because the call returns before they go out of scope. Every call renders at sample time
        // 0 and without events, so a test that needs advancing time or parameter events has to
        // call the block itself.
        const AURenderPullInputBlock pull = source.block();
        const AudioTimeStamp ts = at(0.0);
        AudioUnitRenderActionFlags flags = 0;
        return block(&flags, &ts, frames, bus, &output, nullptr, &pull);
    }
};

TEST_F(AudioUnitTest, ConstructionSaysWhoItIsAndPreparesItsParts) {
    unit();
    const Lines lines = printed_.take();
    EXPECT_EQ(lines.front(), "KVRM : pvrq") << "printed directly, before the queued lines run";
    const auto init = std::find(lines.begin(), lines.end(), N + "::init()");
    const auto prepare = std::find(lines.begin(), lines.end(), N + ": We will prepare required resources now...");
    // Both searches must have succeeded before the order is compared. A missing prepare line would
    // leave its iterator at end(), which is greater than init, and the order check would pass
    // without proving anything.
    ASSERT_NE(init, lines.end());
    ASSERT_NE(prepare, lines.end());
    EXPECT_LT(init, prepare);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("unit received parameter : "); }),
              35);
    EXPECT_TRUE(contains(lines, "System Peak Limiter AudioUnit created and initialized."));
    EXPECT_TRUE(contains(lines, "DETACHING EFFECT .."));

    EXPECT_TRUE(std::filesystem::exists(documents_ / "Presets/Factory/Warm Chorus.aupreset"));
    // The kernel starts at 48000 whatever the buses say: the limiter's buses start at 44100, as
    // the log in EveryAllocationRepeatsEveryStep shows. The two agree only after an allocation.
    EXPECT_EQ(unit().kernelAdapter()->getSamplerate(), 48000.0f);
    EXPECT_EQ(unit().kernelAdapter()->getParameterEx(3), 0.5f);
    EXPECT_EQ(unit().getParameter(10018), 31.0f);
    EXPECT_TRUE(unit().monitor()->autoClear());
    // The parameters hold the unit weakly, hence the lock(). An owning pointer here would form a
    // cycle with the unit and keep both alive.
    EXPECT_EQ(unit().parameters()->unit.lock().get(), &unit());
    EXPECT_EQ(unit().componentDescription(), zov::test::kUnitDescription);
    EXPECT_FALSE(unit().renderResourcesAllocated());
}

// The unit is created with options 7 and must still report 0, so a caller cannot read back what it
// passed in.
TEST_F(AudioUnitTest, InstantiationOptionsAreNotHandedOn) {
    unit_ = zov::Riv_Eriruz_Erazudare_AudioUnit::create(zov::test::kUnitDescription, 7);
    EXPECT_EQ(unit_->instantiationOptions(), 0u);
}

TEST_F(AudioUnitTest, FailsToConstructWhenTheBaseUnitOrTheLimiterCannotBeMade) {
    // Works on a copy, as the second half of the test needs the intact description to show that
    // the limiter alone can make construction fail.
    AudioComponentDescription noSubtype = zov::test::kUnitDescription;
    noSubtype.componentSubType = 0;
    zov::test::expectOSStatus(kAudioUnitErr_FailedInitialization,
                              [&] { zov::Riv_Eriruz_Erazudare_AudioUnit::create(noSubtype); });
    // Stays in force until the end of the test, so it has to come after the subtype check.
    // Declared earlier, it could cause the first failure as well, and a bad description would no
    // longer be tested by itself.
    const zov::test::LimiterComponentSwap noLimiter;
    zov::test::expectOSStatus(kAudioUnitErr_FailedInitialization,
                              [&] { zov::Riv_Eriruz_Erazudare_AudioUnit::create(zov::test::kUnitDescription); });
}

TEST_F(AudioUnitTest, PresentsTheLimitersBusesAndLogsEachRead) {
    unit();
    printed_.take();
    const auto inputs = unit().inputBusses();
    const auto outputs = unit().outputBusses();
    // A second read of the same property, with its result dropped: the expected log holds the
    // output line twice, which proves that a repeated read is logged again and not answered
    // silently.
    unit().outputBusses();
    EXPECT_EQ(inputs, limiter()->inputBusses());
    EXPECT_EQ(outputs, limiter()->outputBusses());
    EXPECT_EQ(inputs->count(), 1u);
    EXPECT_EQ(outputs->count(), 1u);
    EXPECT_EQ(printed_.take(), (Lines{N + "::inputBusses: 1", N + "::outputBusses: 1", N + "::outputBusses: 1"}));
}

// The whole log is compared, so the calls and the expected lines must stay in the same order, and
// a getter added here needs its line added below. The texts are not uniform: some have a colon
// after the name, others have parentheses and no colon.
TEST_F(AudioUnitTest, FixedPropertiesAnswerAndSaySo) {
    unit();
    printed_.take();
    EXPECT_TRUE(unit().isMusicDeviceOrEffect());
    EXPECT_EQ(unit().latency(), 0.0);
    EXPECT_EQ(unit().tailTime(), 4.0);
    EXPECT_TRUE(unit().canPerformInput());
    EXPECT_TRUE(unit().canPerformOutput());
    EXPECT_TRUE(unit().canProcessInPlace());
    EXPECT_EQ(unit().channelCapabilities(), (std::vector<std::int64_t>{2, 2}));
    EXPECT_EQ(printed_.take(), (Lines{
                                   N + "::isMusicDeviceOrEffect: true",
                                   N + "::latency: 0.0",
                                   N + "::tailTime: 4.0",
                                   N + "::canPerformInput: true",
                                   N + "::canPerformOutput: true",
                                   N + "::canProcessInPlace() true",
                                   N + "::channelCapabilities() [2, 2]",
                               }));
}

TEST_F(AudioUnitTest, SupportsViewsTallerThan270Points) {
    // The answer lists positions in this vector, not sizes. Heights 200 and 270 are turned down,
    // 271 and 600 accepted, giving {1, 2}; 270 itself is the edge that must fail. Width and the
    // flag do not decide, as the accepted entries differ in both.
    const std::vector<AUAudioUnitViewConfiguration> offered{{400, 200, false}, {400, 271, false},
                                                            {800, 600, true}, {400, 270, false}};
    EXPECT_EQ(unit().supportedViewConfigurations(offered), (std::vector<std::size_t>{1, 2}));
    EXPECT_TRUE(unit().supportedViewConfigurations({}).empty());
    EXPECT_EQ(count(printed_.take(), N + "::supportedViewConfigurations()"), 2u);
}

TEST_F(AudioUnitTest, AllocationRunsTheChorusAndTheLimiterAtTheHostsRate) {
    setHostFormat(96000.0);
    // Only this one of the four host blocks is set, so the log must show one "is defined" line and
    // three warnings. The block leaves its output pointers untouched, as nothing here renders.
    unit().setMusicalContextBlock([](double*, double*, std::int64_t*, double*, std::int64_t*, double*) {
        return true;
    });
    printed_.take();
    unit().allocateRenderResources();

    EXPECT_TRUE(unit().renderResourcesAllocated());
    EXPECT_EQ(unit().kernelAdapter()->getSamplerate(), 96000.0f);
    EXPECT_EQ(unit().kernelAdapter()->kernel().getChorus().sample_rate(), 96000u);
    EXPECT_EQ((*limiter()->inputBusses())[0]->format().sampleRate(), 96000.0);
    EXPECT_EQ((*limiter()->outputBusses())[0]->format().sampleRate(), 96000.0);
    EXPECT_TRUE((*limiter()->inputBusses())[0]->isEnabled());
    EXPECT_TRUE(limiter()->renderResourcesAllocated());
    EXPECT_TRUE((*limiter()->outputBusses())[0]->shouldAllocateBuffer());
    // Allocation writes these limiter settings. When the limiter fails to allocate, attack and
    // decay keep 0.012 and 0.024 instead, which ALimiterThatCannotAllocateFailsTheAllocation
    // checks.
    EXPECT_EQ(unit().effect().attackTime(), 0.03);
    EXPECT_EQ(unit().effect().decayTime(), 0.06);
    EXPECT_EQ(unit().effect().preGain(), -0.01);
    EXPECT_EQ(unit().kernelAdapter()->bufferedInputBus().maxFrames, 4096u);
    EXPECT_TRUE(unit().kernelAdapter()->musicalContextBlock());

    const Lines lines = printed_.take();
    const Lines expected{
        N + "::allocateRenderResources()",
        N + "::outputBusses: 1",
        N + ": The property 'musicalContextBlock' is defined.",
        N + ": WARNING: The property 'transportStateBlock' is NOT defined.",
        N + ": WARNING: The property 'scheduleMIDIEventBlock' is NOT defined.",
        N + "::midiOutputEventBlock (get) ",  // handed to the kernel adapter
        N + "::midiOutputEventBlock (get) ",  // read again for the line
        N + ": WARNING: The property 'midiOutputEventBlock' is NOT defined.",
        N + ": Native wrapped unit input samplerate (prior): 96000.0.",
        N + ": Native wrapped unit output samplerate (prior): 96000.0.",
        N + ": New wrapped unit input samplerate: 96000.0.",
        N + ": New wrapped unit output samplerate: 96000.0.",
    };
    // Other parts print during allocation too. Keeping only lines that begin with the unit's name
    // lets the exact order of its own steps be compared without fixing what the others print.
    Lines unitLines;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(unitLines),
                 [](const std::string& l) { return l.starts_with(N); });
    EXPECT_EQ(unitLines, expected);
}

// The chorus is stereo: a host that would get its input back as the
// effect's output is refused at allocation, with the status a bus gives a
// format it cannot carry (3 channels), and nothing is allocated.
TEST_F(AudioUnitTest, AllocationRefusesChannelCountsTheCapabilitiesDoNotList) {
    struct Case {
        std::uint32_t inputs;
        std::uint32_t outputs;
    };
    // Each pair has at least one mono bus, so none matches the single capability of 2 in, 2 out.
    // The buses themselves accept one channel, which is why the refusal has to come from
    // allocateRenderResources.
    for (const Case c : {Case{1, 1}, Case{1, 2}, Case{2, 1}}) {
        SCOPED_TRACE(testing::Message() << c.inputs << " in, " << c.outputs << " out");
        // A new unit for each case, so that the checks for no allocation and no input buffer
        // cannot be affected by the case before.
        unit_.reset();
        (*limiter()->inputBusses())[0]->setFormat(*AVAudioFormat::standardFormat(48000.0, c.inputs));
        (*limiter()->outputBusses())[0]->setFormat(*AVAudioFormat::standardFormat(48000.0, c.outputs));
        printed_.take();
        zov::test::expectOSStatus(kAudioUnitErr_FormatNotSupported, [&] { unit().allocateRenderResources(); });
        EXPECT_FALSE(unit().renderResourcesAllocated());
        EXPECT_FALSE(limiter()->renderResourcesAllocated());
        EXPECT_FALSE(unit().kernelAdapter()->bufferedInputBus().pcmBuffer) << "no input buffer";
        EXPECT_TRUE(contains(printed_.take(), N + "::allocateRenderResources() : ERROR: " + std::to_string(c.inputs) +
                                                  " input and " + std::to_string(c.outputs) +
                                                  " output channels cannot be processed."));
    }
    // Three channels fail earlier than mono does: setFormat on the bus already throws, with the
    // same status that allocation uses for the pairs above.
    zov::test::expectOSStatus(kAudioUnitErr_FormatNotSupported, [&] {
        (*limiter()->outputBusses())[0]->setFormat(*AVAudioFormat::standardFormat(48000.0, 3));
    });
    (*limiter()->inputBusses())[0]->setFormat(*AVAudioFormat::standardFormat(48000.0, 2));
    (*limiter()->outputBusses())[0]->setFormat(*AVAudioFormat::standardFormat(48000.0, 2));
    // This is still the unit that refused 2 in, 1 out. Its success shows that a refusal leaves
    // nothing behind that blocks a later allocation once the formats are right.
    unit().allocateRenderResources();
    EXPECT_TRUE(unit().renderResourcesAllocated());
}

// Each cycle pulls as many input frames as it renders: with the input bus
// at another rate than the output bus the input would play too fast or too
// slow. Such buses are refused at allocation, as the limiter refuses them,
// and stay as the host set them, also when the host changes them between
// allocations; once they agree, the unit allocates at their rate.
TEST_F(AudioUnitTest, AllocationRefusesBusesAtTwoSampleRatesAndLeavesThemAsSet) {
    struct Case {
        double input;
        double output;
        const char* said;
    };
    for (const Case c : {Case{44100.0, 48000.0, "Input at 44100.0 Hz and output at 48000.0 Hz"},
                         Case{96000.0, 48000.0, "Input at 96000.0 Hz and output at 48000.0 Hz"},
                         Case{48000.0, 44100.0, "Input at 48000.0 Hz and output at 44100.0 Hz"}}) {
        SCOPED_TRACE(testing::Message() << c.input << " Hz in, " << c.output << " Hz out");
        unit_.reset();
        setHostFormats(c.input, c.output);
        printed_.take();
        zov::test::expectOSStatus(kAudioUnitErr_FormatNotSupported, [&] { unit().allocateRenderResources(); });
        EXPECT_FALSE(unit().renderResourcesAllocated());
        EXPECT_FALSE(limiter()->renderResourcesAllocated());
        EXPECT_FALSE(unit().kernelAdapter()->bufferedInputBus().pcmBuffer) << "no input buffer";
        // The cases together rule out a rate copied too early: 44100 or 96000 would show if the
        // input's rate had been taken, and 44100 in the last case if the output's had been.
        EXPECT_EQ(unit().kernelAdapter()->getSamplerate(), 48000.0f) << "the kernel's rate is left alone";
        EXPECT_EQ(inputRate(), c.input);
        EXPECT_EQ(outputRate(), c.output);
        EXPECT_EQ((*limiter()->inputBusses())[0]->format().channelCount(), 2u);
        EXPECT_TRUE(contains(printed_.take(),
                             N + "::allocateRenderResources() : ERROR: " + c.said + " cannot be processed."));
    }

    // A host that allocates, renders, deallocates and changes one bus.
    setHostFormat(48000.0);
    unit().allocateRenderResources();
    // Fetched once and used to the end of the test. The same block must render while resources are
    // allocated, answer kAudioUnitErr_Uninitialized after the refused allocation, and render again
    // at the new rate, so it has to follow the unit's current state.
    const AUInternalRenderBlock block = unit().internalRenderBlock();
    zov::test::PullSource source{zov::test::noise()};
    StereoBuffers out(64);
    ASSERT_EQ(renderInPlace(block, 64, source, *out.list()), noErr);
    unit().deallocateRenderResources();
    (*limiter()->inputBusses())[0]->setFormat(*AVAudioFormat::standardFormat(96000.0, 2));
    zov::test::expectOSStatus(kAudioUnitErr_FormatNotSupported, [&] { unit().allocateRenderResources(); });
    EXPECT_EQ(inputRate(), 96000.0);
    EXPECT_EQ(outputRate(), 48000.0);
    EXPECT_EQ(renderInPlace(block, 64, source, *out.list()), kAudioUnitErr_Uninitialized);
    // Still one call, from the first render: the refused render returned before it asked the host
    // for input.
    EXPECT_EQ(source.calls, 1);

    (*limiter()->outputBusses())[0]->setFormat(*AVAudioFormat::standardFormat(96000.0, 2));
    unit().allocateRenderResources();
    EXPECT_EQ(unit().kernelAdapter()->kernel().getChorus().sample_rate(), 96000u);
    EXPECT_EQ(renderInPlace(block, 64, source, *out.list()), noErr);
}

TEST_F(AudioUnitTest, EveryAllocationRepeatsEveryStep) {
    unit().allocateRenderResources();
    unit().deallocateRenderResources();
    EXPECT_FALSE(unit().renderResourcesAllocated());
    EXPECT_FALSE(limiter()->renderResourcesAllocated());
    unit().allocateRenderResources();
    const Lines lines = printed_.take();
    EXPECT_EQ(count(lines, N + "::deallocateRenderResources()"), 1u);
    EXPECT_EQ(count(lines, N + ": WARNING: The property 'transportStateBlock' is NOT defined."), 2u);
    // No format is set in this test, so 44100 is the rate the limiter's buses start with. Two such
    // lines mean that the second allocation set the formats again and did not rely on the first.
    EXPECT_EQ(count(lines, N + ": New wrapped unit output samplerate: 44100.0."), 2u);
}

TEST_F(AudioUnitTest, ALimiterFormatRefusalIsLoggedAndAllocationGoesOn) {
    unit().allocateRenderResources();
    printed_.take();
    unit().allocateRenderResources();  // the limiter's formats are fixed while it is allocated
    const Lines lines = printed_.take();
    // A refusal by the limiter is only a warning, unlike unsuitable channel counts or rates, which
    // throw. The apostrophe in "couldn’t" is the curly one, and a plain one would not match.
    EXPECT_TRUE(contains(lines, N + ": WARNING: The format could not be set to the wrapped unit: "
                                    "The operation couldn’t be completed. (OSStatus error -10849.)."));
    EXPECT_TRUE(unit().renderResourcesAllocated());
}

TEST_F(AudioUnitTest, ALimiterThatCannotAllocateFailsTheAllocation) {
    // Set on the limiter directly, not through the unit, so the unit's own limit stays valid and
    // the failure comes from the limiter's allocation.
    limiter()->setMaximumFramesToRender(0);
    zov::test::expectOSStatus(kAudioUnitErr_FailedInitialization, [&] { unit().allocateRenderResources(); });
    EXPECT_EQ(unit().effect().attackTime(), 0.012) << "the limiter's timing is left as it was";
    EXPECT_EQ(unit().effect().decayTime(), 0.024);
    EXPECT_FALSE(unit().renderResourcesAllocated());
}

TEST_F(AudioUnitTest, FrameLimitAndBypassReachTheKernelAtOnce) {
    unit().setMaximumFramesToRender(1024);
    unit().setShouldBypassEffect(true);
    EXPECT_EQ(unit().maximumFramesToRender(), 1024u);
    EXPECT_EQ(unit().kernelAdapter()->maximumFramesToRender(), 1024u);
    EXPECT_TRUE(unit().kernelAdapter()->shouldBypassEffect());
    const Lines lines = printed_.take();
    EXPECT_TRUE(contains(lines, N + "::maximumFramesToRender (did set): 1024"));
    EXPECT_TRUE(contains(lines, N + "::shouldBypassEffect (did set)"));

    unit().allocateRenderResources();
    // The limit set before allocation fixes the size of the input buffer. Below, 2048 frames
    // exceed it and are refused, while exactly 1024 are still rendered.
    EXPECT_EQ(unit().kernelAdapter()->bufferedInputBus().maxFrames, 1024u);
    const AUInternalRenderBlock block = unit().internalRenderBlock();
    zov::test::PullSource source{zov::test::noise()};
    AudioBufferList host = zov::test::emptyStereoList();
    EXPECT_EQ(renderInPlace(block, 2048, source, host), kAudioUnitErr_TooManyFramesToProcess);
    EXPECT_EQ(renderInPlace(block, 1024, source, host), noErr);
}

// A frame limit no buffer can hold is refused at once; one whose buffers
// the memory cannot hold fails the allocation with a status. Neither lets
// an allocation failure through to the host, and the unit allocates and
// renders once the limit is sound.
TEST_F(AudioUnitTest, FrameLimitsBeyondWhatBuffersOrMemoryHoldAreRefusedWithAStatus) {
    EXPECT_EQ(AVAudioPCMBuffer::maximumFrameCapacity(*AVAudioFormat::standardFormat(48000.0, 2)), 536870911u);
    unit().setMaximumFramesToRender(1024);
    printed_.take();
    // The first value is one more than the largest capacity, 536870911, and the last is the
    // largest a 32-bit count can hold. After each refusal the unit and the kernel adapter must
    // both still have 1024, and the error must be the only line printed, with no "did set" line.
    for (const AUAudioFrameCount frames : {536870912u, 1000000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(frames);
        zov::test::expectOSStatus(kAudioUnitErr_InvalidPropertyValue,
                                  [&] { unit().setMaximumFramesToRender(frames); });
        EXPECT_EQ(unit().maximumFramesToRender(), 1024u);
        EXPECT_EQ(unit().kernelAdapter()->maximumFramesToRender(), 1024u);
        EXPECT_EQ(printed_.take(), Lines{N + "::maximumFramesToRender : ERROR: " + std::to_string(frames) +
                                         " frames are more than a buffer can hold (536870911)."});
    }

    // 1048576 frames of two 4-byte channels. That is far below the capacity limit, so the setter
    // accepts it and only the allocation can fail.
    unit().setMaximumFramesToRender(1 << 20);  // 8 MiB of input buffer
    {
        // The braces end the shortage right after this one attempt; otherwise the recovery with
        // 1024 frames below would run under it too.
        zov::test::FailingAllocations exhausted(1 << 20);
        zov::test::expectOSStatus(kAudioUnitErr_FailedInitialization, [&] { unit().allocateRenderResources(); });
    }
    EXPECT_FALSE(unit().renderResourcesAllocated());

    unit().setMaximumFramesToRender(1024);
    unit().allocateRenderResources();
    const AUInternalRenderBlock block = unit().internalRenderBlock();
    zov::test::PullSource source{zov::test::noise()};
    AudioBufferList host = zov::test::emptyStereoList();
    EXPECT_EQ(renderInPlace(block, 1024, source, host), noErr);
}

TEST_F(AudioUnitTest, BypassPassesTheInputUnchangedUntilLifted) {
    unit().allocateRenderResources();
    const AUInternalRenderBlock block = unit().internalRenderBlock();
    zov::test::PullSource source{zov::test::noise()};
    std::vector<float> dry(512);
    for (int i = 0; i < 512; ++i) {
        dry[i] = source.signal(0, i);
    }
    for (const bool bypass : {true, false}) {
        SCOPED_TRACE(bypass);
        unit().setShouldBypassEffect(bypass);
        AudioBufferList host = zov::test::emptyStereoList();
        ASSERT_EQ(renderInPlace(block, 512, source, host), noErr);
        // One comparison covers both passes: with bypass on, the samples must equal the input
        // exactly, and with it off they must differ. The switch is made while resources are
        // allocated and through the same block, so it takes effect without a new allocation.
        EXPECT_EQ(zov::test::samples(host, 0, 512) == dry, bypass);
    }
}

TEST_F(AudioUnitTest, TheRenderBlockChecksTheOutputBus) {
    unit().allocateRenderResources();
    const AUInternalRenderBlock block = unit().internalRenderBlock();
    zov::test::PullSource source{zov::test::noise()};
    // Filled with 3.0 so that an untouched buffer can be told from one that was rendered or
    // cleared to silence.
    StereoBuffers out(64, 3.0f);
    EXPECT_EQ(renderInPlace(block, 64, source, *out.list(), 1), noErr);
    EXPECT_EQ(out.left, std::vector<float>(64, 3.0f)) << "another bus renders nothing";
    (*limiter()->outputBusses())[0]->setEnabled(false);
    EXPECT_EQ(renderInPlace(block, 64, source, *out.list()), kAudioUnitErr_NoConnection);
    EXPECT_EQ(source.calls, 0);
    unit().deallocateRenderResources();
    (*limiter()->outputBusses())[0]->setEnabled(true);
    // The bus was enabled again first, so a disabled bus cannot be the reason for the error and
    // the status must come from the missing resources.
    EXPECT_EQ(renderInPlace(block, 64, source, *out.list()), kAudioUnitErr_Uninitialized);
}

TEST_F(AudioUnitTest, ResetEmptiesTheMonitor) {
    unit().monitor()->addMonitoring(zov::AUMIDIEventEx(AURenderEventMIDI, {0x90, 60, 100}, 3, 0));
    // Makes sure the event was stored; without it, the size of 0 after the reset would prove
    // nothing.
    ASSERT_EQ(unit().monitor()->getSize(), 1);
    printed_.take();
    unit().reset();
    EXPECT_EQ(unit().monitor()->getSize(), 0);
    EXPECT_EQ(printed_.take(), (Lines{N + "::reset()"}));
}

TEST_F(AudioUnitTest, RenderingThroughTheUnitAllocatesNothing) {
    unit().allocateRenderResources();
    const AUInternalRenderBlock block = unit().internalRenderBlock();
    zov::test::PullSource source{zov::test::noise()};
    // Made once, outside the counted calls. The loop does not use renderInPlace, which builds a
    // pull block on every call, passes no events and stays at time 0.
    const AURenderPullInputBlock pull = source.block();
    platform::audiounit::RenderEventList events;
    events.reserve(8);
    AudioUnitRenderActionFlags flags = 0;
    for (int cycle = 0; cycle < 40; ++cycle) {
        events.clear();
        // Both events fall inside the cycle being rendered and are added in time order: cycle 3
        // covers frames 768 to 1023 and gets them at 785 and 868. The first value runs through 0
        // to 0.08 every five cycles, so the parameter keeps changing.
        events.addParameter(cycle * 256 + 17, 4, 0.02f * static_cast<float>(cycle % 5));
        events.addParameter(cycle * 256 + 100, 11, 0.1f);
        const AURenderEvent* head = events.head();
        AudioBufferList host = zov::test::emptyStereoList();
        const AudioTimeStamp ts = at(cycle * 256.0);
        // Changes a parameter from outside the event list, so rendering has to pick up both kinds
        // of change without allocating.
        unit().kernelAdapter()->setParameterEx(8, 0.01f * static_cast<float>(cycle));
        // Created last before the render, so that building the events, the buffer list and the
        // time stamp is not counted. Anything that may allocate must stay above this line.
        const zov::test::AllocationCounter counter;
        const AUAudioUnitStatus status = block(&flags, &ts, 256, 0, &host, head, &pull);
        EXPECT_EQ(counter.count(), 0u) << "cycle " << cycle;
        ASSERT_EQ(status, noErr);
    }
}

}  // namespace
