// The application on Wayland compositors of the tests' own, headless: sway
// (wlroots, with a seat; it tiles its windows, so the window gets the size
// of its tile), and weston's kiosk shell (without a seat). What sway shows is
// read back with grim; where a compositor cannot start here, the test says
// why and skips.

#include "app/main_storyboard.h"
#include "platform/audioengine/audio_output.h"
#include "platform/ui/image.h"
#include "platform/ui/window_fit.h"
#include "tests/app/screen_checks.h"
#include "tests/app/windowed_application.h"
#include "tests/support/audio_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace ae = platform::audioengine;
using platform::ui::PixelRect;
using platform::ui::UIColor;
using zov::MainStoryboard;
using zov::test::Child;
using zov::test::Compositor;
using zov::test::onPath;
using zov::test::PictureInWindow;
using zov::test::readFile;
using zov::test::run;
using zov::test::waitFor;

// Where sway shows the application's window on its output: the window's
// content, in the output's pixels; nothing while it shows none.
std::optional<PixelRect> windowOnSway(const Compositor& sway) {
    const std::string said = run("SWAYSOCK='" + sway.ipc.string() +
                                 "' timeout 60 swaymsg -t get_tree | python3 -c '\n"
                                 "import json, sys\n"
                                 "def walk(node):\n"
                                 "    if node.get(\"app_id\") == \"Zov_Chorus\" and node.get(\"visible\"):\n"
                                 "        r, w = node[\"rect\"], node[\"window_rect\"]\n"
                                 "        print(r[\"x\"] + w[\"x\"], r[\"y\"] + w[\"y\"], w[\"width\"], w[\"height\"])\n"
                                 "        sys.exit()\n"
                                 "    for child in node.get(\"nodes\", []) + node.get(\"floating_nodes\", []):\n"
                                 "        walk(child)\n"
                                 "walk(json.load(sys.stdin))'");
    PixelRect shown;
    if (std::sscanf(said.c_str(), "%d %d %d %d", &shown.x, &shown.y, &shown.width, &shown.height) != 4 ||
        shown.width <= 0 || shown.height <= 0) {
        return std::nullopt;
    }
    return shown;
}

