#pragma once

#include "app/view_controller.h"

#include <memory>

namespace zov {

// The container's main storyboard: its initial screen is the main screen,
// a bar of buttons over the 4:3 plug-in area, with the six outlets
// connected, the four actions and the information button bound, and the
// segues "ShowHelp", "showInfo" and "showHelp" leading to the help screen.
class MainStoryboard {
public:
    // The size of the main screen: the bar over a 1024 by 768 plug-in area.
    static constexpr double kWidth = 1024.0;
    static constexpr double kBarHeight = 64.0;
    static constexpr double kHeight = kBarHeight + 768.0;

    // Makes the storyboard known as the application's "Main".
    static void registerStoryboard();
    // A new main screen; its view is made and connected, not yet loaded
    // into the screen's life (viewDidLoad runs when it is first shown).
    static std::shared_ptr<ViewController> instantiateInitialViewController();
};

}  // namespace zov
