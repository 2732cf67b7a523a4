#include "editor/audio_unit_view_controller.h"

#include "platform/audiounit/os_status_error.h"
#include "tests/support/expect_os_status.h"
#include "tests/unit/audio_unit_fixture.h"

#include <gtest/gtest.h>

namespace {

using zov::AudioUnitViewController;
using zov::test::kUnitDescription;

class AudioUnitViewControllerTest : public zov::test::AudioUnitFixture {};

TEST_F(AudioUnitViewControllerTest, TheFactoryBuildsTheEffectsUnitAndKeepsIt) {
    const auto controller = std::make_shared<AudioUnitViewController>();
    EXPECT_FALSE(controller->audioUnit());
    const auto unit = controller->createAudioUnit(kUnitDescription);
    ASSERT_TRUE(unit);
    EXPECT_EQ(controller->audioUnit(), unit);
    EXPECT_EQ(unit->componentDescription(), kUnitDescription);
    EXPECT_EQ(unit->instantiationOptions(), 0u);

    // A description the unit refuses: the error reaches the host and the
    // unit built before stays.
    zov::test::expectOSStatus(platform::audiounit::kAudioUnitErr_FailedInitialization,
                              [&] { controller->createAudioUnit({}); });
    EXPECT_EQ(controller->audioUnit(), unit);
}

}  // namespace
