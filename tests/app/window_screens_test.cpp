// The application's window on screens of every size, number and depth: a
// virtual display (Xvfb) made in the test, the window's place and size read
// back from X, every control clicked through the window system (xdotool),
// and what the display shows compared with the application's own picture
// of its screen.

#include "app/main_storyboard.h"
#include "platform/ui/image.h"
#include "tests/app/screen_checks.h"
#include "tests/app/window_checks.h"
#include "tests/app/window_managers.h"
#include "tests/app/windowed_application.h"
#include "tests/support/run_program.h"
#include "tests/support/virtual_display.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;
using platform::ui::UIColor;
using zov::MainStoryboard;
using zov::test::clickEveryControl;
using zov::test::differingPixels;
using zov::test::near;
using zov::test::PictureInWindow;
using zov::test::Showing;
using zov::test::waitForShowing;
using zov::test::onPath;
using zov::test::readFile;
using zov::test::startWindowManager;
using zov::test::waitFor;
using zov::test::WindowedApplication;

using XConnection = std::unique_ptr<Display, decltype(&XCloseDisplay)>;

// A property of cardinals of a window; empty where it has none.
std::vector<long> cardinals(Display* x, Window window, const char* property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(x, window, XInternAtom(x, property, False), 0, 64, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
        const auto* longs = reinterpret_cast<const long*>(data);
        values.assign(longs, longs + count);
    }
    if (data != nullptr) XFree(data);
    return values;
}

// Sets the usable area of the screen, as a desktop with panels does. The
// connection is held while the area is needed: a display server that no
// client holds any more starts afresh, without it.
XConnection setWorkArea(const std::string& display, int screen, const std::vector<long>& area) {
    XConnection x(XOpenDisplay(display.c_str()), XCloseDisplay);
    if (x) {
        XChangeProperty(x.get(), RootWindow(x.get(), screen), XInternAtom(x.get(), "_NET_WORKAREA", False),
                        XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(area.data()),
                        static_cast<int>(area.size()));
        XSync(x.get(), False);
    }
    return x;
}

// A panel along the top and the bottom of the screen, as a desktop's dock
// is: its rows are kept from the usable area by the window manager, which
// says so in _NET_WORKAREA. Held by the connection returned.
XConnection addPanels(const WindowedApplication& session, int top, int bottom) {
    XConnection x(XOpenDisplay(session.display.c_str()), XCloseDisplay);
    if (!x) return x;
    Display* const d = x.get();
    const long width = DisplayWidth(d, DefaultScreen(d));
    const long height = DisplayHeight(d, DefaultScreen(d));
    const Window panel = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(width), 1, 0, 0, 0);
    const Atom dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(d, panel, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&dock), 1);
    // left, right, top, bottom, and where along its edge each lies
    const long strut[12] = {0, 0, top, bottom, 0, 0, 0, 0, 0, width - 1, 0, width - 1};
    XChangeProperty(d, panel, XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(strut), 12);
    XMapWindow(d, panel);
    XSync(d, False);
    EXPECT_TRUE(waitFor([&] {
        const auto area = cardinals(d, DefaultRootWindow(d), "_NET_WORKAREA");
        return area.size() >= 4 && area[1] == top && area[3] == height - top - bottom;
    })) << "the window manager keeps the panels' rows; the usable area is "
        << testing::PrintToString(cardinals(d, DefaultRootWindow(d), "_NET_WORKAREA"))
        << "; openbox says: " << readFile(session.dir / "openbox.log");
    return x;
}

// The room a window manager's frame takes around a window on each side;
// none without a manager.
struct Frame {
    long left = 0, right = 0, top = 0, bottom = 0;
};
Frame frameOf(const std::string& display, unsigned long window) {
    XConnection x(XOpenDisplay(display.c_str()), XCloseDisplay);
    const auto extents = x ? cardinals(x.get(), window, "_NET_FRAME_EXTENTS") : std::vector<long>{};
    return extents.size() == 4 ? Frame{extents[0], extents[1], extents[2], extents[3]} : Frame{};
}

// A screen and where the window is asked for: its screens, the one named
// (DISPLAY=:N.1 names the second) and its usable area, as a desktop with
// panels sets it (x, y, width, height; none: the whole screen); and
// whether a window manager frames the window (the panels then are docks
// along the top and bottom that the manager keeps the area from).
struct ScreenCase {
    const char* name;
    std::vector<std::string> screens;
    int screen;
    std::vector<long> workArea;
    bool windowManager = false;
};

