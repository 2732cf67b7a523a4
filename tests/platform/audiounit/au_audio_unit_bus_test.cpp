/*
 * Tests what a bus does with a new format and how an array labels its busses. A refused format
 * raises an OSStatus error and leaves the old one standing. Between allocateRenderResources() and
 * deallocateRenderResources() a unit's bus refuses even a format it would otherwise take.
 */
#include "platform/audiounit/au_audio_unit.h"
#include "platform/audiounit/au_audio_unit_bus.h"
#include "platform/audiounit/au_audio_unit_bus_array.h"
#include "platform/audiounit/os_status_error.h"
#include "tests/support/expect_os_status.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::audiounit;
using zov::test::expectOSStatus;

AVAudioFormat stereo(double rate) { return *AVAudioFormat::standardFormat(rate, 2); }

TEST(AUAudioUnitBus, RefusedFormatsLeaveTheBusAsItWas) {
    AUAudioUnitBus bus(stereo(44100.0));
    // With a limit of two, the three-channel format is one too many. The Int16 one keeps within
    // the limit, so only its sample type can be what is refused.
    bus.setMaximumChannelCount(2);
    expectOSStatus(kAudioUnitErr_FormatNotSupported, [&] { bus.setFormat(*AVAudioFormat::standardFormat(48000.0, 3)); });
    expectOSStatus(kAudioUnitErr_FormatNotSupported, [&] {
        bus.setFormat(*AVAudioFormat::make(AVAudioCommonFormat::pcmFormatInt16, 48000.0, 2, false));
    });
    // Both refused formats asked for 48000, so a set that took over just the rate would show here.
    EXPECT_EQ(bus.format(), stereo(44100.0));
    bus.setFormat(stereo(48000.0));
    EXPECT_EQ(bus.format().sampleRate(), 48000.0);
}

TEST(AUAudioUnitBus, ErrorsReadAsThePlatformWritesThem) {
    const OSStatusError error(kAudioUnitErr_FormatNotSupported);
    EXPECT_EQ(error.localizedDescription(), "The operation couldn\u2019t be completed. (OSStatus error -10868.)");
}

TEST(AUAudioUnitBusArray, GivesItsBussesIndexAndType) {
    AUAudioUnitBusArray array(nullptr, AUAudioUnitBusType::output,
                              {std::make_shared<AUAudioUnitBus>(stereo(48000.0)),
                               std::make_shared<AUAudioUnitBus>(stereo(48000.0))});
    ASSERT_EQ(array.count(), 2u);
    EXPECT_EQ(array[1]->index(), 1u);
    EXPECT_EQ(array[1]->busType(), AUAudioUnitBusType::output);
    // An index equal to the count gives null rather than an error.
    EXPECT_EQ(array[2], nullptr);
    EXPECT_EQ(array.description(), "<AUAudioUnitBusArray: 2 output busses>");
}

// A unit with one bus each way, kept in the base's own arrays.
class TwoBusUnit : public AUAudioUnit {
public:
    TwoBusUnit() : AUAudioUnit({fourCharCode("aufx"), fourCharCode("test"), fourCharCode("Zovt"), 0, 0}) {
        inputBusses()->replaceBusses({std::make_shared<AUAudioUnitBus>(stereo(44100.0))});
        outputBusses()->replaceBusses({std::make_shared<AUAudioUnitBus>(stereo(44100.0))});
    }
};

TEST(AUAudioUnitBus, FormatsAreFixedWhileRenderResourcesAreAllocated) {
    TwoBusUnit unit;
    const auto bus = (*unit.outputBusses())[0];
    unit.allocateRenderResources();
    EXPECT_TRUE(unit.renderResourcesAllocated());
    expectOSStatus(kAudioUnitErr_Initialized, [&] { bus->setFormat(stereo(48000.0)); });
    unit.deallocateRenderResources();
    // The very format refused above: only the allocated resources stood in its way.
    bus->setFormat(stereo(48000.0));
    EXPECT_EQ(bus->format().sampleRate(), 48000.0);
}

}  // namespace
