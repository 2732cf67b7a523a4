/*
 * Drives the parameter tree and the kernel adapter together and checks that they agree on
 * addresses, defaults, current values and text. The fixture builds the adapter, then the
 * parameters over it, and keeps a reference to their tree; building them already sends the
 * defaults, so that traffic is in the captured lines when a test body starts. Most tests write on
 * one side and read on the other, which shows that the kernel holds the values. The last test
 * repeats such writes while a second thread renders, then compares the chorus settings with the
 * kernel's values after one further render.
 */
#include "unit/riv_eriruz_erazudare_parameters.h"

#include "platform/dispatch/run_loop.h"
#include "platform/line_sink.h"
#include "stereo_buffers.h"
#include "unit/riv_eriruz_erazudare_dsp_kernel_adapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace platform::audiounit;
using zov::Riv_Eriruz_Erazudare_Parameters;
using zov::Riv_Eriruz_ErazudareDSPKernelAdapter;

// What one parameter must report. There is no minimum here because the table test expects 0 for
// every row.
struct Row {
    AUParameterAddress address;
    const char* identifier;
    const char* name;
    float max;
    AudioUnitParameterUnit unit;
    float defaultValue;
};

// The whole table, in creation order.
const Row kTable[] = {
    {0, "kDisplayContrast", "Display Contrast", 1, kAudioUnitParameterUnit_Generic, 0.15f},
    {1, "kBypass", "Effect Bypass", 1, kAudioUnitParameterUnit_Boolean, 0},
    {2, "kFinalLimiter", "Output Limiter", 1, kAudioUnitParameterUnit_Boolean, 0},
    {3, "kChorusDelay", "Delay", 1, kAudioUnitParameterUnit_Generic, 0.5f},
    {4, "kChorusDepth", "Depth", 1, kAudioUnitParameterUnit_Generic, 0.6f},
    {5, "kChorusRate", "Rate", 1, kAudioUnitParameterUnit_Generic, 0.1f},
    {6, "kChorusStereo", "Stereo Phase", 1, kAudioUnitParameterUnit_Generic, 0.5f},
    {7, "kChorusVoices", "Stages", 1, kAudioUnitParameterUnit_Generic, 0.5f},
    {8, "kChorusPhase", "Phase Offset", 1, kAudioUnitParameterUnit_Generic, 0.2f},
    {9, "kChorusFrequency", "Frequency 1", 1, kAudioUnitParameterUnit_Generic, 0.1f},
    {10, "kChorusFrequency2", "Frequency 2", 1, kAudioUnitParameterUnit_Generic, 0.3f},
    {11, "kChorusQ", "Peak", 1, kAudioUnitParameterUnit_Generic, 0},
    {12, "kChorusOverlap", "Overlap", 1, kAudioUnitParameterUnit_Generic, 0.75f},
    {13, "kChorusRetrigger", "LFO On/Off", 1, kAudioUnitParameterUnit_Boolean, 1},
    {14, "kChorusDry", "Dry", 1, kAudioUnitParameterUnit_Generic, 0.5f},
    {15, "kChorusWet", "Wet", 1, kAudioUnitParameterUnit_Generic, 0.5f},
    {16, "kActive", "Active", 1, kAudioUnitParameterUnit_Boolean, 1},
    {17, "kGainIn", "Input Gain", 1, kAudioUnitParameterUnit_Generic, 0.5f},
    {18, "kGainOut", "Output Gain", 1, kAudioUnitParameterUnit_Generic, 0.5f},
    {10003, "kChorusDelayController", "Delay MIDI CCO", 255, kAudioUnitParameterUnit_MIDIController, 16},
    {10004, "kChorusDepthController", "Depth MIDI CCO", 255, kAudioUnitParameterUnit_MIDIController, 17},
    {10005, "kChorusRateController", "Rate MIDI CCO", 255, kAudioUnitParameterUnit_MIDIController, 18},
    {10006, "kChorusStereoController", "Stereo Phase MIDI CCO", 255, kAudioUnitParameterUnit_MIDIController, 19},
    {10007, "kChorusVoicesController", "Stages MIDI CCO", 255, kAudioUnitParameterUnit_MIDIController, 20},
    {10008, "kChorusPhaseController", "Phase MIDI CCO", 255, kAudioUnitParameterUnit_MIDIController, 21},
    {10009, "kChorusFrequencyController", "Frequency 1 MIDI CCO", 255, kAudioUnitParameterUnit_MIDIController, 22},
    {10010, "kChorusFrequency2Controller", "Frequency 2 MIDI CCO", 255, kAudioUnitParameterUnit_MIDIController, 23},
    {10011, "kChorusQController", "Peak MIDI CCO", 255, kAudioUnitParameterUnit_MIDIController, 24},
    {10012, "kChorusOverlapController", "Overlap MIDI CCO", 255, kAudioUnitParameterUnit_MIDIController, 25},
    {10013, "kChorusRetriggerController", "LFO On/Off MIDI CCO", 255, kAudioUnitParameterUnit_MIDIController, 26},
    {10014, "kChorusDryController", "Dry MIDI CCO", 255, kAudioUnitParameterUnit_MIDIController, 27},
    {10015, "kChorusWetController", "Wet MIDI CCO", 255, kAudioUnitParameterUnit_MIDIController, 28},
    {10016, "kActiveController", "Active MIDI CCO", 255, kAudioUnitParameterUnit_MIDIController, 29},
    {10017, "kGainInController", "Gain In MIDI CCO", 255, kAudioUnitParameterUnit_MIDIController, 30},
    {10018, "kGainOutController", "Gain Out MIDI CCO", 255, kAudioUnitParameterUnit_MIDIController, 31},
};