void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

class WindowOnScreen : public testing::TestWithParam<ScreenCase> {};

// A screen smaller than the main screen (1024 by 832 points), or a second
// screen of a display: the window opens on the screen named, within its
// usable area and centred there, frame and all where a window manager
// frames it, scaled down to fit it where the screen is smaller, drawing
// and touches alike, so that every control can be seen and clicked; the
// application's own pictures keep their size. The window used to be
// centred on the first screen, at its size, its top off the screen: on
// 1024 by 600 at 0,-116, where 9 of 12 controls could not be clicked, on
// 800 by 480 none; and where a manager framed it, its frame was left out:
// the window's bottom rows went under the panel or off the screen.
TEST_P(WindowOnScreen, OpensWithinItsScreenAndFitsItWithEveryControlClickable) {
    const ScreenCase& c = GetParam();
    if (!onPath("Xvfb") || !onPath("xdotool") || (c.windowManager && !onPath("openbox"))) {
        GTEST_SKIP() << "Xvfb, xdotool and, for a window manager, openbox are needed (scripts/install-deps "
                        "installs them)";
    }
    WindowedApplication session(c.screens, c.screen);
    ASSERT_FALSE(session.xvfb.name.empty()) << readFile(session.dir / "xvfb.log");
    int width = 0, height = 0;
    ASSERT_EQ(std::sscanf(c.screens[static_cast<std::size_t>(c.screen)].c_str(), "%dx%d", &width, &height), 2);
    const std::vector<long> area = c.workArea.empty() ? std::vector<long>{0, 0, width, height} : c.workArea;
    std::optional<zov::test::Child> manager;
    if (c.windowManager) {
        ASSERT_TRUE(startWindowManager(session, manager));
    }
    XConnection desktop(nullptr, XCloseDisplay);
    if (!c.workArea.empty()) {
        desktop = c.windowManager ? addPanels(session, area[1], height - area[1] - area[3])
                                  : setWorkArea(session.display, c.screen, area);
        ASSERT_NE(desktop, nullptr);
    }
    ASSERT_TRUE(session.start());

    // The frame is known once the manager has framed the window, and the
    // window fitted within it, and centred again, a moment after it is
    // shown: its size and its place change one after the other.
    Frame frame;
    double scale = 1.0;
    std::optional<zov::test::WindowPlace> place;
    const auto fitted = [&] {
        frame = frameOf(session.display, session.window);
        if (c.windowManager && frame.top + frame.bottom + frame.left + frame.right == 0) return false;
        scale = std::min({1.0, (area[2] - frame.left - frame.right) / MainStoryboard::kWidth,
                          (area[3] - frame.top - frame.bottom) / MainStoryboard::kHeight});
        place = zov::test::placeOf(session.display, session.window);
        if (!place || place->width != std::lround(MainStoryboard::kWidth * scale) ||
            place->height != std::lround(MainStoryboard::kHeight * scale)) {
            return false;
        }
        const long left = place->x - frame.left, right = place->x + place->width + frame.right;
        const long top = place->y - frame.top, bottom = place->y + place->height + frame.bottom;
        return left >= area[0] && top >= area[1] && right <= area[0] + area[2] && bottom <= area[1] + area[3] &&
               std::abs((left - area[0]) - (area[0] + area[2] - right)) <= 1 &&
               std::abs((top - area[1]) - (area[1] + area[3] - bottom)) <= 1;
    };
    EXPECT_TRUE(waitFor(fitted)) << "frame " << frame.left << "," << frame.right << "," << frame.top << ","
                                 << frame.bottom << " scale " << scale;
    ASSERT_TRUE(place);
    EXPECT_EQ(place->screen, c.screen);
    EXPECT_EQ(place->width, std::lround(MainStoryboard::kWidth * scale));
    EXPECT_EQ(place->height, std::lround(MainStoryboard::kHeight * scale));
    const long left = place->x - frame.left, right = place->x + place->width + frame.right;
    const long top = place->y - frame.top, bottom = place->y + place->height + frame.bottom;
    EXPECT_GE(left, area[0]);
    EXPECT_GE(top, area[1]);
    EXPECT_LE(right, area[0] + area[2]);
    EXPECT_LE(bottom, area[1] + area[3]);
    EXPECT_NEAR(left - area[0], area[0] + area[2] - right, 1) << "centred";
    EXPECT_NEAR(top - area[1], area[1] + area[3] - bottom, 1) << "centred";

    clickEveryControl(session, {scale});
    const std::string file = session.screenshot("screen.png");
    ASSERT_FALSE(file.empty());
    const auto own = platform::ui::UIImage::fromFile(file);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->pixelWidth(), MainStoryboard::kWidth);
    EXPECT_EQ(own->pixelHeight(), MainStoryboard::kHeight);
    EXPECT_TRUE(waitFor([&] { return differingPixels(session.display, session.window, *own, {scale}) == 0; }))
        << differingPixels(session.display, session.window, *own, {scale}) << " points differ";
    session.app->send("quit");
    EXPECT_EQ(session.app->exitStatus(), 0) << session.log();
}

