/*
 * Checks the text the limiter wrapper prints about its node, its audio unit and a single bus. The
 * diagnostics calls print nothing at once: their lines reach the capture only when the main run
 * loop runs, so each test makes its call first and then reads through printed(), which drains the
 * loop. The full dump is compared as one text with the address masked, while the smaller tests
 * count lines or look for single ones. A line added to or moved within a dump therefore changes
 * the expected text, the counts and the indexes used here.
 */
#include "unit/au_peak_limiter.h"

#include "platform/dispatch/run_loop.h"
#include "platform/line_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace platform::audiounit;
using platform::dispatch::RunLoop;

// What the limiter reports of itself during the start-up check, before the
// host has set a format or allocated anything. The component handle is an
// address and differs from run to run.
const char* const kNodeDump = R"(
AUPeakLimiter::nodeDiagnostics(): ---------------------------------------------

 - node name: PeakLimiter
 - node unit: <AUAudioUnit: PeakLimiter (aufx lmtr appl)>
 -- unit all parameter values: false
 -- unit name: PeakLimiter
 -- unit short name: none
 -- unit can process inplace: true
 -- unit channel capabilities: [1, 1, 2, 2]
 -- unit channel map: nil
 -- unit component: <address>
 -- unit component description: AudioComponentDescription(componentType: 1635083896, componentSubType: 1819112562, componentManufacturer: 1634758764, componentFlags: 0, componentFlagsMask: 0)
 -- unit component name: System: PeakLimiter
 -- unit component version: 65536
 -- unit context name: none
 -- unit current preset: nil
 -- unit .factory presets: nil
 -- unit input busses: <AUAudioUnitBusArray: 1 input bus>
 -- unit input bus count: 1
 -- unit input bus type: input
 --- bus 0 type: input
 --- bus 0 representation latency: 0.0
 --- bus 0 format: <AVAudioFormat: 2 ch, 44100 Hz, Float32, deinterleaved>
 --- bus 0 format channel count: 2
 --- bus 0 format common format: pcmFormatFloat32
 --- bus 0 format channel layout: nil
 --- bus 0 format interleaved: false
 --- bus 0 format standard: true
 --- bus 0 format samplerate: 44100.0
 --- bus 0 format settings: [AVFormatIDKey: 1819304813, AVLinearPCMBitDepthKey: 32, AVLinearPCMIsBigEndianKey: 0, AVLinearPCMIsFloatKey: 1, AVLinearPCMIsNonInterleaved: 1, AVNumberOfChannelsKey: 2, AVSampleRateKey: 44100]
 --- bus 0 index: 0
 --- bus 0 enabled: true
 --- bus 0 max. channel count: 2
 --- bus 0 name: none
 --- bus 0 should allocate buffer: true
 -- unit music device: false
 -- unit rendering offline: false
 -- unit latency: 0.0
 -- unit manufacturer name: System
 -- unit max. frames to render: 4096
 -- unit midi buffer size: 0
 -- unit midi output event block: nil
 -- unit midi output names:[]
 -- unit musical context block: nil
 -- unit output busses: <AUAudioUnitBusArray: 1 output bus>
 -- unit output bus count: 1
 -- unit output bus type: output
 --- bus 0 type: output
 --- bus 0 representation latency: 0.0
 --- bus 0 format: <AVAudioFormat: 2 ch, 44100 Hz, Float32, deinterleaved>
 --- bus 0 format channel count: 2
 --- bus 0 format common format: pcmFormatFloat32
 --- bus 0 format channel layout: nil
 --- bus 0 format interleaved: false
 --- bus 0 format standard: true
 --- bus 0 format samplerate: 44100.0
 --- bus 0 format settings: [AVFormatIDKey: 1819304813, AVLinearPCMBitDepthKey: 32, AVLinearPCMIsBigEndianKey: 0, AVLinearPCMIsFloatKey: 1, AVLinearPCMIsNonInterleaved: 1, AVNumberOfChannelsKey: 2, AVSampleRateKey: 44100]
 --- bus 0 index: 0
 --- bus 0 enabled: true
 --- bus 0 max. channel count: 2
 --- bus 0 name: none
 --- bus 0 should allocate buffer: true
 -- unit parameters for overview: []
 -- unit parameter tree: nil
 -- unit provides user interface: false
 -- unit render quality: 127
 -- unit resources allocated: false
 -- unit should bypass effect: false
 -- unit supported view configurations: []
 -- unit suppoerts MPE: false
 -- unit supports user presets: false
 -- unit tail time: 0.0
 -- unit transport state block: nil
 -- unit user presets: []
 -- unit midi cable count: 0
 - node last render time: <AVAudioTime: host time 0, sample time invalid>
 - node latency: 0.0
 - node number of inputs: 1
 - node input bus 0 format: <AVAudioFormat: 2 ch, 44100 Hz, Float32, deinterleaved>
 - node input bus 0 name: none
 - node number of outputs: 1
 - node output bus 0 format: <AVAudioFormat: 2 ch, 44100 Hz, Float32, deinterleaved>
 - node output bus 0 name: none
 - node output presentation latency: 0.0

AUPeakLimiter::nodeDiagnostics(): ---------------------------------------------
)";

class AUPeakLimiterDiagnosticsTest : public testing::Test {
protected:
    // The members already exist when this body runs, so the reset comes after the limiter is made
    // and the test starts with an empty queue.
    AUPeakLimiterDiagnosticsTest() { RunLoop::main().reset(); }
    // Runs before the members are destroyed, so lines still queued neither outlive the limiter nor
    // spill into the next test.
    ~AUPeakLimiterDiagnosticsTest() override { RunLoop::main().reset(); }