// The application on a compositor, with what it prints in `dir`/app.log.
Child startOn(const fs::path& dir, const fs::path& socket, const std::vector<std::string>& arguments,
              const std::vector<std::string>& environment = {}) {
    std::vector<std::string> all = {ZOV_APPLICATION, "--seed", "1"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<std::string> variables = {"WAYLAND_DISPLAY=" + socket.string(), "DISPLAY",
                                          "ZOV_CONTAINER_HOME=" + (dir / "container").string()};
    variables.insert(variables.end(), environment.begin(), environment.end());
    return Child(all, dir / "app.log", variables, true);
}

bool printed(const fs::path& dir, const std::string& line) {
    return waitFor([&] { return readFile(dir / "app.log").find(line) != std::string::npos; }, 60s);
}

// sway sizes the window itself (1276 by 773 of an output of 1280 by 800,
// where the window asked for 985 by 800): the main screen shows whole, its
// proportions kept, centred between black bars, as sharp as in the
// application's own picture. It used to be stretched to the tile, its text
// distorted.
TEST(WaylandWindow, ATiledWindowShowsTheScreenWithItsProportions) {
    zov::test::TempDir dir;
    const Compositor sway(Compositor::Kind::sway, dir.path());
    if (sway.socket.empty()) GTEST_SKIP() << sway.why;
    if (!onPath("grim")) GTEST_SKIP() << "grim is needed (scripts/install-deps installs it)";
    Child app = startOn(dir.path(), sway.socket, {"--interactive", "--out", (dir / "s.wav").string()});
    ASSERT_GT(app.pid, 0);
    ASSERT_TRUE(printed(dir.path(), "WARNING: Audio unit is nil (yet?).")) << readFile(dir / "app.log");
    app.send("unit");
    std::optional<PixelRect> window;
    ASSERT_TRUE(waitFor([&] { return (window = windowOnSway(sway)).has_value(); }, 60s)) << readFile(dir / "app.log");
    const auto own = dir / "own.png";
    app.send("screen " + own.string());
    ASSERT_TRUE(printed(dir.path(), "Zov_Chorus: the screen is in " + own.string())) << readFile(dir / "app.log");
    const auto picture = platform::ui::UIImage::fromFile(own.string());
    ASSERT_TRUE(picture);

    // The picture as large as it fits in the window, centred. Where the
    // window is is asked again with every look: sway may tell where it puts
    // the window before it has put it there (its title bar not yet above it).
    double scale = 0.0;
    int width = 0;
    int height = 0;
    PictureInWindow inWindow{};
    const auto output = dir / "output.png";
    std::shared_ptr<platform::ui::UIImage> shown;
    int differing = -1;
    const auto grab = [&] {
        if (const auto now = windowOnSway(sway)) {
            window = now;
        }
        scale = std::min(window->width / MainStoryboard::kWidth, window->height / MainStoryboard::kHeight);
        width = static_cast<int>(std::lround(MainStoryboard::kWidth * scale));
        height = static_cast<int>(std::lround(MainStoryboard::kHeight * scale));
        inWindow = {scale, window->x + (window->width - width) / 2, window->y + (window->height - height) / 2};
        if (!run("WAYLAND_DISPLAY='" + sway.socket.string() + "' timeout 60 grim '" + output.string() +
                 "' 2>&1; echo $?")
                 .ends_with("0\n")) {
            return false;
        }
        shown = platform::ui::UIImage::fromFile(output.string());
        if (!shown) return false;
        differing = zov::test::differingPoints([&](int x, int y) { return shown->pixel(x, y); }, 8, *picture,
                                               inWindow);
        return differing == 0;
    };
    EXPECT_TRUE(waitFor(grab, 60s)) << differing << " points differ; the window at " << window->x << ","
                                    << window->y << " " << window->width << "x" << window->height;
    ASSERT_TRUE(shown);
    // Black bars beside the picture, where the tile is wider or taller.
    const UIColor black(0, 0, 0, 1);
    const int middleY = window->y + window->height / 2;
    const int middleX = window->x + window->width / 2;
    if (inWindow.left - window->x > 1) {
        EXPECT_TRUE(zov::test::isColour(shown->pixel(window->x + (inWindow.left - window->x) / 2, middleY), black));
        EXPECT_TRUE(zov::test::isColour(shown->pixel(inWindow.left + width + (inWindow.left - window->x) / 2, middleY),
                                        black));
    }
    if (inWindow.top - window->y > 1) {
        EXPECT_TRUE(zov::test::isColour(shown->pixel(middleX, window->y + (inWindow.top - window->y) / 2), black));
    }
    app.send("quit");
    EXPECT_EQ(app.exitStatus(60s), 0) << readFile(dir / "app.log");
}

// A compositor that goes away while the window is open (killed, or ending)
// is a lost display, as an X server that goes is: a line says so, the sound
// played so far is kept in --out, and the exit status is 1. SDL tells of it
// as of a person quitting: the session used to end with status 0 and
// nothing said.
TEST(WaylandWindow, ACompositorThatGoesIsALostDisplay) {
    const bool intoTheFile = ae::chooseAudioOutput(ae::AudioOutputDestination::automatic, ae::defaultSoundDevice()) ==
                             ae::AudioOutputChoice::file;
    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal == SIGKILL ? "killed" : "ended");
        zov::test::TempDir dir;
        std::optional<Compositor> sway;
        sway.emplace(Compositor::Kind::sway, dir.path());
        if (sway->socket.empty()) GTEST_SKIP() << sway->why;
        fs::create_directory(dir / "out");
        const auto out = dir / "out" / "session.wav";
        zov::test::writeFile(out, "the last session");
        Child app = startOn(dir.path(), sway->socket, {"--out", out.string(), "--script", "play; wait 3000"});
        ASSERT_GT(app.pid, 0);
        ASSERT_TRUE(waitFor([&] { return windowOnSway(*sway).has_value(); }, 60s)) << readFile(dir / "app.log");
        ASSERT_TRUE(printed(dir.path(), "Audio engine starting.")) << readFile(dir / "app.log");
        if (intoTheFile) {
            ASSERT_TRUE(waitFor([&] { return zov::test::soundGrowsBeside(app.pid, dir / "out", out); }, 60s))
                << readFile(dir / "app.log");
        }
        ASSERT_EQ(::kill(sway->server->pid, signal), 0);
        EXPECT_EQ(app.exitStatus(60s), 1) << readFile(dir / "app.log");
        const std::string log = readFile(dir / "app.log");
        EXPECT_NE(log.find("Zov_Chorus: the display was lost (the connection to the display broke"), std::string::npos)
            << log;
        if (intoTheFile) {
            EXPECT_NE(log.find("Zov_Chorus: the session's sound is in " + out.string()), std::string::npos) << log;
            EXPECT_GT(zov::test::readAudioFile(out).frames, 0);
        }
        EXPECT_EQ(zov::test::namesIn(dir / "out"), std::vector<std::string>{"session.wav"}) << "nothing beside it";
    }
}

