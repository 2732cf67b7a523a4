#pragma once

#include "platform/foundation/url.h"
#include "platform/ui/view_controller.h"

#include <string>
#include <vector>

namespace platform::ui {

// The share sheet for a list of items (here: file addresses). Presented
// modally; the platform's share targets are not part of this layer, so it
// only holds what it was asked to share.
class UIActivityViewController : public UIViewController {
public:
    explicit UIActivityViewController(std::vector<foundation::URL> activityItems)
        : activityItems_(std::move(activityItems)) {}

    const std::vector<foundation::URL>& activityItems() const { return activityItems_; }
    std::vector<std::string> excludedActivityTypes;

private:
    std::vector<foundation::URL> activityItems_;
};

}  // namespace platform::ui
