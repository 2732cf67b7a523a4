#pragma once

#include "app/view_controller.h"
#include "platform/ui/color.h"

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
    // The screen behind the hidden plug-in area, the bar, the buttons' faces
    // and the plug-in area where the editor leaves it bare.
    static constexpr platform::ui::UIColor kScreenColor = platform::ui::UIColor::white(0.12, 1);
    static constexpr platform::ui::UIColor kBarColor = platform::ui::UIColor::white(0.2, 1);
    static constexpr platform::ui::UIColor kButtonColor = platform::ui::UIColor::white(0.3, 1);
    static constexpr platform::ui::UIColor kPluginAreaColor = platform::ui::UIColor::white(0.05, 1);

    // Makes the storyboard known as the application's "Main".
    static void registerStoryboard();
    // A new main screen; its view is made, and its outlets connected, when
    // the view is first asked for.
    static std::shared_ptr<ViewController> instantiateInitialViewController();
};

}  // namespace zov
