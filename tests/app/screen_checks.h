#pragma once

#include "app/main_storyboard.h"
#include "platform/ui/image.h"

#include <cmath>
#include <optional>

namespace zov::test {

// Whether a pixel is `colour`, give or take the rounding of 8-bit channels.
inline bool isColour(const std::optional<platform::ui::UIColor>& pixel, const platform::ui::UIColor& colour) {
    return pixel && std::abs(pixel->red() - colour.red()) < 2.0 / 255 &&
           std::abs(pixel->green() - colour.green()) < 2.0 / 255 && std::abs(pixel->blue() - colour.blue()) < 2.0 / 255;
}

// The share of the plug-in area, on a picture of the main screen, that is
// drawn by something in it: neither the screen behind a hidden area nor the
// bare area. An embedded editor covers most of it; an empty area nothing.
inline double pluginAreaDrawn(const platform::ui::UIImage& screen) {
    using S = MainStoryboard;
    int drawn = 0;
    int all = 0;
    for (int y = static_cast<int>(S::kBarHeight); y < screen.pixelHeight(); ++y) {
        for (int x = 0; x < screen.pixelWidth(); ++x) {
            const auto pixel = screen.pixel(x, y);
            drawn += !isColour(pixel, S::kScreenColor) && !isColour(pixel, S::kPluginAreaColor) ? 1 : 0;
            ++all;
        }
    }
    return all == 0 ? 0.0 : static_cast<double>(drawn) / all;
}

}  // namespace zov::test
