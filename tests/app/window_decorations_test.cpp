// The application's native Wayland window with its decorations, whole on
// its output: sway floating the window with a title bar of its own
// (server-side decorations), on outputs smaller than the main screen, and
// weston's desktop shell, which draws no decorations, under which SDL draws
// a title bar of its own above the window. sway 1.7 gives a window no
// bounds (its xdg-shell is older than them), as KWin does, which leaves its
// own decorations out of them; sway centres a floating window without its
// title bar. weston gives no bounds either (weston 10's xdg_wm_base 3 has
// none; weston 14's desktop shell sends none). Where a compositor cannot
// start here, the test says why and skips.

#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"
#include "tests/app/windowed_application.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace window_decorations {

namespace fs = std::filesystem;
using zov::test::Child;
using zov::test::Compositor;
using zov::test::readFile;

// The window's frame on sway, its title bar included, in the output's
// points (sway gives a floating window's title bar in them); none while it
// shows no title bar.
struct Frame {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

std::optional<Frame> frameOnSway(const Compositor& sway) {
    const std::string said = zov::test::run(
        sway.askCommand(Compositor::kTree) + " | python3 -c '\n"
        "import json, sys\n"
        "def walk(node):\n"
        "    if node.get(\"app_id\") == \"Zov_Chorus\" and node.get(\"visible\") and node[\"rect\"][\"width\"] > 0:\n"
        "        r, d = node[\"rect\"], node[\"deco_rect\"]\n"
        "        print(min(r[\"x\"], d[\"x\"]), min(r[\"y\"], d[\"y\"]), max(r[\"x\"] + r[\"width\"], d[\"x\"] + d[\"width\"]),\n"
        "              r[\"y\"] + r[\"height\"], d[\"height\"])\n"
        "        sys.exit()\n"
        "    for child in node.get(\"nodes\", []) + node.get(\"floating_nodes\", []):\n"
        "        walk(child)\n"
        "walk(json.load(sys.stdin))'");
    Frame frame;
    int title = 0;
    if (std::sscanf(said.c_str(), "%d %d %d %d %d", &frame.left, &frame.top, &frame.right, &frame.bottom, &title) != 5 ||
        title <= 0) {
        return std::nullopt;
    }
    return frame;
}

// A window sway floats, with its title bar: frame and all within the
// output. It used to be as tall as the output, its title bar above it.
TEST(WaylandDecorations, AFloatingWindowWithTheCompositorsTitleBarIsWholeOnItsOutput) {
    for (const auto& [width, height] : {std::pair{1024, 600}, std::pair{800, 480}, std::pair{1366, 768}}) {
        const std::string output = std::to_string(width) + "x" + std::to_string(height);
        SCOPED_TRACE(output);
        zov::test::TempDir dir;
        const Compositor sway(Compositor::Kind::sway, dir.path(), output);
        if (sway.socket.empty()) GTEST_SKIP() << sway.why;
        const std::string rule = sway.message("for_window [app_id=Zov_Chorus] floating enable, border normal");
        ASSERT_NE(rule.find("\"success\": true"), std::string::npos) << rule;
        Child app({ZOV_APPLICATION, "--seed", "1", "--interactive", "--out", (dir / "s.wav").string()},
                  dir / "app.log",
                  {"WAYLAND_DISPLAY=" + sway.socket.string(), "DISPLAY",
                   "ZOV_CONTAINER_HOME=" + (dir / "container").string()},
                  true);
        ASSERT_GT(app.pid, 0);
        std::optional<Frame> frame;
        ASSERT_TRUE(zov::test::waitsFor([&] { return (frame = frameOnSway(sway)).has_value(); },
                                        "the window floating on sway", app, dir.path()));
        EXPECT_GE(frame->left, 0);
        EXPECT_GE(frame->top, 0) << "the title bar's top";
        EXPECT_LE(frame->right, width);
        EXPECT_LE(frame->bottom, height);
        app.send("quit");
        EXPECT_EQ(app.exitStatus(), 0) << readFile(dir / "app.log");
    }
}

// The window on weston's desktop shell, in the output's pixels, from
// weston's scene graph: the frame, of the window's surface and the title
// bar SDL draws above it (a sub-surface of the application's within the
// window's width; the shadow around them reaches past it), and the bottom
// of weston's panel. None before the window is shown; `titleBars` counts
// what was taken for the title bar.
struct OnWeston {
    Frame frame;
    int panelBottom = 0;
    int titleBars = 0;
};

std::optional<OnWeston> windowOnWeston(const Compositor& weston, pid_t app) {
    const std::vector<zov::test::SceneView> views = weston.sceneViews();
    const auto window = std::find_if(views.begin(), views.end(), [&](const zov::test::SceneView& view) {
        return view.shows("xdg_toplevel", app);
    });
    const auto panel = std::find_if(views.begin(), views.end(), [](const zov::test::SceneView& view) {
        return view.about.find("panel for output") != std::string::npos;
    });
    if (window == views.end() || panel == views.end()) {
        return std::nullopt;
    }
    OnWeston on;
    on.frame = {window->left, window->top, window->right, window->bottom};
    on.panelBottom = panel->bottom;
    for (const zov::test::SceneView& view : views) {
        if (view.shows("wl_subsurface", app) && view.left >= window->left && view.right <= window->right) {
            on.frame.top = std::min(on.frame.top, view.top);
            ++on.titleBars;
        }
    }
    return on;
}

// weston's desktop shell gives no bounds and draws no decorations: SDL
// draws a title bar of its own (24 points, libdecor's) above the size the
// window asks for, unless a person tells it not to, and the window, title
// bar and all, fits below weston's panel. It used to be asked for at the
// size of the output, its frame 504 pixels tall on an output of 480, under
// the panel; without the title bar, it was placed below the panel and its
// bottom went 32 pixels past the output's.
TEST(WaylandDecorations, TheTitleBarTheWindowDrawsItselfCountsInTheSizeItAsksFor) {
    constexpr int width = 800;
    constexpr int height = 480;
    zov::test::TempDir dir;
    const Compositor weston(Compositor::Kind::westonDesktop, dir.path(), std::to_string(width) + "x" +
                                                                         std::to_string(height));
    if (weston.socket.empty()) GTEST_SKIP() << weston.why;
    struct Case {
        const char* name;
        std::string environment;
        bool titleBar;
    };
    const Case cases[] = {
        {"SDL's title bar", "SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR", true},
        {"no title bar", "SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR=0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path log = dir / (std::string(c.titleBar ? "titled" : "untitled") + ".log");
        Child app({ZOV_APPLICATION, "--seed", "1", "--interactive", "--out", (dir / "s.wav").string()}, log,
                  {"WAYLAND_DISPLAY=" + weston.socket.string(), "DISPLAY", c.environment,
                   "ZOV_CONTAINER_HOME=" + (dir / "container").string()},
                  true);
        ASSERT_GT(app.pid, 0);
        // SDL's title bar comes a moment after the window it sits on, on a
        // busy machine in a later look at the scene.
        std::optional<OnWeston> on;
        ASSERT_TRUE(zov::test::waitsFor(
            [&] {
                on = windowOnWeston(weston, app.pid);
                return on.has_value() && (!c.titleBar || on->titleBars >= 1);
            },
            c.titleBar ? "the window on weston's desktop shell, with the title bar SDL draws (libdecor's plugin: "
                         "scripts/install-deps installs it)"
                       : "the window on weston's desktop shell",
            app, dir.path()));
        if (!c.titleBar) {
            EXPECT_EQ(on->titleBars, 0);
        }
        EXPECT_GE(on->frame.left, 0);
        EXPECT_GE(on->frame.top, 0) << "the title bar's top";
        EXPECT_LE(on->frame.right, width);
        EXPECT_LE(on->frame.bottom, height);
        EXPECT_LE(on->frame.bottom - on->frame.top, height - on->panelBottom)
            << "the window and its title bar, below weston's panel";
        app.send("quit");
        EXPECT_EQ(app.exitStatus(), 0) << readFile(log);
    }
}

}  // namespace window_decorations
