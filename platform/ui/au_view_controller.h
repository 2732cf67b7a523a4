#pragma once

#include "platform/ui/view_controller.h"

namespace platform::ui {

// The editor of an audio unit: the view controller an audio-unit extension
// gives its host, which embeds the controller's view. On this platform it
// is a view controller like any other.
using AUViewControllerBase = UIViewController;

class AUViewController : public UIViewController {};

}  // namespace platform::ui
