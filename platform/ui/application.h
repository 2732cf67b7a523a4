#pragma once

#include "platform/foundation/url.h"
#include "platform/ui/application_delegate.h"

#include <functional>
#include <memory>
#include <vector>

namespace platform::ui {

// The running application: its delegate, and opening addresses in the
// system's browser. The opener is a host's to install (a desktop host hands
// the address to its browser); without one the request is only recorded.
// Main thread only.
class UIApplication {
public:
    static UIApplication& shared();

    // The application's own code; UIApplicationMain sets it.
    const std::shared_ptr<UIApplicationDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<UIApplicationDelegate> delegate) { delegate_ = std::move(delegate); }

    using URLOpener = std::function<bool(const foundation::URL&)>;
    void setURLOpener(URLOpener opener) { opener_ = std::move(opener); }

    // Asks for the address to be opened; the completion gets whether it
    // was, on the main queue.
    void open(const foundation::URL& url, std::function<void(bool)> completion = {});
    const std::vector<foundation::URL>& openedURLs() const { return opened_; }
    void clearOpenedURLs() { opened_.clear(); }

private:
    std::shared_ptr<UIApplicationDelegate> delegate_;
    URLOpener opener_;
    std::vector<foundation::URL> opened_;
};

}  // namespace platform::ui