INSTANTIATE_TEST_SUITE_P(
    Screens, WindowOnScreen,
    testing::Values(ScreenCase{"OneOf1024x600UnderAPanelOf24", {"1024x600x24"}, 0, {0, 24, 1024, 576}},
                    ScreenCase{"OneOf800x480", {"800x480x24"}, 0, {}},
                    ScreenCase{"TheSecondOf800x600And1920x1080", {"800x600x24", "1920x1080x24"}, 1, {}},
                    ScreenCase{"TheSecondOf1920x1080And800x600", {"1920x1080x24", "800x600x24"}, 1, {}},
                    ScreenCase{"OneOfTheWindowsOwnSize", {"1024x832x24"}, 0, {}},
                    ScreenCase{"OneOf800x480WithAPanelUnderAWindowManager", {"800x480x24"}, 0, {0, 0, 800, 448}, true},
                    ScreenCase{"OneOfTheWindowsOwnSizeUnderAWindowManager", {"1024x832x24"}, 0, {}, true}),
    [](const testing::TestParamInfo<ScreenCase>& info) { return std::string(info.param.name); });

// A window scaled down to fit its screen shows the edges of a control in
// pixels that are partly the control and partly what is around it: a click
// on a pixel that shows more of the control than of its surroundings
// presses it, one that shows less presses nothing. The point taken used to
// be the pixel's top left corner: on 800 by 480 the Info button's first
// column (69 % of it the button's) missed it, and the column just past the
// Help button (8 %) pressed Help.
TEST(ScaledWindow, AClickPressesTheControlThatShowsInMostOfThePixel) {
    if (!onPath("Xvfb") || !onPath("xdotool")) {
        GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/install-deps installs them)";
    }
    WindowedApplication session({"800x480x24"});
    ASSERT_TRUE(session.start());
    const double scale = std::min(800 / MainStoryboard::kWidth, 480 / MainStoryboard::kHeight);
    // The pixel at an edge of a control that shows more of it, and the one
    // beside it that shows less, `inward` the way into the control.
    struct Pixels {
        int in, out;
    };
    const auto across = [scale](double edge, int inward) {
        const double at = edge * scale;
        const int pixel = static_cast<int>(std::floor(at));
        const double share = inward > 0 ? pixel + 1 - at : at - pixel;
        EXPECT_NE(share, 0.5) << "an edge through the middle of a pixel";
        return share > 0.5 ? Pixels{pixel, pixel - inward} : Pixels{pixel + inward, pixel};
    };
    // Help and Info at the right of the bar, as the main screen lays them
    // out (points), and the line each prints as it is pressed.
    struct Button {
        const char* line;
        double left, right, top, bottom;
    };
    const Button buttons[] = {{"ShowHelp", 752, 872, 12, 52}, {"showInfo", 888, 1008, 12, 52}};
    std::size_t toggles = 0;
    const auto engineLines = [&] {
        return session.count("AUEnginePlayer: Audio engine starting.") +
               session.count("AUEnginePlayer: Audio engine stopping.");
    };
    for (const auto& b : buttons) {
        const int middleX = static_cast<int>((b.left + b.right) / 2 * scale);
        const int middleY = static_cast<int>((b.top + b.bottom) / 2 * scale);
        const std::pair<int, int> edges[4][2] = {
            {{across(b.left, 1).in, middleY}, {across(b.left, 1).out, middleY}},
            {{across(b.right, -1).in, middleY}, {across(b.right, -1).out, middleY}},
            {{middleX, across(b.top, 1).in}, {middleX, across(b.top, 1).out}},
            {{middleX, across(b.bottom, -1).in}, {middleX, across(b.bottom, -1).out}},
        };
        for (const auto& [in, out] : edges) {
            SCOPED_TRACE(std::string(b.line) + " at " + std::to_string(in.first) + "," + std::to_string(in.second) +
                         ", not at " + std::to_string(out.first) + "," + std::to_string(out.second));
            const std::size_t pressed = session.count(b.line);
            // Play after it: what the window hears comes in its order, so
            // the click outside has been handled once the engine answers.
            session.xdotool(session.at(out.first, out.second) + "click 1 " +
                            session.at(static_cast<int>(std::lround(212 * scale)),
                                       static_cast<int>(std::lround(32 * scale))) +
                            "click 1");
            ++toggles;
            EXPECT_TRUE(waitFor([&] { return engineLines() >= toggles; })) << session.log();
            EXPECT_EQ(session.count(b.line), pressed) << "a click beside the button";
            session.xdotool(session.at(in.first, in.second) + "click 1");
            ASSERT_TRUE(session.waitForLine(b.line, pressed + 1)) << "a click on the button's edge";
            waitForShowing(session, {scale}, Showing::helpScreen);
            session.xdotool(session.at(static_cast<int>(std::lround(972 * scale)),
                                       static_cast<int>(std::lround(26 * scale))) +
                            "click 1");  // Done
            waitForShowing(session, {scale}, Showing::mainScreen);
        }
    }
    session.app->send("quit");
    EXPECT_EQ(session.app->exitStatus(), 0) << session.log();
}

