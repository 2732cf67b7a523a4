#pragma once

#include <map>
#include <memory>
#include <string>

namespace platform::ui {

class UIApplication;
class UIWindow;

// What the application was started with; empty when the user started it.
using UIApplicationLaunchOptions = std::map<std::string, std::string>;

// What an application's own code hears of its life: one object, made by
// UIApplicationMain from its class's run-time name. Main thread only.
class UIApplicationDelegate {
public:
    virtual ~UIApplicationDelegate() = default;

    // The window the application's screens are shown in; UIApplicationMain
    // stores the main window here before launching finishes.
    virtual std::shared_ptr<UIWindow> window() const = 0;
    virtual void setWindow(std::shared_ptr<UIWindow> window) = 0;

    // Launching is done, the main screen is about to be shown. False says
    // the launch options could not be handled.
    virtual bool application(UIApplication& application, const UIApplicationLaunchOptions& didFinishLaunchingWithOptions) = 0;
    virtual void applicationWillResignActive(UIApplication& /*application*/) {}
    virtual void applicationDidEnterBackground(UIApplication& /*application*/) {}
    virtual void applicationWillEnterForeground(UIApplication& /*application*/) {}
    virtual void applicationDidBecomeActive(UIApplication& /*application*/) {}
    // The application ends after this returns.
    virtual void applicationWillTerminate(UIApplication& /*application*/) {}
};

}  // namespace platform::ui
