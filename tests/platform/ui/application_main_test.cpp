/*
 * Runs UIApplicationMain with a delegate and a screen that append to one list of events, then
 * compares that list with the expected order of launch and shutdown. The delegate and the
 * storyboard are registered by name in the fixture, and a host callback takes the place of the
 * event loop: UIApplicationMain returns what it returns.
 */
#include "platform/ui/application_main.h"

#include "platform/ui/application.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace platform::ui;
using testing::ElementsAre;

// Shared by the whole file because the factories create the delegate and the screen, out of the
// test's hands; the fixture's constructor clears it for each test.
std::vector<std::string> events;

class Screen : public UIViewController {
public:
    void loadView() override { setView(std::make_shared<UIView>(CGRect(0, 0, 640, 480))); }
    void viewDidLoad() override { events.push_back("viewDidLoad"); }
};

class Delegate : public UIApplicationDelegate {
public:
    std::shared_ptr<UIWindow> window() const override { return window_; }
    void setWindow(std::shared_ptr<UIWindow> window) override {
        // Logged before the move below, which would leave the pointer empty and every call
        // recorded as "none".
        events.push_back(window ? "setWindow" : "setWindow(none)");
        window_ = std::move(window);
    }
    bool application(UIApplication&, const UIApplicationLaunchOptions& options) override {
        events.push_back("didFinishLaunching, " + std::to_string(options.size()) + " options");
        return true;
    }
    void applicationDidBecomeActive(UIApplication&) override { events.push_back("didBecomeActive"); }
    void applicationWillTerminate(UIApplication&) override { events.push_back("willTerminate"); }

private:
    std::shared_ptr<UIWindow> window_;
};

class ApplicationMain : public testing::Test {
protected:
    ApplicationMain() {
        events.clear();
        registerApplicationDelegateClass("Delegate", [] { return std::make_shared<Delegate>(); });
        UIStoryboard::registerStoryboard("Main", [] { return std::make_shared<Screen>(); });
    }
    // The host's lambda captures locals of the test body by reference, so it must not stay
    // registered after the test.
    ~ApplicationMain() override { setApplicationHost(nullptr); }
};

TEST_F(ApplicationMain, LaunchesTheInitialScreenInAKeyWindowOfItsSizeAndEndsWithTheHost) {
    // Weak, so that watching the window doesn't keep it alive and spoil the expiry check at the
    // end.
    std::weak_ptr<UIWindow> shown;
    setApplicationHost([&](const std::shared_ptr<UIWindow>& window) {
        events.push_back("host");
        shown = window;
        const auto delegate = UIApplication::shared().delegate();
        EXPECT_TRUE(std::dynamic_pointer_cast<Delegate>(delegate));
        EXPECT_EQ(delegate->window(), window);
        EXPECT_TRUE(window->isKeyWindow());
        EXPECT_EQ(window->bounds(), CGRect(0, 0, 640, 480));
        EXPECT_TRUE(std::dynamic_pointer_cast<Screen>(window->rootViewController()));
        return 7;
    });
    EXPECT_EQ(UIApplicationMain(0, nullptr, std::nullopt, "Delegate"), 7);
    // The screen's view loads before the window is set, and the window has that view's size, 640
    // by 480. The delegate gives up its window only after willTerminate.
    EXPECT_THAT(events, ElementsAre("viewDidLoad", "setWindow", "didFinishLaunching, 0 options", "didBecomeActive",
                                    "host", "willTerminate", "setWindow(none)"));
    EXPECT_FALSE(UIApplication::shared().delegate());
    EXPECT_TRUE(shown.expired()) << "the window is let go before UIApplicationMain returns";
}

TEST_F(ApplicationMain, UnknownClassesEndTheProcess) {
    // In this style the child process runs the test binary afresh up to the fatal call, so the
    // fixture's registrations are made there too.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(UIApplicationMain(0, nullptr, std::nullopt, "Nobody"),
                 "UIApplicationMain: there is no application delegate class named 'Nobody'\\.");
    EXPECT_DEATH(UIApplicationMain(0, nullptr, std::nullopt, std::nullopt),
                 "there is no application delegate class named ''\\.");
    // The delegate's name is registered here, which leaves the application class as the only
    // unknown name.
    EXPECT_DEATH(UIApplicationMain(0, nullptr, "MyApplication", "Delegate"),
                 "UIApplicationMain: there is no application class named 'MyApplication'\\.");
}

}  // namespace
