// The application's window under a tiling window manager, i3, on a nested
// X server (Xephyr) whose screen xrandr resizes. i3 floats a window of a
// fixed size and tiles it where asked, and says neither how large its
// frames are (_NET_FRAME_EXTENTS) nor what of the screen is usable
// (_NET_WORKAREA). The window's size and place and its frame are read back
// from X, what it shows is compared with the application's own picture of
// its screen, and every control is clicked through the window system
// (xdotool). Where i3 is not installed or does not start, the tests say why
// and skip.

#include "app/main_storyboard.h"
#include "platform/ui/image.h"
#include "platform/ui/window_fit.h"
#include "tests/app/screen_checks.h"
#include "tests/app/window_checks.h"
#include "tests/app/window_managers.h"
#include "tests/app/windowed_application.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::ui::PixelRect;
using zov::MainStoryboard;
using zov::test::clickEveryControl;
using zov::test::differingPixels;
using zov::test::I3;
using zov::test::onPath;
using zov::test::PictureInWindow;
using zov::test::pictureInWindowOf;
using zov::test::readFile;
using zov::test::waitFor;
using zov::test::WindowedApplication;

using XConnection = std::unique_ptr<Display, decltype(&XCloseDisplay)>;

// The frame around a window: the child of the root that holds it, its
// border included.
std::optional<PixelRect> frameAround(const std::string& display, unsigned long window) {
    XConnection x(XOpenDisplay(display.c_str()), XCloseDisplay);
    if (!x) return std::nullopt;
    Window top = window;
    for (;;) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(x.get(), top, &root, &parent, &children, &count) == 0) return std::nullopt;
        if (children != nullptr) XFree(children);
        if (parent == 0 || parent == root) break;
        top = parent;
    }
    Window root = 0;
    int left = 0, topEdge = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (XGetGeometry(x.get(), top, &root, &left, &topEdge, &width, &height, &border, &depth) == 0) return std::nullopt;
    return PixelRect{left, topEdge, static_cast<int>(width + 2 * border), static_cast<int>(height + 2 * border)};
}

struct Placed {
    zov::test::WindowPlace window;
    PixelRect frame;
};
std::optional<Placed> placed(const WindowedApplication& session) {
    const auto window = zov::test::placeOf(session.display, session.window);
    const auto frame = frameAround(session.display, session.window);
    if (!window || !frame) return std::nullopt;
    return Placed{*window, *frame};
}

std::string describe(const std::optional<Placed>& at) {
    if (!at) return "no window";
    const auto& w = at->window;
    const auto& f = at->frame;
    return "the window " + std::to_string(w.width) + "x" + std::to_string(w.height) + " at " + std::to_string(w.x) +
           "," + std::to_string(w.y) + " in a frame " + std::to_string(f.width) + "x" + std::to_string(f.height) +
           " at " + std::to_string(f.x) + "," + std::to_string(f.y);
}

// The room a frame takes around the window on each side.
struct Borders {
    int left = 0, top = 0, right = 0, bottom = 0;
};
Borders bordersOf(const Placed& at) {
    const auto& w = at.window;
    const auto& f = at.frame;
    return {w.x - f.x, w.y - f.y, f.x + f.width - w.x - w.width, f.y + f.height - w.y - w.height};
}

// The window's size where it floats in a frame of `borders` whole on a
// screen of `width` by `height`, as large as the screen less the frame
// lets it be; the scale of its picture.
struct FloatingSize {
    int width = 0;
    int height = 0;
    double scale = 0;
};
FloatingSize floatingSize(int width, int height, const Borders& b) {
    const double scale = std::min({1.0, (width - b.left - b.right) / MainStoryboard::kWidth,
                                   (height - b.top - b.bottom) / MainStoryboard::kHeight});
    return {static_cast<int>(std::lround(MainStoryboard::kWidth * scale)),
            static_cast<int>(std::lround(MainStoryboard::kHeight * scale)), scale};
}

// Waits until the floating window is whole on a screen of `width` by
// `height`, frame and all, centred, and as large as the screen less the
// frame lets it be; its frame's borders, and the scale of its picture.
struct Floating {
    Borders borders;
    double scale = 0;
};
Floating expectWholeOnScreen(const WindowedApplication& session, int width, int height) {
    std::optional<Placed> at;
    Floating floating;
    const bool whole =
        waitFor([&] {
            at = placed(session);
            if (!at)
                return false;
            const auto& w = at->window;
            const auto& f = at->frame;
            floating.borders = bordersOf(*at);
            const FloatingSize size = floatingSize(width, height, floating.borders);
            floating.scale = size.scale;
            return f.x >= 0 && f.y >= 0 && f.x + f.width <= width && f.y + f.height <= height &&
                   std::abs(f.x - (width - f.x - f.width)) <= 1 && std::abs(f.y - (height - f.y - f.height)) <= 1 &&
                   w.width == size.width && w.height == size.height;
        });
    EXPECT_TRUE(whole) << "on " << width << "x" << height << ": " << describe(at);
    return floating;
}

