/*
 * Runs the application's whole start inside the test process, with a host function that checks the
 * screen, presses play and returns the exit status. The container folder, bundle, components
 * folder, main run loop and audio session are shared by the process, so the test sets them up
 * before the start and puts them back at the end. Printed lines tell the host when the search for
 * effects is over, and show afterwards whether the ending was silent.
 */
#include "app/app_delegate.h"
#include "app/main_storyboard.h"

#include "platform/audioengine/av_audio_session.h"
#include "platform/audiounit/audio_component_loader.h"
#include "platform/dispatch/run_loop.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_manager.h"
#include "platform/ui/application.h"
#include "platform/ui/application_main.h"
#include "tests/support/printed_lines.h"
#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

namespace ae = platform::audioengine;
using platform::dispatch::RunLoop;
using namespace platform::ui;

// The container as its main routine starts it, with no effect installed.
TEST(Application, ShowsTheMainScreenAndEndsWithoutStoppingThePlayer) {
    zov::test::TempDir home;
    // Kept so that the end of the test can put back the folder that was set, not merely clear it.
    const auto folder = platform::audiounit::AudioComponentLoader::componentsFolder();
    platform::audiounit::AudioComponentLoader::setComponentsFolder(std::nullopt);
    platform::foundation::FileManager::setContainerHome(home.str());
    platform::foundation::Bundle::setMainBundleURL(platform::foundation::URL::fileURL(ZOV_RESOURCES_DIR));
    RunLoop::main().reset();
    zov::test::PrintedLines lines;

    // Both registrations come before UIApplicationMain(), which is handed the delegate only by its
    // class name.
    zov::AppDelegate::registerClass();
    zov::MainStoryboard::registerStoryboard();
    setApplicationHost([&lines](const std::shared_ptr<UIWindow>& window) {
        const auto delegate = std::dynamic_pointer_cast<zov::AppDelegate>(UIApplication::shared().delegate());
        if (!delegate) {
            // ADD_FAILURE() with a return, because googletest's ASSERT macros return no value and
            // so cannot stand in a function that returns int.
            ADD_FAILURE() << "the application's delegate is no AppDelegate";
            return 1;
        }
        EXPECT_EQ(delegate->window(), window);
        EXPECT_TRUE(delegate->application(UIApplication::shared(), {{"UIApplicationLaunchOptionsURLKey", "file:///a"}}));
        EXPECT_EQ(window->bounds(), CGRect(0, 0, zov::MainStoryboard::kWidth, zov::MainStoryboard::kHeight));
        const auto screen = std::dynamic_pointer_cast<zov::ViewController>(window->rootViewController());
        if (!screen) {
            ADD_FAILURE() << "the window's root is no ViewController";
            return 1;
        }
        // Runs the main loop while it waits, so blocks posted there get their turn. Each look
        // takes the lines printed since the last one.
        RunLoop::main().runUntil([&lines] {
            const auto printed = lines.take();
            return std::find(printed.begin(), printed.end(), "ERROR: There were no audio units found.") !=
                   printed.end();
        }, 600.0);  // waited for; only a hang takes that long
        // Set before play is pressed, so that the engine starts in offline rendering, at 48 kHz in
        // stereo, and needs no sound device.
        EXPECT_TRUE(screen->enginePlayer()->engine->enableManualRenderingMode(
            ae::AVAudioEngineManualRenderingMode::offline, *platform::audiounit::AVAudioFormat::standardFormat(48000, 2),
            512));
        screen->playButton->press();
        RunLoop::main().runUntilIdle();
        EXPECT_TRUE(screen->enginePlayer()->isPlaying());
        // Drops what starting the playback printed; the check after UIApplicationMain() then sees
        // only lines of the ending.
        lines.take();
        return 0;
    });
    EXPECT_EQ(UIApplicationMain(0, nullptr, std::nullopt, zov::AppDelegate::className), 0);
    EXPECT_THAT(lines.take(), testing::IsEmpty()) << "the end prints nothing";
    EXPECT_TRUE(ae::AVAudioSession::sharedInstance().isActive()) << "and leaves the session active";

    // The host holds a reference to `lines`, a local of this test, and so must be gone before the
    // test returns.
    setApplicationHost(nullptr);
    ae::AVAudioSession::sharedInstance().setActive(false, 0);
    platform::foundation::Bundle::setMainBundleURL(std::nullopt);
    platform::foundation::FileManager::setContainerHome(std::nullopt);
    platform::audiounit::AudioComponentLoader::setComponentsFolder(folder);
    RunLoop::main().reset();
}

}  // namespace