class WindowAtDepth : public testing::TestWithParam<int> {};

// Screens of 30, 24, 16 and 15 bits a pixel: the window opens on each,
// drawn through whichever way the display offers (SDL's software renderer
// draws into no 30-bit window), takes clicks, and shows the application's
// picture of its screen to the screen's precision. On 30 bits the session
// used to run headless, its sound replacing the --out file.
TEST_P(WindowAtDepth, OpensAndShowsTheScreen) {
    if (!onPath("Xvfb") || !onPath("xdotool")) {
        GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/install-deps installs them)";
    }
    WindowedApplication session({"1280x1024x" + std::to_string(GetParam())});
    ASSERT_TRUE(session.start());
    session.xdotool(session.at(76, 32) + "click 1 " + session.at(212, 32) + "click 1");
    ASSERT_TRUE(session.waitForLine("AUEnginePlayer: Audio engine starting.", 1));
    const std::string file = session.screenshot("screen.png");
    ASSERT_FALSE(file.empty());
    const auto own = platform::ui::UIImage::fromFile(file);
    ASSERT_TRUE(own);
    EXPECT_TRUE(waitFor([&] { return differingPixels(session.display, session.window, *own, {}) == 0; }))
        << differingPixels(session.display, session.window, *own, {}) << " pixels differ";
    session.app->send("quit");
    EXPECT_EQ(session.app->exitStatus(), 0) << session.log();
    EXPECT_EQ(session.log().find("runs headless"), std::string::npos) << session.log();
}

INSTANTIATE_TEST_SUITE_P(Depths, WindowAtDepth, testing::Values(30, 24, 16, 15),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "Bits";
                         });

}  // namespace

