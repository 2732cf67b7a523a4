#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform::ui {

class UIViewController;

// A storyboard, built in code: what its initial screen is, registered under
// the storyboard's name. The initial screen comes with its view tree laid
// out, its outlets connected, its actions bound and its segues registered.
// Main thread only.
class UIStoryboard {
public:
    using InitialViewControllerMaker = std::function<std::shared_ptr<UIViewController>()>;

    // A second registration under the same name replaces the first.
    static void registerStoryboard(const std::string& name, InitialViewControllerMaker maker);
    // Null when no storyboard of that name is registered.
    static std::shared_ptr<UIStoryboard> storyboard(const std::string& name);

    explicit UIStoryboard(InitialViewControllerMaker maker) : maker_(std::move(maker)) {}

    // A new instance of the initial screen.
    std::shared_ptr<UIViewController> instantiateInitialViewController() const { return maker_(); }

private:
    InitialViewControllerMaker maker_;
};

}  // namespace platform::ui