// The sizes the window asks the window manager for. Each fit sets the
// window's size hints (WM_NORMAL_HINTS) anew, its least and its most size
// both the size asked for; i3 floats the window at that size, and keeps a
// tiled one in its tile whatever it asks.
class AskedSizes {
public:
    AskedSizes(const std::string& display, unsigned long window)
        : x_(XOpenDisplay(display.c_str()), XCloseDisplay), window_(window) {
        if (!x_) return;
        XSelectInput(x_.get(), window_, PropertyChangeMask);
        XSync(x_.get(), False);
    }
    // The size asked for last; none where the window asks for none.
    std::optional<std::pair<int, int>> last() const {
        XSizeHints hints{};
        long supplied = 0;
        if (!x_ || XGetWMNormalHints(x_.get(), window_, &hints, &supplied) == 0 || (hints.flags & PMaxSize) == 0) {
            return std::nullopt;
        }
        return std::pair{hints.max_width, hints.max_height};
    }
    // How many times the window asked since the last count.
    int count() {
        if (!x_) return -1;
        XSync(x_.get(), False);
        int asked = 0;
        while (XPending(x_.get()) > 0) {
            XEvent event;
            XNextEvent(x_.get(), &event);
            asked += event.type == PropertyNotify && event.xproperty.window == window_ &&
                     event.xproperty.atom == XA_WM_NORMAL_HINTS && event.xproperty.state == PropertyNewValue;
        }
        return asked;
    }

private:
    XConnection x_;
    unsigned long window_;
};

// Waits until the window shows the application's own picture of its
// screen (`own`) as large as it fits in the size X says the window has;
// where the picture goes.
PictureInWindow expectPictureAtTheRealSize(const WindowedApplication& session, const platform::ui::UIImage& own) {
    PictureInWindow picture;
    int differing = -1;
    std::optional<zov::test::WindowPlace> place;
    EXPECT_TRUE(waitFor([&] {
        place = zov::test::placeOf(session.display, session.window);
        if (!place)
            return false;
        picture = pictureInWindowOf(place->width, place->height);
        differing = differingPixels(session.display, session.window, own, picture);
        return differing == 0;
    })) << differing
        << " points differ in the window of "
        << (place ? std::to_string(place->width) + "x" + std::to_string(place->height) : std::string("no size"));
    return picture;
}

// Why the application cannot be run under i3 on the session's display:
// the programs the test drives are missing, or i3 is, or it did not
// start; empty where i3 runs there.
std::string whyNoI3(const WindowedApplication& session, std::optional<I3>& i3) {
    if (!onPath("Xvfb") || !onPath("Xephyr") || !onPath("xrandr") || !onPath("xdotool")) {
        return "Xvfb, Xephyr, xrandr and xdotool are needed (scripts/install-deps installs them)";
    }
    EXPECT_FALSE(session.display.empty()) << readFile(session.dir / "xvfb.log") << readFile(session.dir / "xephyr.log");
    if (session.display.empty()) return "no nested display";
    i3.emplace(session);
    return i3->why;
}

class FloatingUnderI3 : public testing::TestWithParam<const char*> {};