namespace {

// The window's place and size as the fit for `area` (x, y, width, height of
// the usable area) asks, `frame` and all, and the picture's scale in it.
struct Fitted {
    int x, y, width, height;
    double scale;
};
Fitted fittedTo(const std::vector<long>& area, const Frame& frame = {}) {
    const long left = area[0] + frame.left, top = area[1] + frame.top;
    const long across = area[2] - frame.left - frame.right, down = area[3] - frame.top - frame.bottom;
    const double scale = std::min({1.0, across / MainStoryboard::kWidth, down / MainStoryboard::kHeight});
    const int width = static_cast<int>(std::lround(MainStoryboard::kWidth * scale));
    const int height = static_cast<int>(std::lround(MainStoryboard::kHeight * scale));
    return {static_cast<int>(left + (across - width) / 2), static_cast<int>(top + (down - height) / 2), width, height,
            scale};
}

// Waits until the window has the place and size of the fit for `area`, the
// window manager's frame and all where one frames it, and shows the
// application's own picture of its screen at that scale; the fit.
Fitted expectFitted(WindowedApplication& session, const std::vector<long>& area, const std::string& shot) {
    std::optional<zov::test::WindowPlace> place;
    Fitted fit{};
    EXPECT_TRUE(waitFor([&] {
        fit = fittedTo(area, frameOf(session.display, session.window));
        place = zov::test::placeOf(session.display, session.window);
        return place && place->x == fit.x && place->y == fit.y && place->width == fit.width &&
               place->height == fit.height;
    })) << "asked for "
        << fit.width << "x" << fit.height << " at " << fit.x << "," << fit.y << "; "
        << (place ? std::to_string(place->width) + "x" + std::to_string(place->height) + " at " +
                        std::to_string(place->x) + "," + std::to_string(place->y)
                  : std::string("no window"));
    const std::string file = session.screenshot(shot);
    EXPECT_FALSE(file.empty());
    const auto own = file.empty() ? nullptr : platform::ui::UIImage::fromFile(file);
    EXPECT_TRUE(own);
    if (own) {
        EXPECT_TRUE(waitFor([&] { return differingPixels(session.display, session.window, *own, {fit.scale}) == 0; }))
            << differingPixels(session.display, session.window, *own, {fit.scale}) << " points differ";
    }
    return fit;
}

// A screen that changes while the window is open: made smaller (640 by 480,
// as a monitor that is unplugged leaves a smaller one, or a laptop that is
// undocked), turned to portrait (480 by 640), made large again; and a panel
// that comes and goes, taking part of the screen's usable area. Each time
// the window is fitted again to the usable area, centred, scaled down where
// it is smaller, back to its size where there is room, its picture and
// clicks alike. The window used to be fitted only as it opened: on a
// screen shrunk from 1280 by 800 to 800 by 480, 39 % of it was on the
// screen, and its controls out of reach.
TEST(ScreenThatChanges, TheWindowIsFittedAgainToTheUsableAreaEachTimeItChanges) {
    if (!onPath("Xvfb") || !onPath("Xephyr") || !onPath("xrandr") || !onPath("xdotool")) {
        GTEST_SKIP() << "Xvfb, Xephyr, xrandr and xdotool are needed (scripts/install-deps installs them)";
    }
    WindowedApplication session(WindowedApplication::InXephyr{}, "1280x800");
    ASSERT_TRUE(session.start());
    expectFitted(session, {0, 0, 1280, 800}, "at 1280x800.png");
    const auto resize = [&](const std::string& size) {
        const auto said =
            zov::test::runProgram("DISPLAY=" + session.display + " " + zov::test::shellTimeout() + "xrandr -s " + size);
        ASSERT_EQ(said.status, 0) << said.output;
    };
    resize("640x480");
    expectFitted(session, {0, 0, 640, 480}, "at 640x480.png");
    resize("480x640");
    const Fitted portrait = expectFitted(session, {0, 0, 480, 640}, "at 480x640.png");
    clickEveryControl(session, {portrait.scale});
    // A panel along the top, as a desktop sets it, and gone again.
    resize("1280x800");
    expectFitted(session, {0, 0, 1280, 800}, "large again.png");
    {
        const auto desktop = setWorkArea(session.display, 0, {0, 200, 1280, 600});
        ASSERT_NE(desktop, nullptr);
        expectFitted(session, {0, 200, 1280, 600}, "under a panel.png");
        const auto gone = setWorkArea(session.display, 0, {0, 0, 1280, 800});
        expectFitted(session, {0, 0, 1280, 800}, "without the panel.png");
    }
    session.app->send("quit");
    EXPECT_EQ(session.app->exitStatus(), 0) << session.log();
}

// The screen resized both ways a server resizes it, under a window manager
// that frames the window: the server's own window on its host made
// smaller and larger again (as a virtual machine's or a remote desktop's
// window is: the server takes a mode of that size on the fly, its root
// window at once, its monitor maybe later), and a mode set with xrandr -s.
// Each time the window is fitted again, frame and all, and shows its
// picture at that scale; every control clicks at the end. A screen made
// smaller through the server's window used to leave the window as it was,
// 39 % of it on a screen of 800 by 480, where a mode set was followed.
TEST(ScreenThatChanges, TheWindowIsFittedAgainWhicheverWayTheServerResizesItsScreen) {
    if (!onPath("Xvfb") || !onPath("Xephyr") || !onPath("xrandr") || !onPath("xdotool") || !onPath("openbox")) {
        GTEST_SKIP() << "Xvfb, Xephyr, xrandr, xdotool and openbox are needed (scripts/install-deps installs them)";
    }
    WindowedApplication session(WindowedApplication::InXephyr{.followsItsWindow = true}, "1280x800");
    ASSERT_FALSE(session.display.empty()) << readFile(session.dir / "xvfb.log") << readFile(session.dir / "xephyr.log");
    std::optional<zov::test::Child> manager;
    ASSERT_TRUE(startWindowManager(session, manager));
    ASSERT_TRUE(session.start());
    expectFitted(session, {0, 0, 1280, 800}, "at first.png");
    const std::string server = zov::test::run("DISPLAY=" + session.xvfb.name + " " + zov::test::shellTimeout() +
                                              "xdotool search --class Xephyr 2>/dev/null");
    ASSERT_FALSE(server.empty());
    struct Change {
        bool bySettingAMode;  // else by resizing the server's window
        int width, height;
    };
    const Change changes[] = {{false, 800, 480}, {false, 1280, 800}, {true, 800, 600}, {true, 1024, 768}};
    Fitted fit{};
    for (const Change& c : changes) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE((c.bySettingAMode ? "xrandr -s " : "the server's window made ") + size);
        const auto said = zov::test::runProgram(
            c.bySettingAMode ? "DISPLAY=" + session.display + " " + zov::test::shellTimeout() + "xrandr -s " + size
                             : "DISPLAY=" + session.xvfb.name + " " + zov::test::shellTimeout() +
                                   "xdotool windowsize --sync " + std::to_string(std::stoul(server)) + " " +
                                   std::to_string(c.width) + " " + std::to_string(c.height));
        ASSERT_EQ(said.status, 0) << said.output;
        fit = expectFitted(session, {0, 0, c.width, c.height}, size + (c.bySettingAMode ? " set.png" : ".png"));
    }
    clickEveryControl(session, {fit.scale});
    session.app->send("quit");
    EXPECT_EQ(session.app->exitStatus(), 0) << session.log();
}

