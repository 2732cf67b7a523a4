// The application's native Wayland window with the decorations its
// compositor draws around it, whole on its output: sway floating the window
// with a title bar of its own (server-side decorations), on outputs smaller
// than the main screen. sway 1.7 gives a window no bounds (its xdg-shell is
// older than them), as KWin does, which leaves its own decorations out of
// them; sway centres a floating window without its title bar. Where sway
// cannot start here, the test says why and skips.

#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"
#include "tests/app/windowed_application.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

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

}  // namespace window_decorations