// WAYLAND_DISPLAY names a working compositor and DISPLAY an X server that
// never answers: after the X server's time is up, the window opens on the
// compositor. The session used to run headless.
TEST(WaylandWindow, ACompositorBesideAnXServerThatNeverAnswersShowsTheWindow) {
    zov::test::TempDir dir;
    const Compositor sway(Compositor::Kind::sway, dir.path());
    if (sway.socket.empty()) GTEST_SKIP() << sway.why;
    const zov::test::SilentXServer silent;
    ASSERT_FALSE(silent.name.empty());
    // One bound serves both displays: the silent X server waits it out, and
    // the compositor, asked after it by a child that starts SDL under a
    // sanitizer, must answer within it on a busy machine too.
    Child app = startOn(dir.path(), sway.socket, {"--interactive", "--out", (dir / "s.wav").string()},
                        {"DISPLAY=" + silent.name, "ZOV_DISPLAY_ANSWER_SECONDS=4"});
    ASSERT_GT(app.pid, 0);
    EXPECT_TRUE(waitFor([&] { return windowOnSway(sway).has_value(); }, 60s)) << readFile(dir / "app.log");
    app.send("quit");
    EXPECT_EQ(app.exitStatus(60s), 0) << readFile(dir / "app.log");
    EXPECT_EQ(readFile(dir / "app.log").find("runs headless"), std::string::npos) << readFile(dir / "app.log");
}

// A compositor without a seat (weston's kiosk shell, headless): SDL's own
// start ends its process there with a signal, so it is asked in a child
// process first. The session says why the compositor cannot be used and
// runs headless, leaving its sound in --out. It used to end with SIGSEGV
// before its first line. The child's end is what is waited for: the display
// is given long to answer, as a child whose crash a checker of the build
// reports first (the address sanitizer's report) takes seconds to end on a
// busy machine.
TEST(WaylandWindow, ACompositorOnWhichSDLCrashesRunsTheSessionHeadless) {
    zov::test::TempDir dir;
    const Compositor weston(Compositor::Kind::weston, dir.path());
    if (weston.socket.empty()) GTEST_SKIP() << weston.why;
    const auto out = dir / "s.wav";
    Child app = startOn(dir.path(), weston.socket, {"--out", out.string(), "--seconds", "0.25"},
                        {"ZOV_DISPLAY_ANSWER_SECONDS=120"});
    ASSERT_GT(app.pid, 0);
    EXPECT_EQ(app.exitStatus(120s), 0) << readFile(dir / "app.log");
    const std::string log = readFile(dir / "app.log");
    const std::string said = "Zov_Chorus: no display answers at WAYLAND_DISPLAY=" + weston.socket.string() +
                             " (SDL's start on it ended with ";
    EXPECT_NE(log.find(said), std::string::npos) << log;
    EXPECT_NE(log.find("such as a kiosk's or a headless one); the session runs headless.", log.find(said)),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Zov_Chorus: the session's sound is in " + out.string()), std::string::npos) << log;
    EXPECT_EQ(zov::test::readAudioFile(out).frames, static_cast<std::int64_t>(ae::kFileOutputSampleRate / 4))
        << "a headless session's time to the frame";
}

}  // namespace