// Members are initialised in the order they are declared: the adapter needs the capture in place,
// the parameters need the adapter, and the tree reference needs the parameters. Reordering them
// breaks the fixture.
class ParametersTest : public testing::Test {
protected:
    // A constructor body runs after the members are built and a destructor body before they are
    // destroyed, so both resets of the shared main run loop happen while the adapter and the tree
    // exist.
    ParametersTest() { platform::dispatch::RunLoop::main().reset(); }
    ~ParametersTest() override { platform::dispatch::RunLoop::main().reset(); }

    platform::LineCapture capture;  // before the kernel prints
    std::shared_ptr<Riv_Eriruz_ErazudareDSPKernelAdapter> adapter =
        std::make_shared<Riv_Eriruz_ErazudareDSPKernelAdapter>();
    Riv_Eriruz_Erazudare_Parameters parameters{adapter};
    const std::shared_ptr<AUParameterTree>& tree = parameters.parameterTree();
};

// Walks the flattened parameter list beside the table by index, so creation order is part of what
// is checked, then checks how the same list divides into groups.
TEST_F(ParametersTest, HoldsTheTableInThreeGroups) {
    const auto all = tree->allParameters();
    // A size mismatch has to stop the test here, since the loop uses the list's length to index
    // the table.
    ASSERT_EQ(all.size(), std::size(kTable));
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Row& row = kTable[i];
        const AUParameter& p = *all[i];
        SCOPED_TRACE(row.identifier);
        EXPECT_EQ(p.address(), row.address);
        EXPECT_EQ(p.identifier(), row.identifier);
        EXPECT_EQ(p.displayName(), row.name);
        EXPECT_EQ(p.minValue(), 0.0f);
        EXPECT_EQ(p.maxValue(), row.max);
        EXPECT_EQ(p.unit(), row.unit);
        // The number is 2^31 + 2^30, so one further flag bit, or one fewer, fails the comparison.
        EXPECT_EQ(p.flags(), 3221225472u) << "readable and writable only";
        EXPECT_FALSE(p.unitName());
        EXPECT_FALSE(p.valueStrings());
        EXPECT_FALSE(p.dependentParameters());
        EXPECT_EQ(p.value(), row.defaultValue) << "read through the kernel";
        EXPECT_EQ(adapter->getParameterEx(static_cast<std::int32_t>(row.address)), row.defaultValue);
        // Lookup by address must give the same parameter object as the list, not an equal one.
        EXPECT_EQ(tree->parameterWithAddress(row.address), all[i]);
    }

    // A slice of the flattened list: where the group begins and how many parameters it has.
    struct Group {
        const char* identifier;
        const char* name;
        std::size_t first;
        std::size_t count;
    };
    // The slices follow on without gaps: 0 + 3 = 3, 3 + 16 = 19 and 19 + 16 = 35, the table's
    // length. A row added to the table moves the start of every later group.
    const Group groups[] = {{"kGlobal", "Zov Chorus Global", 0, 3},
                            {"kParameters", "Zov Chorus Parameters", 3, 16},
                            {"kControllers", "Zov Chorus Controllers", 19, 16}};
    ASSERT_EQ(tree->children().size(), 3u);
    ASSERT_EQ(parameters.groups().size(), 3u);
    for (std::size_t g = 0; g < 3; ++g) {
        SCOPED_TRACE(groups[g].identifier);
        const auto group = tree->children()[g]->asGroup();
        ASSERT_TRUE(group);
        EXPECT_EQ(group, parameters.groups()[g]);
        EXPECT_EQ(group->identifier(), groups[g].identifier);
        EXPECT_EQ(group->displayName(), groups[g].name);
        ASSERT_EQ(group->children().size(), groups[g].count);
        for (std::size_t i = 0; i < groups[g].count; ++i) {
            EXPECT_EQ(group->children()[i], all[groups[g].first + i]);
        }
    }
    // Controller addresses are the setting's address plus 10000, and settings 0, 1 and 2 have no
    // controller, which leaves 10000 to 10002 empty. The other addresses lie just outside the two
    // ranges, 0 to 18 and 10003 to 10018.
    for (const AUParameterAddress missing : {10000u, 10001u, 10002u, 19u, 9999u, 10019u}) {
        EXPECT_FALSE(tree->parameterWithAddress(missing)) << missing;
    }
}

