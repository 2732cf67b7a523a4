/*
 * Keeps one process-wide table from names to maker functions. Looking a name up wraps its maker in
 * a new UIStoryboard, which calls it anew for each initial screen asked for.
 */
#include "platform/ui/storyboard.h"

#include <map>

namespace platform::ui {

namespace {

// Built on first use, so a registration made during static initialisation finds the map ready.
std::map<std::string, UIStoryboard::InitialViewControllerMaker>& storyboards() {
    static std::map<std::string, UIStoryboard::InitialViewControllerMaker> registered;
    return registered;
}

}  // namespace

void UIStoryboard::registerStoryboard(const std::string& name, InitialViewControllerMaker maker) {
    storyboards()[name] = std::move(maker);
}

std::shared_ptr<UIStoryboard> UIStoryboard::storyboard(const std::string& name) {
    const auto found = storyboards().find(name);
    return found != storyboards().end() ? std::make_shared<UIStoryboard>(found->second) : nullptr;
}

}  // namespace platform::ui
