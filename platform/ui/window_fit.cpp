#include "platform/ui/window_fit.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {

int wholePixels(double length) { return std::max(1, static_cast<int>(std::lround(length))); }

}  // namespace

WindowFit fitWindow(CGSize size, PixelRect area) {
    WindowFit fit;
    fit.area = area;
    fit.placed = !area.empty() && size.width > 0 && size.height > 0;
    if (fit.placed) {
        fit.scale = std::min({1.0, area.width / size.width, area.height / size.height});
    }
    fit.frame.width = wholePixels(size.width * fit.scale);
    fit.frame.height = wholePixels(size.height * fit.scale);
    if (fit.placed) {
        fit.frame.x = area.x + (area.width - fit.frame.width) / 2;
        fit.frame.y = area.y + (area.height - fit.frame.height) / 2;
    }
    return fit;
}

PixelRect areaForAWaylandWindow(const PixelRect& output, const CompositorHints& hints) {
    if (output.empty()) {
        return output;
    }
    PixelRect area = output;
    const bool bounded = hints.boundsWidth > 0 && hints.boundsHeight > 0;
    if (bounded) {
        area.width = std::min(area.width, hints.boundsWidth);
        area.height = std::min(area.height, hints.boundsHeight);
    }
    // Room is left where the compositor gives no bounds, as it then says
    // nothing of its decorations or its panels (weston places a window
    // below its panel); wherever SDL draws a title bar itself, as it is part
    // of the window, which the bounds are for, and they never leave room for
    // it; and where the compositor's own decorations come around the window
    // but its bounds leave them none.
    if ((hints.answered && !bounded) || hints.clientDecorates ||
        (hints.decoratesItself && area.height >= output.height)) {
        area.width = std::max(1, area.width - kDecorationRoomWidth);
        area.height = std::max(1, area.height - kDecorationRoomHeight);
    }
    return area;
}

PictureFit fitPicture(CGSize size, int width, int height, const WindowFit& asked) {
    PictureFit picture;
    if (width == asked.frame.width && height == asked.frame.height) {
        picture.rect = {0, 0, width, height};
        picture.scale = asked.scale;
        return picture;
    }
    if (width <= 0 || height <= 0 || size.width <= 0 || size.height <= 0) {
        picture.rect = {0, 0, std::max(width, 1), std::max(height, 1)};
        picture.scale = asked.scale;
        return picture;
    }
    picture.scale = std::min(width / size.width, height / size.height);
    picture.rect.width = std::min(width, wholePixels(size.width * picture.scale));
    picture.rect.height = std::min(height, wholePixels(size.height * picture.scale));
    picture.rect.x = (width - picture.rect.width) / 2;
    picture.rect.y = (height - picture.rect.height) / 2;
    return picture;
}

CGPoint pointUnderPixel(const PictureFit& picture, int x, int y) {
    return {(x - picture.rect.x + 0.5) / picture.scale, (y - picture.rect.y + 0.5) / picture.scale};
}

}  // namespace platform::ui
