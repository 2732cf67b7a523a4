#pragma once

#include "platform/ui/image.h"

#include <memory>
#include <string>

namespace platform::ui {

class DrawingRecorder;
class UIView;

// Renders a view and its subtree, as the screen would show it, into a new
// image of the view's bounds size times `scale` (pixels per point). Lays
// the tree out first. A transparent background stays transparent. What is
// drawn is also told to `recorder` when one is given.
std::shared_ptr<UIImage> snapshotImage(UIView& view, double scale = 1.0, DrawingRecorder* recorder = nullptr);

// The same, written to a PNG file (atomically: temporary file, rename).
// False, with the reason in `error`, when the file cannot be written.
bool writePNG(UIView& view, const std::string& path, double scale = 1.0, std::string* error = nullptr);

}  // namespace platform::ui
