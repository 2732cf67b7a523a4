#include "platform/audiounit/au_audio_unit.h"
#include "platform/audiounit/audio_component_registry.h"
#include "platform/audioengine/av_audio_unit_component_manager.h"
#include "platform/dispatch/run_loop.h"
#include "platform/foundation/file_manager.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "tests/host/test_host.h"
#include "tests/support/printed_lines.h"
#include "tests/support/process_usage.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

using namespace platform::audiounit;
using platform::dispatch::RunLoop;

const AudioComponentDescription kEffect{fourCharCode("aumf"), fourCharCode("pvrq"), fourCharCode("KVRM"), 2, 0};

// A host that makes the effect through the loader (as every host does),
// renders with it, shows its editor, then closes the editor and lets go of
// the unit, all day long. The principal object that made each unit used
// to be kept for the life of the process, and with it the unit, its MIDI
// monitor's thread and the editor's 25 Hz refresh timer: a thread and
// about 0.3 MB a round, and an idle main loop that woke 25 times a second
// for every editor ever shown.
class UnitRoundsTest : public testing::Test {
protected:
    void SetUp() override { platform::foundation::FileManager::setContainerHome(home_.str()); }
    void TearDown() override { platform::foundation::FileManager::setContainerHome(std::nullopt); }

    // One round; whether all of it was freed once the host let go.
    bool round() {
        auto unit = AudioComponentRegistry::shared().instantiate(kEffect, 0);
        std::weak_ptr<AUAudioUnit> weakUnit = unit;
        std::weak_ptr<platform::ui::UIViewController> weakEditor;
        {
            zov::test::TestHost host(unit);
            host.setInput(zov::test::sine(440.0, 48000.0, 0.5f));
            EXPECT_EQ(host.render(512), 0);
        }
        std::shared_ptr<platform::ui::UIViewController> editor;
        unit->requestViewController([&editor](std::shared_ptr<platform::ui::UIViewController> controller) {
            editor = std::move(controller);
        });
        RunLoop::main().runUntilIdle();
        EXPECT_TRUE(editor);
        auto window = std::make_shared<platform::ui::UIWindow>(platform::ui::CGRect{0, 0, 640, 480});
        window->setRootViewController(editor);  // shown: its view loads and its timer starts
        RunLoop::main().runUntilIdle();
        weakEditor = editor;
        window->setRootViewController(nullptr);  // closed
        window.reset();
        editor.reset();
        unit.reset();
        printed_.take();  // the main queue served, as a host's main loop does
        return weakUnit.expired() && weakEditor.expired();
    }

    zov::test::TempDir home_;
    zov::test::PrintedLines printed_;
};

TEST_F(UnitRoundsTest, AUnitLetGoOfIsFreedWithItsEditorThreadsAndTimer) {
    ASSERT_EQ(platform::audioengine::AVAudioUnitComponentManager::sharedAudioUnitComponentManager()
                  .componentsMatchingDescription(kEffect)
                  .size(),
              1u);
    // What the first units set up for the process (the factory presets in
    // the documents folder, caches of fonts) stays.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(round());
    }
    const std::size_t timers = RunLoop::main().timerCount();
    const auto before = zov::test::processUsage();
    constexpr int kRounds = 1000;
    const auto started = std::chrono::steady_clock::now();
    int kept = 0;
    for (int i = 0; i < kRounds; ++i) {
        kept += round() ? 0 : 1;
    }
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
    const auto after = zov::test::processUsage();
    // Measured, not asserted: what a round costs here.
    std::printf("%d rounds: %.2f ms a round; threads %ld -> %ld, descriptors %ld -> %ld, resident %.1f -> %.1f MiB\n",
                kRounds, took.count() / kRounds, before.threads, after.threads, before.descriptors, after.descriptors,
                static_cast<double>(before.residentBytes) / (1 << 20), static_cast<double>(after.residentBytes) / (1 << 20));

    EXPECT_EQ(kept, 0) << "units or editors still held after their host let go";
    EXPECT_EQ(after.threads, before.threads);
    EXPECT_EQ(after.descriptors, before.descriptors);
    EXPECT_EQ(RunLoop::main().timerCount(), timers) << "no editor's timer is left running";
    // A round once kept about 0.3 MB (0.6 MB under the address sanitizer):
    // 300 MB and more in 1,000 rounds. What the allocator keeps for itself
    // levels off far below that.
    EXPECT_LT(static_cast<double>(after.residentBytes) - static_cast<double>(before.residentBytes), 64.0 * (1 << 20));
}

}  // namespace
