/*
 * Reads the pixels of a running application's window to tell which screen it shows and how far it
 * differs from the application's own picture, and drives the controls with a pointer. Points are
 * given in main screen coordinates and mapped through the scale and offsets of the picture in the
 * window. The walk through the controls alternates clicks with waits on the log or the pixels, so
 * that each click meets the screen it is meant for.
 */
#include "tests/app/window_checks.h"

#include "app/main_storyboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace zov::test {

using namespace std::chrono_literals;
using platform::ui::UIColor;
using zov::MainStoryboard;

int differingPixels(const std::string& display, unsigned long window, const platform::ui::UIImage& own,
                    const PictureInWindow& picture) {
    const auto shown = shownPixels(display, window);
    if (shown.pixels.empty()) return -1;
    // A scaled or shifted picture has no one-to-one pixels to compare, so sample points are
    // compared instead.
    if (picture.scale != 1.0 || picture.left != 0 || picture.top != 0) {
        return differingPoints(
            [&](int x, int y) -> std::optional<UIColor> {
                // A point that maps outside the window has no colour to give.
                if (x < 0 || y < 0 || x >= shown.width || y >= shown.height) return std::nullopt;
                return shown.at(x, y);
            },
            shown.bitsPerChannel, own, picture);
    }
    int differing = 0;
    for (int y = 0; y < shown.height; ++y) {
        for (int x = 0; x < shown.width; ++x) {
            const auto expected = own.pixel(x, y);
            // A window pixel the picture does not reach counts as differing, so a window larger
            // than the picture cannot match.
            differing += !expected || !near(shown.at(x, y), *expected, shown.bitsPerChannel) ? 1 : 0;
        }
    }
    return differing;
}

std::optional<Showing> showing(const WindowedApplication& session, const PictureInWindow& picture) {
    const auto shown = shownPixels(session.display, session.window);
    if (shown.pixels.empty()) return std::nullopt;
    const auto at = [&](double x, double y) { return shown.at(picture.x(x), picture.y(y)); };
    // The order of the tests matters: the light bar and the main screen's colour are ruled out
    // first, and only then does a second point, at the right, tell the last two apart. The same
    // colour there means no button, hence the picker.
    const UIColor bar = at(700, 20);
    if (bar.red() > 0.9) return Showing::helpScreen;
    if (near(bar, MainStoryboard::kBarColor, shown.bitsPerChannel)) return Showing::mainScreen;
    return near(at(996, 24), bar, shown.bitsPerChannel) ? Showing::documentPicker : Showing::presetBrowser;
}

void waitForShowing(const WindowedApplication& session, const PictureInWindow& picture, Showing screen) {
    // An unreadable window gives no value, which equals no screen, so the wait simply goes on.
    EXPECT_TRUE(waitFor([&] { return showing(session, picture) == screen; }))
        << "waiting for screen " << static_cast<int>(screen) << "\n"
        << session.log();
}

void clickEveryControl(WindowedApplication& session, const PictureInWindow& picture) {
    const auto at = [&](double x, double y) { return session.at(picture.x(x), picture.y(y)); };
    const auto click = [&](double x, double y) { session.xdotool(at(x, y) + "click 1"); };
    const std::string delay = "unit received parameter : address:3,";

    click(76, 32);  // Unit
    // The drag passes through a point halfway, going 80 points up in two moves with the button
    // held.
    session.xdotool(at(490, 641) + "mousedown 1 " + at(490, 601) + at(490, 561) + "mouseup 1");
    click(212, 32);  // Play
    ASSERT_TRUE(session.waitForLine("AUEnginePlayer: Audio engine starting.", 1));
    // Looked at only after Play's line has come, as the drag was sent before that click.
    EXPECT_GT(session.count(delay), 0u) << "the editor is shown and its slider takes a drag";
    click(212, 32);  // Stop
    ASSERT_TRUE(session.waitForLine("AUEnginePlayer: Audio engine stopping.", 1));
    click(500, 118);  // PRESETS
    // Close and the picker's Cancel share the point (64, 32), so the screen must be known before
    // it is clicked.
    waitForShowing(session, picture, Showing::presetBrowser);
    click(64, 32);  // the browser's Close
    waitForShowing(session, picture, Showing::mainScreen);
    click(500, 118);  // PRESETS
    waitForShowing(session, picture, Showing::presetBrowser);
    click(854, 32);  // Import
    waitForShowing(session, picture, Showing::documentPicker);
    click(64, 32);  // the picker's Cancel
    ASSERT_TRUE(session.waitForLine("The document picker was canceled.", 1));
    waitForShowing(session, picture, Showing::mainScreen);
    click(812, 32);  // Help
    ASSERT_TRUE(session.waitForLine("ShowHelp", 1));
    waitForShowing(session, picture, Showing::helpScreen);
    click(972, 26);  // Done
    waitForShowing(session, picture, Showing::mainScreen);
    click(948, 32);  // Info
    ASSERT_TRUE(session.waitForLine("showInfo", 1));
    waitForShowing(session, picture, Showing::helpScreen);
    click(972, 26);  // Done
    waitForShowing(session, picture, Showing::mainScreen);
    click(212, 32);  // Play
    // The number is the occurrence waited for: the first start is already in the log, so this one
    // must be the second.
    ASSERT_TRUE(session.waitForLine("AUEnginePlayer: Audio engine starting.", 2));
    // One for each click on PRESETS above, so the session must not have opened the browser before.
    EXPECT_EQ(session.count("showPresets"), 2u);
}

PictureInWindow pictureInWindowOf(int width, int height) {
    // The tighter side sets the scale and the other gets bars. A window twice kWidth wide and
    // kHeight tall gives min(2, 1) = 1, a left bar of half kWidth and no top bar. Halving whole
    // pixels leaves an odd one at the right or bottom.
    const double scale = std::min(width / MainStoryboard::kWidth, height / MainStoryboard::kHeight);
    return {scale, (width - static_cast<int>(std::lround(MainStoryboard::kWidth * scale))) / 2,
            (height - static_cast<int>(std::lround(MainStoryboard::kHeight * scale))) / 2};
}

}  // namespace zov::test
