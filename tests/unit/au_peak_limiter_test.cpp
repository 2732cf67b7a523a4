/*
 * Checks the wrapper around the system peak limiter: its initial values, the ranges it holds them
 * to, the sound it lets through and its start-up check. A parameter lives in two places, as a
 * double in the wrapper and as a float in the unit below, and the tests read both because they can
 * differ. Tests that need another limiter, or none, change the shared component registry before
 * they make the wrapper. Each test makes its own wrapper after the capture has started, so
 * creation messages are captured unless the test clears them.
 */
#include "unit/au_peak_limiter.h"

#include "limiter_component_swap.h"
#include "platform/audiounit/audio_unit_handle.h"
#include "platform/dispatch/run_loop.h"
#include "platform/line_sink.h"
#include "tests/support/expect_os_status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace platform::audiounit;
using platform::audioengine::PeakLimiterAudioUnit;
using platform::dispatch::RunLoop;

// Asks the unit itself, not the wrapper's stored copy. The value starts as NaN, which equals
// nothing, so a read that fails without writing cannot pass a later comparison by chance.
float limiterValue(const zov::AUPeakLimiter& limiter, AudioUnitParameterID parameter) {
    float value = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(AudioUnitGetParameter(limiter.internalEffect()->audioUnit(), parameter, kAudioUnitScope_Global, 0, &value),
              noErr);
    return value;
}

// A limiter that prints every parameter write, so a test sees the writes in
// order among the wrapper's own lines.
class PrintingLimiter : public PeakLimiterAudioUnit {
public:
    using PeakLimiterAudioUnit::PeakLimiterAudioUnit;
    // Prints before it forwards, so the line comes ahead of anything the base class prints, and
    // the unit still receives the value.
    OSStatus setParameterValue(AudioUnitParameterID parameter, AudioUnitScope scope, AudioUnitElement element,
                               AudioUnitParameterValue value, std::uint32_t offset) override {
        char line[64];
        // %g rounds to six significant digits, so the float nearest to 0.012 prints as "0.012" and
        // zero prints as "0".
        std::snprintf(line, sizeof line, "set %u scope %u element %u: %g", parameter, scope, element, double(value));
        platform::printLine(line);
        return PeakLimiterAudioUnit::setParameterValue(parameter, scope, element, value, offset);
    }
};

class AUPeakLimiterTest : public testing::Test {
protected:
    AUPeakLimiterTest() { RunLoop::main().reset(); }
    ~AUPeakLimiterTest() override { RunLoop::main().reset(); }
    platform::LineCapture capture;
};

TEST_F(AUPeakLimiterTest, WritesItsInitialValuesInOrderAndSaysSo) {
    // Has to stand before the limiter: the wrapper gets whatever the registry offers when it is
    // made. Being declared first, the swap is also destroyed last, after the limiter is gone.
    const zov::test::LimiterComponentSwap swap([](const AudioComponentDescription& d, AudioComponentInstantiationOptions o) {
        return std::make_shared<PrintingLimiter>(d, o);
    });
    const zov::AUPeakLimiter limiter;
    // Compares the whole capture, so an extra write, a missing one or a creation message ahead of
    // the writes fails the test.
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                   "set 0 scope 0 element 0: 0.012",
                                   "set 1 scope 0 element 0: 0.024",
                                   "set 2 scope 0 element 0: 0",
                                   "System Peak Limiter AudioUnit created and initialized.",
                               }));
    // An exact comparison with a double: a value that had passed through the unit's float would
    // not equal 0.012.
    EXPECT_EQ(limiter.attackTime(), 0.012);
    EXPECT_EQ(limiter.decayTime(), 0.024);
    EXPECT_EQ(limiter.preGain(), 0.0);
}

TEST_F(AUPeakLimiterTest, KeepsEachParameterWithinTheLimitersRange) {
    // The member pointers let one table drive all three setters and getters; the parameter number
    // is the one used to ask the unit.
    struct Case {
        const char* what;
        void (zov::AUPeakLimiter::*set)(double);
        double (zov::AUPeakLimiter::*get)() const;
        AudioUnitParameterID parameter;
        double value;
        double expected;
    };
    using L = zov::AUPeakLimiter;
    // The rows expect attack within 0.001 to 0.03, decay at most 0.06 and pre-gain within -40 to
    // 40. Asking for an attack of 0.1, for example, must leave 0.03 in both the wrapper and the
    // unit.
    const Case cases[] = {
        {"attack the unit asks for", &L::setAttackTime, &L::attackTime, 0, 0.1, 0.03},
        {"attack below", &L::setAttackTime, &L::attackTime, 0, 0.0005, 0.001},
        {"attack inside", &L::setAttackTime, &L::attackTime, 0, 0.02, 0.02},
        {"attack lowest", &L::setAttackTime, &L::attackTime, 0, 0.001, 0.001},
        {"attack highest", &L::setAttackTime, &L::attackTime, 0, 0.03, 0.03},
        {"decay the unit asks for", &L::setDecayTime, &L::decayTime, 1, 0.1, 0.06},
        {"pre-gain below", &L::setPreGain, &L::preGain, 2, -50.0, -40.0},
        {"pre-gain above", &L::setPreGain, &L::preGain, 2, 45.0, 40.0},
        {"pre-gain the unit asks for", &L::setPreGain, &L::preGain, 2, -0.01, -0.01},
    };
    zov::AUPeakLimiter limiter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        (limiter.*c.set)(c.value);
        EXPECT_EQ((limiter.*c.get)(), c.expected);
        // The unit stores floats, so the expected double is narrowed before the comparison.
        EXPECT_EQ(limiterValue(limiter, c.parameter), static_cast<float>(c.expected));
    }
}

