#include "platform/ui/window_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace platform::ui {
void PrintTo(const PixelRect& r, std::ostream* os) { *os << r.x << "," << r.y << " " << r.width << "x" << r.height; }
}  // namespace platform::ui

namespace {

using namespace platform::ui;

// The container's main screen, in points.
constexpr CGSize kScreen{1024, 832};

// The window in the usable area of its screen: whole, centred, scaled down
// where the area is smaller, never up; where the window system tells of no
// area, at its size wherever it is put.
TEST(WindowFit, AWindowFitsItsScreensUsableAreaCentredAndNeverGrows) {
    struct Case {
        const char* name;
        PixelRect area;
        PixelRect frame;
        double scale;
    };
    const Case cases[] = {
        {"a larger screen", {0, 0, 1280, 1024}, {128, 96, 1024, 832}, 1.0},
        {"its own size", {0, 0, 1024, 832}, {0, 0, 1024, 832}, 1.0},
        {"a small panel", {0, 0, 800, 480}, {104, 0, 591, 480}, 480.0 / 832},
        {"a screen turned to portrait", {0, 0, 480, 640}, {0, 125, 480, 390}, 480.0 / 1024},
        {"under a panel of 24", {0, 24, 1024, 576}, {157, 24, 709, 576}, 576.0 / 832},
        {"the second monitor", {1920, 0, 800, 600}, {1920 + 31, 0, 738, 600}, 600.0 / 832},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowFit fit = fitWindow(kScreen, c.area);
        EXPECT_TRUE(fit.placed);
        EXPECT_EQ(fit.area, c.area);
        EXPECT_DOUBLE_EQ(fit.scale, c.scale);
        EXPECT_EQ(fit.frame, c.frame);
    }
    const WindowFit unknown = fitWindow(kScreen, {});
    EXPECT_FALSE(unknown.placed);
    EXPECT_EQ(unknown.scale, 1.0);
    EXPECT_EQ(unknown.frame.width, 1024);
    EXPECT_EQ(unknown.frame.height, 832);
}

// A window of the size asked for is all picture, at the scale it was
// fitted with. One given another size (sway tiles a window asked for at
// 985 by 800 at 1276 by 773) shows the picture as large as it fits, its
// proportions kept, centred, with bars beside it: the picture used to be
// stretched to the window, text and all. Touches map through the same
// scale and offset: the middle of every pixel of the picture lies in the
// tree, the pixels of the bars outside it, and the corners come back.
TEST(WindowFit, AWindowOfAnotherSizeShowsThePictureWithItsProportionsAndTakesTouchesAlike) {
    const WindowFit asked = fitWindow(kScreen, {0, 0, 1280, 800});
    ASSERT_EQ(asked.frame.width, 985);
    ASSERT_EQ(asked.frame.height, 800);
    struct Case {
        const char* name;
        int width, height;
        PixelRect picture;
    };
    const Case cases[] = {
        {"as asked", 985, 800, {0, 0, 985, 800}},
        {"tiled by sway", 1276, 773, {(1276 - 951) / 2, 0, 951, 773}},
        {"a tall tile", 985, 1600, {0, (1600 - 800) / 2, 985, 800}},
        {"a wide tile", 2048, 800, {(2048 - 985) / 2, 0, 985, 800}},
        {"twice as large", 2048, 1664, {0, 0, 2048, 1664}},
        {"a sliver", 1024, 100, {(1024 - 123) / 2, 0, 123, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PictureFit picture = fitPicture(kScreen, c.width, c.height, asked);
        EXPECT_EQ(picture.rect, c.picture);
        if (c.width == asked.frame.width && c.height == asked.frame.height) {
            EXPECT_EQ(picture.scale, asked.scale);
        }
        // The proportions, to the rounding of a pixel.
        EXPECT_NEAR(picture.rect.width / picture.scale, kScreen.width, 1.0 / picture.scale);
        EXPECT_NEAR(picture.rect.height / picture.scale, kScreen.height, 1.0 / picture.scale);
        const PixelRect& r = picture.rect;
        const CGPoint topLeft = pointUnderPixel(picture, r.x, r.y);
        const CGPoint bottomRight = pointUnderPixel(picture, r.x + r.width - 1, r.y + r.height - 1);
        EXPECT_GT(topLeft.x, 0);
        EXPECT_GT(topLeft.y, 0);
        EXPECT_LT(topLeft.x, 1.0 / picture.scale);
        EXPECT_LT(topLeft.y, 1.0 / picture.scale);
        EXPECT_LT(bottomRight.x, kScreen.width);
        EXPECT_LT(bottomRight.y, kScreen.height);
        EXPECT_GT(bottomRight.x, kScreen.width - 1.5 / picture.scale);
        EXPECT_GT(bottomRight.y, kScreen.height - 1.5 / picture.scale);
        if (r.x > 0) {
            EXPECT_LT(pointUnderPixel(picture, r.x - 1, r.y).x, 0) << "the bar on the left";
            EXPECT_GT(pointUnderPixel(picture, r.x + r.width, r.y).x, kScreen.width) << "the bar on the right";
        }
        if (r.y > 0) {
            EXPECT_LT(pointUnderPixel(picture, r.x, r.y - 1).y, 0) << "the bar above";
            EXPECT_GT(pointUnderPixel(picture, r.x, r.y + r.height).y, kScreen.height) << "the bar below";
        }
        // A control's point of the tree, and the pixel that shows it.
        const CGPoint play{212, 32};
        const int px = r.x + static_cast<int>(std::floor(play.x * picture.scale));
        const int py = r.y + static_cast<int>(std::floor(play.y * picture.scale));
        const CGPoint back = pointUnderPixel(picture, px, py);
        EXPECT_NEAR(back.x, play.x, 1.0 / picture.scale);
        EXPECT_NEAR(back.y, play.y, 1.0 / picture.scale);
    }
}

// A Wayland window's area, decorations and all: within the bounds the
// compositor gives (KWin's leave out the title bar it draws: 1024 by 563 of
// an output of 1024 by 600), less the room kept for decorations where the
// compositor gives no bounds (sway 1.7, weston's desktop shell), where it
// draws the decorations itself (sway) but its bounds leave them no room, or
// where it leaves them to the client (weston, GNOME's Mutter, under which
// SDL draws a title bar of its own).
TEST(WindowFit, AWaylandWindowLeavesRoomForTheDecorationsItsCompositorDraws) {
    const PixelRect output{0, 0, 1024, 600};
    const PixelRect lessRoom{0, 0, 1024 - kDecorationRoomWidth, 600 - kDecorationRoomHeight};
    struct Case {
        const char* name;
        CompositorHints hints;
        PixelRect area;
    };
    const Case cases[] = {
        {"nothing said", {}, output},
        {"bounds, no decorations", {.boundsWidth = 1024, .boundsHeight = 600, .answered = true}, output},
        {"bounds without the compositor's title bar",
         {.boundsWidth = 1024, .boundsHeight = 563, .decoratesItself = true, .answered = true},
         {0, 0, 1024, 563}},
        {"bounds beyond the output", {.boundsWidth = 2048, .boundsHeight = 1200, .answered = true}, output},
        {"the compositor's decorations and no bounds", {.decoratesItself = true, .answered = true}, lessRoom},
        {"the compositor's decorations and bounds that leave them no room",
         {.boundsWidth = 1024, .boundsHeight = 600, .decoratesItself = true, .answered = true},
         lessRoom},
        // weston's desktop shell: the window was as tall as the output, and
        // SDL's title bar of 24 points above it; without that title bar, it
        // was still placed below weston's panel of 32, its bottom past the
        // output's.
        {"the client's title bar and no bounds", {.clientDecorates = true, .answered = true}, lessRoom},
        {"no decorations and no bounds", {.answered = true}, lessRoom},
        {"the client's title bar and bounds that leave it no room",
         {.boundsWidth = 1024, .boundsHeight = 600, .clientDecorates = true, .answered = true},
         lessRoom},
        // GNOME's Mutter: bounds of its work area, below its top bar, which
        // SDL's title bar is part of.
        {"the client's title bar within bounds",
         {.boundsWidth = 1024, .boundsHeight = 568, .clientDecorates = true, .answered = true},
         {0, 0, 1024 - kDecorationRoomWidth, 568 - kDecorationRoomHeight}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(areaForAWaylandWindow(output, c.hints), c.area);
    }
    EXPECT_TRUE(areaForAWaylandWindow({}, {.decoratesItself = true, .answered = true}).empty())
        << "an output SDL does not know stays unknown";
    const PixelRect panel{0, 0, 800, 480};
    const WindowFit onWeston = fitWindow(kScreen, areaForAWaylandWindow(panel, {.clientDecorates = true, .answered = true}));
    EXPECT_LE(onWeston.frame.height + 24 + 32, 480) << "SDL's title bar and the window below weston's panel";
    const WindowFit fit = fitWindow(
        kScreen, areaForAWaylandWindow(output, {.boundsWidth = 1024, .boundsHeight = 563, .decoratesItself = true, .answered = true}));
    EXPECT_LE(fit.frame.height, 563);
}

}  // namespace