// i3 floats the window, which asks for a fixed size, and puts its frame
// where the window asked to be, its title bar above the window: the window
// is fitted again with the frame measured, so that all of it, frame and
// all, is on the screen, centred, as large as the screen lets it be, and
// every control can be clicked. Its bottom used to lie below the screen
// (22 px of it at 1366 by 768: the editor's lowest controls showed only a
// sliver, at 800 by 480 they were gone).
TEST_P(FloatingUnderI3, TheWholeWindowIsOnTheScreenFrameAndAllAndEveryControlClicks) {
    int width = 0, height = 0;
    ASSERT_EQ(std::sscanf(GetParam(), "%dx%d", &width, &height), 2);
    WindowedApplication session(WindowedApplication::InXephyr{}, GetParam());
    std::optional<I3> i3;
    if (const std::string why = whyNoI3(session, i3); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(session.start());
    const double scale = expectWholeOnScreen(session, width, height).scale;
    clickEveryControl(session, {scale});
    const std::string file = session.screenshot("screen.png");
    ASSERT_FALSE(file.empty());
    const auto own = platform::ui::UIImage::fromFile(file);
    ASSERT_TRUE(own);
    EXPECT_TRUE(waitFor([&] { return differingPixels(session.display, session.window, *own, {scale}) == 0; }))
        << differingPixels(session.display, session.window, *own, {scale}) << " points differ";
    session.app->send("quit");
    EXPECT_EQ(session.app->exitStatus(), 0) << session.log();
}

INSTANTIATE_TEST_SUITE_P(Screens, FloatingUnderI3, testing::Values("1366x768", "1280x800", "800x480"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string("Of") + info.param;
                         });

// How many fits the window may ask of i3 for each change of its screen or
// of how i3 shows it: one for the new screen, one more where i3 tiled or
// floated it outside the screen it had asked to fit, and one to spare. A
// window that fights its manager asks hundreds a second.
constexpr int kFitsForEachChange = 3;

// The window tiled by i3, its screen changed again and again in quick
// succession (a laptop docked, one mode set after another): the picture
// fits the size the window has as X says it, and every control clicks
// there; after each change the window asks for the size at which it floats
// whole on the new screen in the frame it floated in, which i3 floats it
// at. Made floating again, and fullscreen and back (its screen made
// smaller meanwhile), the window is whole on the screen, frame and all.
// Throughout, it asks i3 for a few fits for each change and no more. The picture used to be fitted to the size the
// application had last asked for, which i3 does not give a tiled window,
// drawn at the top left of the tile with its bottom cut off (12 of 16
// trials after two changes). The tile used to be measured as a frame, and
// as i3 tiled the window anew after a change it was now and then the new
// one around the window of the old: every fit after it allowed for a frame
// of the rows between them, and the window floated at the size of a
// smaller screen, at the top (3 of 15 trials).
TEST(TiledUnderI3, ThePictureFitsTheWindowsRealSizeAfterQuickScreenChanges) {
    WindowedApplication session(WindowedApplication::InXephyr{}, "1280x800");
    std::optional<I3> i3;
    if (const std::string why = whyNoI3(session, i3); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(session.start());
    const Borders frame = expectWholeOnScreen(session, 1280, 800).borders;
    const std::string file = session.screenshot("screen.png");
    ASSERT_FALSE(file.empty());
    const auto own = platform::ui::UIImage::fromFile(file);
    ASSERT_TRUE(own);
    AskedSizes asked(session.display, session.window);
    i3->command("floating disable");
    int changes = 1;

    // Each a run of screen sizes set one right after the other.
    const std::vector<std::vector<const char*>> runs = {
        {"1024x768", "800x600"}, {"1280x1024", "640x480", "1152x864"}, {"800x600", "1024x768"}, {"640x480", "832x624"}};
    PictureInWindow picture;
    int width = 0, height = 0;
    // Sets the sizes one right after the other; the last one stays.
    const auto setScreen = [&](const std::vector<const char*>& run) {
        std::string commands;
        for (const char* size : run) commands += "xrandr -s " + std::string(size) + " && ";
        const auto said = zov::test::runProgram("DISPLAY=" + session.display + " " + zov::test::shellTimeout() +
                                                "sh -c '" + commands + "true'");
        changes += static_cast<int>(run.size());
        return said.status == 0 && std::sscanf(run.back(), "%dx%d", &width, &height) == 2 ? std::string()
                                                                                         : commands + said.output;
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.back());
        ASSERT_EQ(setScreen(run), "");
        // The tile takes the whole screen.
        std::optional<Placed> at;
        EXPECT_TRUE(waitFor([&] {
            at = placed(session);
            return at && at->frame == PixelRect{0, 0, width, height};
        })) << describe(at);
        picture = expectPictureAtTheRealSize(session, *own);
        const FloatingSize floating = floatingSize(width, height, frame);
        const std::pair size{floating.width, floating.height};
        std::optional<std::pair<int, int>> last;
        EXPECT_TRUE(waitFor([&] { return (last = asked.last()) == size; }))
            << "asked for " << (last ? std::to_string(last->first) + "x" + std::to_string(last->second) : "none")
            << ", not " << size.first << "x" << size.second;
    }
    clickEveryControl(session, picture);
    // The editor is shown now, and the engine plays.
    const std::string later = session.screenshot("later.png");
    ASSERT_FALSE(later.empty());
    const auto shown = platform::ui::UIImage::fromFile(later);
    ASSERT_TRUE(shown);
    EXPECT_LE(asked.count(), kFitsForEachChange * changes) << "while tiled, through " << changes << " changes";

    changes = 0;
    i3->command("floating enable");
    ++changes;
    const double scale = expectWholeOnScreen(session, width, height).scale;
    EXPECT_TRUE(waitFor([&] { return differingPixels(session.display, session.window, *shown, {scale}) == 0; }))
        << differingPixels(session.display, session.window, *shown, {scale}) << " points differ";
    // Fullscreen, its screen made smaller meanwhile, and back: i3 floats it
    // as it was, partly off the new screen, and it is fitted whole on it.
    const auto expectFullscreen = [&] {
        EXPECT_TRUE(waitFor([&] {
            const auto place = zov::test::placeOf(session.display, session.window);
            return place && place->width == width && place->height == height;
        })) << "fullscreen on "
            << width << "x" << height;
        expectPictureAtTheRealSize(session, *shown);
    };
    i3->command("fullscreen enable");
    ++changes;
    expectFullscreen();
    ASSERT_EQ(setScreen({"640x480"}), "");
    expectFullscreen();
    i3->command("fullscreen disable");
    ++changes;
    expectWholeOnScreen(session, width, height);
    EXPECT_LE(asked.count(), kFitsForEachChange * changes) << "floating, fullscreen and back";
    session.app->send("quit");
    EXPECT_EQ(session.app->exitStatus(), 0) << session.log();
}

}  // namespace