// A window given another size than it asked for (a tiling window manager
// sizes the windows it shows itself; here another client does it) shows the
// main screen whole with its proportions kept, centred between black bars,
// and every control can be clicked where it shows. The picture used to be
// stretched to the window, its text distorted, and clicks taken by the
// scale the window had asked for.
TEST(WindowOfAnotherSize, ShowsTheScreenWithItsProportionsAndEveryControlClicks) {
    if (!onPath("Xvfb") || !onPath("xdotool")) {
        GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/install-deps installs them)";
    }
    WindowedApplication session({"1600x1200x24"});
    ASSERT_TRUE(session.start());
    const auto pictureIn = zov::test::pictureInWindowOf;
    struct Case {
        int width, height;
    };
    const Case cases[] = {{1200, 600}, {700, 900}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        session.xdotool("windowsize --sync " + std::to_string(session.window) + " " + std::to_string(c.width) + " " +
                        std::to_string(c.height));
        const PictureInWindow picture = pictureIn(c.width, c.height);
        const std::string file = session.screenshot(std::to_string(c.width) + "x" + std::to_string(c.height) + ".png");
        ASSERT_FALSE(file.empty());
        const auto own = platform::ui::UIImage::fromFile(file);
        ASSERT_TRUE(own);
        EXPECT_TRUE(waitFor([&] { return differingPixels(session.display, session.window, *own, picture) == 0; }))
            << differingPixels(session.display, session.window, *own, picture) << " points differ";
        // The bars, black, on both sides of the picture.
        const auto shown = zov::test::shownPixels(session.display, session.window);
        ASSERT_EQ(shown.width, c.width);
        ASSERT_EQ(shown.height, c.height);
        const UIColor black(0, 0, 0, 1);
        if (picture.left > 0) {
            EXPECT_TRUE(near(shown.at(picture.left / 2, c.height / 2), black, 8));
            EXPECT_TRUE(near(shown.at(c.width - 1 - picture.left / 2, c.height / 2), black, 8));
        }
        if (picture.top > 0) {
            EXPECT_TRUE(near(shown.at(c.width / 2, picture.top / 2), black, 8));
            EXPECT_TRUE(near(shown.at(c.width / 2, c.height - 1 - picture.top / 2), black, 8));
        }
    }
    clickEveryControl(session, pictureIn(cases[1].width, cases[1].height));
    session.app->send("quit");
    EXPECT_EQ(session.app->exitStatus(), 0) << session.log();
}

}  // namespace
