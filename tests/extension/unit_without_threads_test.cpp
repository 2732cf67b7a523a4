#include "platform/audioengine/av_audio_unit.h"
#include "platform/audioengine/av_audio_unit_component_manager.h"
#include "platform/audiounit/audio_component_registry.h"
#include "platform/dispatch/run_loop.h"
#include "platform/foundation/file_manager.h"
#include "platform/thread_start.h"
#include "tests/host/test_host.h"
#include "tests/support/child_process.h"
#include "tests/support/printed_lines.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thread_limit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

namespace {

using namespace platform::audiounit;

// Where the system starts no thread, making the effect used to end the
// host with an uncaught std::system_error: the search's worker could not
// be started, nor the unit's MIDI monitor's queue. Now what needs a thread
// fails with a line, and what can do without one does: a unit made on the
// host's own thread works.
class UnitWithoutThreadsRole : public testing::Test {
    void TestBody() override {
        const AudioComponentDescription effect{fourCharCode("aumf"), fourCharCode("pvrq"), fourCharCode("KVRM"), 2, 0};
        zov::test::TempDir home;
        ASSERT_TRUE(zov::test::NoNewThreads::handOver(home.path()));
        platform::foundation::FileManager::setContainerHome(home.str());
        zov::test::PrintedLines printed;
        // Found first, as hosts do.
        ASSERT_EQ(platform::audioengine::AVAudioUnitComponentManager::sharedAudioUnitComponentManager()
                      .componentsMatchingDescription(effect)
                      .size(),
                  1u);
        const zov::test::NoNewThreads limit;
        ASSERT_TRUE(limit.active()) << limit.why();

        bool answered = false;
        platform::audioengine::AVAudioUnit::instantiate(
            effect, 0, [&](std::shared_ptr<platform::audioengine::AVAudioUnit> node, std::optional<platform::Error> error) {
                answered = true;
                EXPECT_FALSE(node);
                ASSERT_TRUE(error);
                EXPECT_EQ(error->domain, "NSPOSIXErrorDomain");
                EXPECT_EQ(error->code, EAGAIN);
            });
        EXPECT_TRUE(answered) << "at once, on the caller's thread";
        const auto lines = printed.take();
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "DispatchQueue 'global': a thread cannot be started: Resource temporarily unavailable."),
                  lines.end());
        EXPECT_EQ(platform::refusedThreadStarts(), 1u);

        // The host's own thread makes it and renders with it.
        auto unit = AudioComponentRegistry::shared().instantiate(effect, 0);
        ASSERT_TRUE(unit);
        {
            zov::test::TestHost host(unit);
            host.setInput(zov::test::sine(440.0, 48000.0, 0.5f));
            host.events().addMIDI(host.eventTime(0), {0x90, 60, 100});
            EXPECT_EQ(host.render(512), 0);
        }
        unit.reset();
        printed.take();
        EXPECT_EQ(platform::refusedThreadStarts(), 1u) << "nothing more needed a thread";
        platform::foundation::FileManager::setContainerHome(std::nullopt);
    }
};
[[maybe_unused]] const bool unitWithoutThreadsRole =
    zov::test::registerChildRole<UnitWithoutThreadsRole>("UnitWithoutThreads");

TEST(UnitWithoutThreads, InstantiationThatNeedsAThreadFailsWithALineAndAUnitMadeInPlaceWorks) {
    zov::test::ChildProcess child("UnitWithoutThreads", {});
    EXPECT_TRUE(child.finished());
}

}  // namespace
