#pragma once

#include "app/main_storyboard.h"
#include "platform/ui/image.h"

#include <algorithm>
#include <cmath>
#include <functional>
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

// Whether `shown` is `expected`, give or take the rounding of a screen of
// `bits` bits a channel and of 8-bit pictures.
inline bool near(const platform::ui::UIColor& shown, const platform::ui::UIColor& expected, int bits) {
    const double step = 1.0 / ((1 << bits) - 1) + 2.0 / 255;
    return std::abs(shown.red() - expected.red()) <= step && std::abs(shown.green() - expected.green()) <= step &&
           std::abs(shown.blue() - expected.blue()) <= step;
}

// Where a window shows the picture of the main screen: its scale, and its
// top left in the window (beside it, where the window has other
// proportions than the picture, bars).
struct PictureInWindow {
    double scale = 1.0;
    int left = 0;
    int top = 0;
    // The window's pixel that shows point x, y of the main screen.
    int x(double at) const { return left + static_cast<int>(std::lround(at * scale)); }
    int y(double at) const { return top + static_cast<int>(std::lround(at * scale)); }
};

// Points every 8 of the application's own picture of its screen (`own`)
// around which it is of one colour (away from edges and text, which
// scaling draws anew) that a window does not show where its picture puts
// them. `shownAt` gives the window's pixels, `bits` a channel; nothing
// where the window cannot be read.
inline int differingPoints(const std::function<std::optional<platform::ui::UIColor>(int, int)>& shownAt, int bits,
                           const platform::ui::UIImage& own, const PictureInWindow& picture) {
    int differing = 0;
    const int reach = static_cast<int>(std::ceil(2.0 / std::min(1.0, picture.scale)));
    for (int y = reach; y + reach < own.pixelHeight(); y += 8) {
        for (int x = reach; x + reach < own.pixelWidth(); x += 8) {
            const auto expected = own.pixel(x, y);
            bool flat = expected.has_value();
            for (int dy = -reach; flat && dy <= reach; ++dy) {
                for (int dx = -reach; flat && dx <= reach; ++dx) {
                    const auto around = own.pixel(x + dx, y + dy);
                    flat = around && near(*around, *expected, 8);
                }
            }
            if (flat) {
                const auto shown = shownAt(picture.x(x), picture.y(y));
                differing += shown && near(*shown, *expected, bits) ? 0 : 1;
            }
        }
    }
    return differing;
}

}  // namespace zov::test
