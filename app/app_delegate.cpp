/*
 * Registers a factory under the class's run-time name, so the platform can make the delegate
 * itself, and lets every launch go on.
 */
#include "app/app_delegate.h"

#include "platform/ui/application_main.h"

namespace zov {

void AppDelegate::registerClass() {
    platform::ui::registerApplicationDelegateClass(className, [] { return std::make_shared<AppDelegate>(); });
}

bool AppDelegate::application(platform::ui::UIApplication& /*application*/,
                              const platform::ui::UIApplicationLaunchOptions& /*didFinishLaunchingWithOptions*/) {
    return true;
}

}  // namespace zov
