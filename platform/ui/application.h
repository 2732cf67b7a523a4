#pragma once

#include "platform/foundation/url.h"

#include <functional>
#include <vector>

namespace platform::ui {

// The running application: opens addresses in the system's browser. The
// opener is a host's to install (a desktop host hands the address to its
// browser); without one the request is only recorded. Main thread only.
class UIApplication {
public:
    static UIApplication& shared();

    using URLOpener = std::function<bool(const foundation::URL&)>;
    void setURLOpener(URLOpener opener) { opener_ = std::move(opener); }

    // Asks for the address to be opened; the completion gets whether it
    // was, on the main queue.
    void open(const foundation::URL& url, std::function<void(bool)> completion = {});
    const std::vector<foundation::URL>& openedURLs() const { return opened_; }
    void clearOpenedURLs() { opened_.clear(); }

private:
    URLOpener opener_;
    std::vector<foundation::URL> opened_;
};

}  // namespace platform::ui
