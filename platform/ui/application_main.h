#pragma once

#include "platform/ui/application_delegate.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::ui {

class UIWindow;

// Makes an application delegate; registered under the run-time name of the
// delegate's class, which is how UIApplicationMain is told about it.
using UIApplicationDelegateMaker = std::function<std::shared_ptr<UIApplicationDelegate>()>;
void registerApplicationDelegateClass(const std::string& name, UIApplicationDelegateMaker maker);

// Shows the key window to the user and runs the main loop until the
// application ends (a desktop window, a headless session); gives the
// process's exit status. Without a host UIApplicationMain runs the main run
// loop until it is stopped.
using UIApplicationHost = std::function<int(const std::shared_ptr<UIWindow>& keyWindow)>;
void setApplicationHost(UIApplicationHost host);

// The application's life, on the calling (main) thread: makes the delegate
// from `delegateClassName`, makes the initial screen of the storyboard
// "Main" and a key window of that screen's size around it, stores the
// window in the delegate, tells it that launching has finished, shows the
// window (the screen's view loads), tells the delegate that the application
// is active, and hands the window to the host. When the host is done the
// delegate hears that the application terminates, the window and the
// delegate are let go, and the work left on the global queue is finished
// (DispatchQueue::finishGlobalWork) before the exit status is returned.
//
// No principal class name means the platform's own UIApplication, the only
// one there is. An unknown delegate class or a missing main storyboard ends
// the process with a fatal error. The arguments are the program's; the
// host reads them.
int UIApplicationMain(int argc, char** argv, const std::optional<std::string>& principalClassName,
                      const std::optional<std::string>& delegateClassName);

}  // namespace platform::ui
