/*
 * Runs an application from launch to end: finds the delegate's maker by name, puts the main
 * storyboard's initial screen in a window, and blocks in the installed host or, without one, in
 * the main run loop. Once that returns, the delegate is told and the shared references are
 * dropped. The delegate class and the host have to be registered before UIApplicationMain() is
 * called.
 */
#include "platform/ui/application_main.h"

#include "platform/dispatch/queue.h"
#include "platform/dispatch/run_loop.h"
#include "platform/fatal_error.h"
#include "platform/ui/application.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

#include <map>

namespace platform::ui {

namespace {

// Made on first use, so a registration from another file's static initialiser works in whatever
// order those run.
std::map<std::string, UIApplicationDelegateMaker>& delegateClasses() {
    static std::map<std::string, UIApplicationDelegateMaker> classes;
    return classes;
}

UIApplicationHost& applicationHost() {
    static UIApplicationHost host;
    return host;
}

constexpr const char* kMainStoryboard = "Main";

}  // namespace

void registerApplicationDelegateClass(const std::string& name, UIApplicationDelegateMaker maker) {
    delegateClasses()[name] = std::move(maker);
}

void setApplicationHost(UIApplicationHost host) { applicationHost() = std::move(host); }

int UIApplicationMain(int /*argc*/, char** /*argv*/, const std::optional<std::string>& principalClassName,
                      const std::optional<std::string>& delegateClassName) {
    if (principalClassName && *principalClassName != "UIApplication") {
        fatalError("UIApplicationMain: there is no application class named '" + *principalClassName + "'.");
    }
    // No name and an unknown name both give end(), so one check covers them.
    const auto maker = delegateClassName ? delegateClasses().find(*delegateClassName) : delegateClasses().end();
    if (maker == delegateClasses().end()) {
        fatalError("UIApplicationMain: there is no application delegate class named '" +
                   delegateClassName.value_or("") + "'.");
    }
    const auto storyboard = UIStoryboard::storyboard(kMainStoryboard);
    if (!storyboard) {
        fatalError(std::string("UIApplicationMain: there is no storyboard named '") + kMainStoryboard + "'.");
    }
    auto& application = UIApplication::shared();
    auto delegate = maker->second();
    application.setDelegate(delegate);

    const auto screen = storyboard->instantiateInitialViewController();
    const auto window = std::make_shared<UIWindow>(CGRect(CGPoint(), screen->view()->bounds().size));
    // The delegate has its window before it hears that launching is done, but the window has no
    // root screen until that call returns.
    delegate->setWindow(window);
    delegate->application(application, {});
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    delegate->applicationDidBecomeActive(application);

    int status = 0;
    if (const auto& host = applicationHost()) {
        // The host's result becomes the exit status; the run loop leaves it 0.
        status = host(window);
    } else {
        dispatch::RunLoop::main().run();
    }

    delegate->applicationWillTerminate(application);
    // The local `delegate` still holds the object until this function returns.
    delegate->setWindow(nullptr);
    application.setDelegate(nullptr);
    // Work the application left on the global queue (a search for its
    // components, say) would otherwise still run as the process is taken
    // down, in code that may be unloaded under it.
    dispatch::DispatchQueue::finishGlobalWork();
    return status;
}

}  // namespace platform::ui