TEST_F(ParametersTest, SendsEachDefaultToTheKernelOnce) {
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 35u);
    EXPECT_EQ(lines.front(), "unit received parameter : address:0, value:0.150000");
    EXPECT_EQ(lines[13], "unit received parameter : address:13, value:1.000000");
    EXPECT_EQ(lines.back(), "unit received parameter : address:10018, value:31.000000");
    EXPECT_EQ(adapter->getParameterEx(16), 1.0f);
    EXPECT_EQ(adapter->getParameterEx(10003), 16.0f);
    // NaN compares unequal even to itself, so an equality check could not express this.
    EXPECT_TRUE(std::isnan(adapter->getParameterEx(10000))) << "no parameter, no default";
}

TEST_F(ParametersTest, ValuesSetOnTheTreeLiveInTheKernel) {
    // Drops the 35 default lines, so the final comparison sees only what this test causes.
    capture.clear();
    std::vector<std::pair<AUParameterAddress, AUValue>> heard;
    tree->tokenByAddingParameterObserver([&heard](AUParameterAddress address, AUValue value) {
        heard.emplace_back(address, value);
    });
    tree->parameterWithAddress(4)->setValue(0.3f);
    EXPECT_EQ(adapter->getParameterEx(4), 0.3f);
    EXPECT_EQ(tree->parameterWithAddress(4)->value(), 0.3f);

    tree->parameterWithAddress(10005)->setValue(40.0f);
    EXPECT_EQ(adapter->getParameterEx(10005), 40.0f);
    EXPECT_EQ(adapter->getParameterEx(5), 0.1f) << "an assignment is not a chorus setting";

    // Goes round the tree on purpose: the kernel prints a third line, but the observer hears
    // nothing, so the two expected lists below differ in length.
    adapter->setParameterEx(17, 0.9f);
    EXPECT_EQ(tree->parameterWithAddress(17)->value(), 0.9f) << "reads come from the kernel";
    EXPECT_EQ(heard, (std::vector<std::pair<AUParameterAddress, AUValue>>{{4, 0.3f}, {10005, 40.0f}}));
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"unit received parameter : address:4, value:0.300000",
                                                         "unit received parameter : address:10005, value:40.000000",
                                                         "unit received parameter : address:17, value:0.900000"}));
}