TEST_F(AUPeakLimiterTest, WithTheUnitsSettingsAPlus12DecibelSineStaysBelowFullScale) {
    zov::AUPeakLimiter limiter;
    const auto unit = limiter.auAudioUnit();
    const auto format = *AVAudioFormat::standardFormat(48000.0, 2);
    (*unit->inputBusses())[0]->setFormat(format);
    (*unit->outputBusses())[0]->setFormat(format);
    // Comes after both bus formats are set, because an audio unit's formats are to be settled
    // before its render resources are allocated.
    unit->allocateRenderResources();
    // Attack and decay are held to 0.03 and 0.06, as in the range test above, so the sound is
    // limited with those values.
    limiter.setAttackTime(0.1);
    limiter.setDecayTime(0.1);
    limiter.setPreGain(-0.01);
    const AUInternalRenderBlock render = unit->internalRenderBlock();

    // 12 dB is a factor of 10^0.6, about 3.98, so the input goes to nearly four times full scale.
    const double amplitude = std::pow(10.0, 12.0 / 20.0);
    std::vector<float> left(512), right(512);
    float peak = 0.0f;
    for (int cycle = 0; cycle < 200; ++cycle) {  // about two seconds
        for (int i = 0; i < 512; ++i) {
            // Time runs on across cycles, so the sine has no jump where one buffer ends and the
            // next begins.
            const double t = (cycle * 512 + i) / 48000.0;
            left[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * 440.0 * t));
            right[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * 660.0 * t));
        }
        AudioBufferList list;
        list.mNumberBuffers = 2;
        list.mBuffers[0] = {1, 512 * sizeof(float), left.data()};
        list.mBuffers[1] = {1, 512 * sizeof(float), right.data()};
        AudioUnitRenderActionFlags flags = 0;
        const AudioTimeStamp time{};
        // No pull block is given: the unit takes its input from the buffers in the list and leaves
        // its output there. That is why the sines are written anew in each cycle.
        ASSERT_EQ(render(&flags, &time, 512, 0, &list, nullptr, nullptr), noErr);
        for (int i = 0; i < 512; ++i) {
            // Counts from the very first cycle, so an overshoot while the limiter is still
            // reacting would show as well.
            peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
        }
    }
    EXPECT_LE(peak, 1.0f);
    EXPECT_GT(peak, 0.9f) << "limited, not silenced";
    unit->deallocateRenderResources();
}

TEST_F(AUPeakLimiterTest, ANaNIsStoredButTheLimiterKeepsItsValue) {
    zov::AUPeakLimiter limiter;
    // Sets a value other than the initial 0.012, so the last check can tell a kept value from a
    // default.
    limiter.setAttackTime(0.02);
    limiter.setAttackTime(std::numeric_limits<double>::quiet_NaN());
    // NaN is not equal to itself, so an equality check could not be used here.
    EXPECT_TRUE(std::isnan(limiter.attackTime()));
    EXPECT_EQ(limiterValue(limiter, 0), 0.02f);
}

TEST_F(AUPeakLimiterTest, TheStartUpCheckAttachesDumpsAndDetaches) {
    zov::AUPeakLimiter limiter;
    // Drops the creation message, which is printed at once, so that only lines from run() are
    // compared.
    capture.clear();
    limiter.run(nullptr);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"CREATING AVAUDIO ENGINE ..", "ATTACHING EFFECT ..",
                                                         "DETACHING EFFECT .."}))
        << "the dump waits for the main queue";
    // The dump is still queued here, yet the effect has already left the engine.
    EXPECT_EQ(limiter.internalEffect()->engine(), nullptr);
    RunLoop::main().runUntilIdle();
    const auto lines = capture.lines();
    ASSERT_GT(lines.size(), 3u);
    EXPECT_EQ(lines[4], "AUPeakLimiter::nodeDiagnostics(): ---------------------------------------------");
}

TEST_F(AUPeakLimiterTest, TheBusGivenToTheCheckChangesNothing) {
    // Makes a new limiter for each run and drains the queue before it is destroyed, so the two
    // captures do not influence each other.
    const auto dumpWith = [this](const std::shared_ptr<AUAudioUnitBus>& bus) {
        zov::AUPeakLimiter limiter;
        capture.clear();
        limiter.run(bus);
        RunLoop::main().runUntilIdle();
        return capture.lines();
    };
    const auto withoutBus = dumpWith(nullptr);
    // The 48000 Hz of this bus differs from the 44100 Hz that the limiter's own busses start with,
    // so a dump that used it would not match.
    const auto withBus = dumpWith(std::make_shared<AUAudioUnitBus>(*AVAudioFormat::standardFormat(48000.0, 2)));
    EXPECT_EQ(withoutBus, withBus);
}

TEST_F(AUPeakLimiterTest, ALimiterThatCannotBeMadeIsAnErrorTheCallerSees) {
    const zov::test::LimiterComponentSwap swap;  // no limiter registered
    zov::test::expectOSStatus(kAudioUnitErr_FailedInitialization, [] { zov::AUPeakLimiter limiter; });
    // This line alone is expected: no creation message follows when construction fails.
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"ERROR: Unit (peak limiter) not initialized."});
}

}  // namespace