    // The lines printed once the main queue has run.
    std::vector<std::string> printed() {
        // The loop has to run before the capture is read; the other way round the result would
        // lack the queued lines.
        RunLoop::main().runUntilIdle();
        return capture.lines();
    }

    // Members are built in the order of declaration, so the wrapper's creation message is printed
    // while nothing captures it. Swapping the two members would add that line to the capture and
    // break the check for emptiness and the exact counts below.
    zov::AUPeakLimiter limiter;  // made before the capture starts
    platform::LineCapture capture;
};

// Ends each line with a newline, the last one included, so an empty last line shows up as one
// extra newline in the text.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line + "\n";
    }
    return text;
}

TEST_F(AUPeakLimiterDiagnosticsTest, TheNodeDumpListsNodeUnitAndBussesInOrder) {
    limiter.nodeDiagnostics();
    EXPECT_TRUE(capture.lines().empty()) << "every line waits for the main queue";
    std::string text = joined(printed());
    // The colon right after "component" keeps the pattern off the "component description",
    // "component name" and "component version" lines.
    const std::regex address(" -- unit component: 0x[0-9a-f]+\n");
    // Stops here if no address was printed in this form, since the replacement below would then
    // change nothing and the comparison would fail with a far longer message.
    ASSERT_TRUE(std::regex_search(text, address));
    text = std::regex_replace(text, address, " -- unit component: <address>\n");
    // The raw string ends after the newline of the closing rule. The dump prints one more, empty
    // line after it, which joined() turns into the added newline.
    EXPECT_EQ(text, std::string(kNodeDump) + "\n");
}

TEST_F(AUPeakLimiterDiagnosticsTest, AUnitWithoutBussesPrintsCountsOfZeroAndNoBusDumps) {
    // This unit is made straight from a description and has no registered component, hence the
    // "nil" and "none" texts expected below.
    AUAudioUnit bare({fourCharCode("aufx"), fourCharCode("bare"), fourCharCode("Zovt"), 0, 0});
    limiter.unitDiagnostics(bare);
    const auto lines = printed();
    // The 41 lines are the " -- unit" lines of kNodeDump. That dump has 30 more for its two
    // busses, 15 each, which a unit without busses must not print.
    EXPECT_EQ(lines.size(), 41u);
    for (const auto& line : lines) {
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a test for the prefix.
        EXPECT_EQ(line.rfind(" --- bus", 0), std::string::npos) << line;
    }
    const std::vector<std::string> expected{
        " -- unit name: none",
        " -- unit short name: none",
        " -- unit component: nil",
        " -- unit component name: none",
        " -- unit context name: none",
        " -- unit input bus count: 0",
        " -- unit manufacturer name: none",
        " -- unit output bus count: 0",
    };
    for (const auto& line : expected) {
        // Looks for the line at any position; the order is checked only by the full dump.
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
}

TEST_F(AUPeakLimiterDiagnosticsTest, UnitLinesShowWhatTheHostHasSet) {
    const auto unit = limiter.auAudioUnit();
    unit->setContextName("running in a test");
    // The dump shows only that a block is set, as "(Function)" in place of "nil", so what the
    // block returns does not matter.
    unit->setMIDIOutputEventBlock([](AUEventSampleTime, std::uint8_t, std::int64_t, const std::uint8_t*) { return 0; });
    (*unit->outputBusses())[0]->setName("Main Out");
    unit->allocateRenderResources();
    limiter.unitDiagnostics(*unit);
    // The queue is drained while the resources are still allocated, so the expected "true" holds
    // whether the state is read at the call or when the line is printed.
    const auto lines = printed();
    // The input and the output bus both print as "bus 0", so the name is found without telling
    // which of the two dumps it came from.
    for (const char* line : {" -- unit context name: running in a test", " -- unit midi output event block: (Function)",
                             " -- unit resources allocated: true", " --- bus 0 name: Main Out"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
    unit->deallocateRenderResources();
}

TEST_F(AUPeakLimiterDiagnosticsTest, ABusDumpIsFifteenLinesOfThatBus) {
    // Rate, channel count and the enabled flag all differ from the busses in kNodeDump, so values
    // taken from the limiter's own busses would be noticed.
    AUAudioUnitBus bus(*AVAudioFormat::standardFormat(48000.0, 4));
    bus.setEnabled(false);
    limiter.busDiagnostics(bus, 3);
    const auto lines = printed();
    // The checks below index up to 11, so a wrong count has to end the test here.
    ASSERT_EQ(lines.size(), 15u);
    for (const auto& line : lines) {
        EXPECT_EQ(line.rfind(" --- bus 3 ", 0), 0u) << line;
    }
    // A four-channel format carries a channel layout, while the two-channel formats in kNodeDump
    // print "nil" on this line.
    EXPECT_EQ(lines[5], " --- bus 3 format channel layout: <AVAudioChannelLayout: tag 9633796, 4 ch>");
    EXPECT_EQ(lines[8], " --- bus 3 format samplerate: 48000.0");
    // The 3 passed in appears only in the prefix; the value comes from the bus, which was never
    // placed in a bus array.
    EXPECT_EQ(lines[10], " --- bus 3 index: 0") << "the bus's own index, not the one passed in";
    EXPECT_EQ(lines[11], " --- bus 3 enabled: false");
}

}  // namespace