TEST_F(ParametersTest, ShowsValuesAsText) {
    const float half = 0.5f, cc = 64.0f;
    EXPECT_EQ(tree->parameterWithAddress(3)->stringFromValue(), "0.500");
    EXPECT_EQ(tree->parameterWithAddress(0)->stringFromValue(&half), "0.500");
    EXPECT_EQ(tree->parameterWithAddress(10003)->stringFromValue(), "16");
    EXPECT_EQ(tree->parameterWithAddress(10003)->stringFromValue(&cc), "64");
}

TEST_F(ParametersTest, TheTreeKeepsTheKernelAlive) {
    const std::weak_ptr<Riv_Eriruz_ErazudareDSPKernelAdapter> weak = adapter;
    // Gives up the fixture's own reference. The weak pointer stays valid only if what was built
    // from the adapter shares ownership, and the assertion stops the test before a write could
    // reach a destroyed kernel.
    adapter.reset();
    ASSERT_FALSE(weak.expired());
    tree->parameterWithAddress(18)->setValue(0.75f);
    EXPECT_EQ(tree->parameterWithAddress(18)->value(), 0.75f);
}

// Host threads set values through the tree while the render thread renders:
// the chorus takes each setting whole at the start of a cycle and ends in
// step with the values the kernel holds. (The tsan preset checks the races.)
TEST_F(ParametersTest, SettingsFromAnotherThreadReachTheChorusWholeWhileItRenders) {
    adapter->allocateRenderResources();
    // The block captures this object's address, so the source must outlive every render that pulls
    // through it, including the one after the join.
    zov::test::PullSource source{zov::test::noise()};
    const AURenderPullInputBlock pull = source.block();
    std::atomic<bool> done{false};
    std::thread render([&] {
        double time = 0.0;
        while (!done.load()) {
            // A fresh list for each cycle, with null data pointers, so the renderer supplies the
            // memory every time.
            AudioBufferList host = zov::test::emptyStereoList();
            const AudioTimeStamp ts = zov::test::at(time);
            // A failed assertion returns from this lambda only: the render thread ends early, and
            // the join below still completes.
            ASSERT_EQ(adapter->render(nullptr, &ts, 256, 0, &host, nullptr, &pull, nullptr), noErr);
            time += 256.0;
        }
    });
    for (int i = 0; i < 400; ++i) {
        // Runs through 0.00 to 1.00 in steps of 0.01, while the address cycles through 3 to 18, so
        // each setting is written 25 times. The last writes include 0.84 to address 6 (i = 387),
        // 0.90 to address 12 (i = 393) and 0.96 to address 18 (i = 399).
        const float v = static_cast<float>(i % 101) / 100.0f;
        tree->parameterWithAddress(3 + static_cast<AUParameterAddress>(i % 16))->setValue(v);
        // Reads back during rendering too; a NaN would fail this comparison.
        EXPECT_GE(tree->parameterWithAddress(7)->value(), 0.0f);
    }
    // Must come before the join, since the render loop ends only when it sees this flag.
    done = true;
    render.join();

    AudioBufferList host = zov::test::emptyStereoList();
    const AudioTimeStamp ts = zov::test::at(0.0);
    // The last writes may have landed after the final cycle of the thread began. One more cycle
    // makes the chorus take them up before the comparison.
    ASSERT_EQ(adapter->render(nullptr, &ts, 16, 0, &host, nullptr, &pull, nullptr), noErr);
    const auto& chorus = adapter->kernel().getChorus();
    EXPECT_EQ(*chorus.params[effects::multichorus_audio_module::par_level_out], adapter->getParameterEx(18));
    EXPECT_EQ(*chorus.params[effects::multichorus_audio_module::par_overlap], adapter->getParameterEx(12));
    // The kernel keeps the phase as 0 to 1 and the chorus in degrees: 0.84 becomes about 302.4.
    EXPECT_EQ(*chorus.params[effects::multichorus_audio_module::par_stereo], 360.0f * adapter->getParameterEx(6));
}

}  // namespace
