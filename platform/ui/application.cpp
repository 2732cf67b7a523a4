/*
 * Keeps the single application object and hands addresses to the installed opener, recording each
 * one first.
 */
#include "platform/ui/application.h"

#include "platform/dispatch/queue.h"

namespace platform::ui {

UIApplication& UIApplication::shared() {
    static UIApplication application;
    return application;
}

void UIApplication::open(const foundation::URL& url, std::function<void(bool)> completion) {
    opened_.push_back(url);
    const bool done = opener_ ? opener_(url) : false;
    if (completion) {
        // Queued rather than called here, so the completion does not run inside open().
        dispatch::DispatchQueue::main().async([completion = std::move(completion), done] { completion(done); });
    }
}

}  // namespace platform::ui
