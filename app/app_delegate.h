#pragma once

#include "platform/ui/application_delegate.h"
#include "platform/ui/touch.h"
#include "platform/ui/window.h"

#include <memory>

namespace zov {

// The container application's delegate. It keeps the window and leaves
// every launch and lifecycle event to the platform: the application's work
// starts in the main screen, which the main storyboard makes. Resigning,
// the background and termination change nothing; the player keeps playing
// or stays stopped. Main thread.
class AppDelegate : public platform::ui::UIResponder, public platform::ui::UIApplicationDelegate {
public:
    // The run-time name UIApplicationMain makes the delegate from.
    static constexpr const char* className = "AppDelegate";
    // Makes the class known under its name.
    static void registerClass();

    std::shared_ptr<platform::ui::UIWindow> window() const override { return window_; }
    void setWindow(std::shared_ptr<platform::ui::UIWindow> window) override { window_ = std::move(window); }

    // Ignores both and finishes the launch.
    bool application(platform::ui::UIApplication& application,
                     const platform::ui::UIApplicationLaunchOptions& didFinishLaunchingWithOptions) override;
    // Resigning, the background, coming back and termination keep the
    // platform's behaviour, which does nothing.

private:
    std::shared_ptr<platform::ui::UIWindow> window_;
};

}  // namespace zov
