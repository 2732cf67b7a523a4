// The application on Wayland compositors of the tests' own, headless: sway
// (wlroots, with a seat; it tiles its windows, so the window gets the size
// of its tile), and weston's kiosk shell (without a seat). What sway shows is
// read back with grim, what weston shows from its scene graph; where a
// compositor cannot start here, the test says why and skips.

#include "app/main_storyboard.h"
#include "platform/audioengine/audio_output.h"
#include "platform/ui/image.h"
#include "platform/ui/window_fit.h"
#include "tests/app/screen_checks.h"
#include "tests/app/windowed_application.h"
#include "tests/support/audio_files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"
#include "tests/support/virtual_pointer.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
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
    const std::string said =
        run(sway.askCommand(Compositor::kTree) +
            " | python3 -c '\n"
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

testing::AssertionResult printed(Child& app, const fs::path& dir, const std::string& line) {
    return zov::test::waitsFor([&] { return readFile(dir / "app.log").find(line) != std::string::npos; }, "\"" + line + "\"", app,
                    dir);
}

testing::AssertionResult windowShownOnSway(const Compositor& sway, Child& app, const fs::path& dir) {
    return zov::test::waitsFor([&] { return windowOnSway(sway).has_value(); }, "the window on sway", app, dir);
}

// Where the main screen shows in a window at `window` (the compositor's
// points) on an output of `scale` pixels a point: as large as it fits,
// its proportions kept, centred.
PictureInWindow pictureIn(const PixelRect& window, int scale) {
    const double fit = std::min(window.width / MainStoryboard::kWidth, window.height / MainStoryboard::kHeight);
    const int width = static_cast<int>(std::lround(MainStoryboard::kWidth * fit));
    const int height = static_cast<int>(std::lround(MainStoryboard::kHeight * fit));
    return {fit * scale, (window.x + (window.width - width) / 2) * scale,
            (window.y + (window.height - height) / 2) * scale};
}

// What sway shows, read back with grim: the output's pixels.
std::shared_ptr<platform::ui::UIImage> shownOn(const Compositor& sway, const fs::path& file) {
    if (!run("WAYLAND_DISPLAY='" + sway.socket.string() + "' " + zov::test::shellTimeout() + "grim '" + file.string() +
             "' 2>&1; echo $?")
             .ends_with("0\n")) {
        return nullptr;
    }
    return platform::ui::UIImage::fromFile(file.string());
}

// Waits until sway shows the application's own picture of its screen
// (`own`) in the window as large as it fits; the window's place and what
// is shown, as last seen.
struct ShownWindow {
    std::optional<PixelRect> window;
    std::shared_ptr<platform::ui::UIImage> shown;
    int differing = -1;
};
ShownWindow waitForPicture(const Compositor& sway, const platform::ui::UIImage& own, const fs::path& file,
                           int scale = 1) {
    ShownWindow seen;
    const bool same =
        waitFor([&] {
            seen.window = windowOnSway(sway);
            seen.shown = seen.window ? shownOn(sway, file) : nullptr;
            if (!seen.shown)
                return false;
            seen.differing = zov::test::differingPoints([&](int x, int y) { return seen.shown->pixel(x, y); }, 8,
                                                        own, pictureIn(*seen.window, scale));
            return seen.differing == 0;
        });
    EXPECT_TRUE(same) << seen.differing << " points differ; the window "
                      << (seen.window ? std::to_string(seen.window->x) + "," + std::to_string(seen.window->y) + " " +
                                            std::to_string(seen.window->width) + "x" +
                                            std::to_string(seen.window->height)
                                      : std::string("not shown"));
    return seen;
}

// The application's own picture of its screen, asked on its input.
std::shared_ptr<platform::ui::UIImage> ownPicture(Child& app, const fs::path& dir) {
    const auto own = dir / "own.png";
    app.send("screen " + own.string());
    if (!printed(app, dir, "Zov_Chorus: the screen is in " + own.string())) return nullptr;
    return platform::ui::UIImage::fromFile(own.string());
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
    ASSERT_TRUE(printed(app, dir.path(), "WARNING: Audio unit is nil (yet?)."));
    app.send("unit");
    ASSERT_TRUE(windowShownOnSway(sway, app, dir.path()));
    const auto picture = ownPicture(app, dir.path());
    ASSERT_TRUE(picture) << readFile(dir / "app.log");

    const ShownWindow seen = waitForPicture(sway, *picture, dir / "output.png");
    ASSERT_TRUE(seen.shown);
    const PixelRect& window = *seen.window;
    const PictureInWindow inWindow = pictureIn(window, 1);
    const int width = static_cast<int>(std::lround(MainStoryboard::kWidth * inWindow.scale));
    const auto& shown = seen.shown;
    // Black bars beside the picture, where the tile is wider or taller.
    const UIColor black(0, 0, 0, 1);
    const int middleY = window.y + window.height / 2;
    const int middleX = window.x + window.width / 2;
    if (inWindow.left - window.x > 1) {
        EXPECT_TRUE(zov::test::isColour(shown->pixel(window.x + (inWindow.left - window.x) / 2, middleY), black));
        EXPECT_TRUE(zov::test::isColour(shown->pixel(inWindow.left + width + (inWindow.left - window.x) / 2, middleY),
                                        black));
    }
    if (inWindow.top - window.y > 1) {
        EXPECT_TRUE(zov::test::isColour(shown->pixel(middleX, window.y + (inWindow.top - window.y) / 2), black));
    }
    app.send("quit");
    EXPECT_EQ(app.exitStatus(), 0) << readFile(dir / "app.log");
}

// How often the application has printed `line`.
std::size_t timesPrinted(const fs::path& dir, const std::string& line) {
    const std::string all = readFile(dir / "app.log");
    std::size_t n = 0;
    for (auto at = all.find(line); at != std::string::npos; at = all.find(line, at + 1)) ++n;
    return n;
}

// Every size sway gives the window, one after the other: its tile, floating
// (the size it asked for), resized by hand, fullscreen and back, shown from
// the scratchpad, and on an output of 2 pixels a point. Each time the main
// screen shows whole in it, its proportions kept, and a click on the Help
// button, where the picture shows it, opens the help screen, whose Done
// closes it. A window made floating used to keep the picture of its tile
// (1276 by 773 in a frame of 985 by 800): what lay outside the frame, the
// help screen's Done among it, could not be clicked; the scratchpad showed
// only Unit and Play.
TEST(WaylandWindow, ThePictureFollowsEverySizeTheCompositorGivesAndTakesClicksThere) {
    zov::test::TempDir dir;
    const Compositor sway(Compositor::Kind::sway, dir.path());
    if (sway.socket.empty()) GTEST_SKIP() << sway.why;
    if (!onPath("grim")) GTEST_SKIP() << "grim is needed (scripts/install-deps installs it)";
    zov::test::VirtualPointer pointer(sway.socket);
    if (!pointer.made()) GTEST_SKIP() << "no mouse for sway's windows: " << pointer.why();
    // The compositor draws the pointer into what it shows: it waits in the
    // top left corner of the layout, on no window's picture.
    const auto park = [&](int width, int height) { pointer.moveTo(0, 0, width, height); };
    park(1280, 800);
    Child app = startOn(dir.path(), sway.socket, {"--interactive", "--out", (dir / "s.wav").string()});
    ASSERT_GT(app.pid, 0);
    ASSERT_TRUE(printed(app, dir.path(), "WARNING: Audio unit is nil (yet?)."));
    ASSERT_TRUE(windowShownOnSway(sway, app, dir.path()));
    const auto own = ownPicture(app, dir.path());
    ASSERT_TRUE(own) << readFile(dir / "app.log");

    struct Case {
        const char* name;
        std::vector<std::string> commands;
        int scale;
    };
    const std::string window = "[app_id=Zov_Chorus] ";
    const Case cases[] = {
        {"tiled", {}, 1},
        {"floating", {window + "floating enable"}, 1},
        {"resized by hand", {window + "resize set 700 400"}, 1},
        {"fullscreen", {window + "fullscreen enable"}, 1},
        {"back from fullscreen", {window + "fullscreen disable"}, 1},
        {"shown from the scratchpad", {window + "move scratchpad", "scratchpad show"}, 1},
        {"tiled on an output of 2 pixels a point", {"output HEADLESS-1 scale 2", window + "floating disable"}, 2},
        {"floating there", {window + "floating enable"}, 2},
    };
    std::size_t helps = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& command : c.commands) {
            const std::string said = sway.message(command);
            ASSERT_NE(said.find("\"success\": true"), std::string::npos) << command << ": " << said;
        }
        const ShownWindow seen = waitForPicture(sway, *own, dir / "output.png", c.scale);
        ASSERT_TRUE(seen.window);
        // The layout in the compositor's points, as the pointer moves in it.
        const int width = 1280 / c.scale;
        const int height = 800 / c.scale;
        const PictureInWindow picture = pictureIn(*seen.window, 1);
        pointer.click(picture.x(812), picture.y(32), width, height);  // Help
        ASSERT_TRUE(waitFor([&] { return timesPrinted(dir.path(), "ShowHelp") > helps; })) << readFile(dir / "app.log");
        ++helps;
        // The help screen's bar is light where the main screen's is dark.
        ASSERT_TRUE(waitFor([&] {
            const auto shown = shownOn(sway, dir / "output.png");
            const auto bar = shown ? shown->pixel(picture.x(700) * c.scale, picture.y(20) * c.scale) : std::nullopt;
            return bar && bar->red() > 0.9;
        })) << "the help screen";
        pointer.click(picture.x(972), picture.y(26), width, height);  // Done
        park(width, height);
        waitForPicture(sway, *own, dir / "output.png", c.scale);
    }
    app.send("quit");
    EXPECT_EQ(app.exitStatus(), 0) << readFile(dir / "app.log");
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
        ASSERT_TRUE(windowShownOnSway(*sway, app, dir.path()));
        ASSERT_TRUE(printed(app, dir.path(), "Audio engine starting."));
        if (intoTheFile) {
            ASSERT_TRUE(waitFor([&] { return zov::test::soundGrowsBeside(app.pid, dir / "out", out); }))
                << readFile(dir / "app.log");
        }
        ASSERT_EQ(::kill(sway->server->pid, signal), 0);
        EXPECT_EQ(app.exitStatus(), 1) << readFile(dir / "app.log");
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

// A program at `program` that writes down the DISPLAY it was given into
// `given` (whole, once written), then runs `then`.
void displayRecorder(const fs::path& program, const fs::path& given, const std::string& then) {
    const std::string part = zov::test::shellQuoted(given.string() + ".part");
    zov::test::writeFile(program, "#!/bin/sh\nprintf '%s' \"${DISPLAY-unset}\" > " + part + " && mv " + part + " " +
                                      zov::test::shellQuoted(given) + "\n" + then + "\n");
    fs::permissions(program, fs::perms::owner_all);
}

// WAYLAND_DISPLAY names a working compositor and DISPLAY an X server that
// never answers: after the X server's time is up, the window opens on the
// compositor. The session used to run headless. The X server is kept from
// what the application's process starts from then on, SDL's start and the
// sound card's: where PipeWire's plugin is ALSA's device, its start asks the
// session's message bus for real-time scheduling, and D-Bus's library,
// where no bus is named, starts one through the X server DISPLAY names
// (dbus-launch, where it is installed), which waits for it for ever: the
// window showed, and the session hung as its sound started. A program the
// application starts (the browser help opens) gets the person's DISPLAY.
TEST(WaylandWindow, ACompositorBesideAnXServerThatNeverAnswersShowsTheWindow) {
    zov::test::TempDir dir;
    const Compositor sway(Compositor::Kind::sway, dir.path());
    if (sway.socket.empty()) GTEST_SKIP() << sway.why;
    const zov::test::SilentXServer silent;
    ASSERT_FALSE(silent.name.empty());
    // The browser's stand-in writes down the DISPLAY it was given.
    const fs::path programs = dir / "programs";
    fs::create_directory(programs);
    const fs::path given = dir / "browser-display";
    displayRecorder(programs / "xdg-open", given, "");
    // The sound card's stand-in: ALSA's default device hands what it plays
    // to a program it starts as the stream starts, which writes down the
    // DISPLAY that what runs in the process sees there, and takes the sound.
    const fs::path card = dir / "sound-card-display";
    displayRecorder(programs / "sound-card", card, "exec cat > /dev/null");
    const fs::path alsa = dir / "asound.conf";
    zov::test::writeFile(alsa, "pcm.!default {\n"
                               "    type plug\n"
                               "    slave { pcm \"card\" rate 48000 format FLOAT_LE channels 2 }\n"
                               "}\n"
                               "pcm.card {\n"
                               "    type file\n"
                               "    slave.pcm \"null\"\n"
                               "    file \"|" + (programs / "sound-card").string() + "\"\n"
                               "    format \"raw\"\n"
                               "}\n"
                               "pcm.null { type null }\n");
    const char* path = std::getenv("PATH");
    // One bound serves both displays: the silent X server waits it out, and
    // the compositor answers within it, and the child that asks it then
    // starts SDL under a sanitizer within it again, on a busy machine too.
    // Where no message bus is named (DBUS_SESSION_BUS_ADDRESS, or one at
    // XDG_RUNTIME_DIR), neither SDL's start in that child nor the
    // application's own has a bus started through the silent X server
    // (dbus-launch, where it is installed), which would wait for it for ever:
    // the compositor used to be said not to answer, and the session ran
    // headless.
    Child app = startOn(dir.path(), sway.socket, {"--interactive", "--browser", "--out", (dir / "s.wav").string()},
                        {"DISPLAY=" + silent.name, "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR",
                         "ALSA_CONFIG_PATH=" + alsa.string(), zov::test::displayAnswerBound(zov::test::scaledBound(5s)),
                         "PATH=" + programs.string() + (path != nullptr ? ":" + std::string(path) : "")});
    ASSERT_GT(app.pid, 0);
    EXPECT_TRUE(windowShownOnSway(sway, app, dir.path()));
    app.send("play");
    EXPECT_TRUE(zov::test::waitsFor([&] { return fs::exists(card); }, "the sound card's start", app, dir.path()));
    EXPECT_EQ(readFile(card), "unset");
    app.send("help");
    EXPECT_TRUE(zov::test::waitsFor([&] { return fs::exists(given); }, "the browser's start", app, dir.path()));
    EXPECT_EQ(readFile(given), silent.name);
    app.send("quit");
    EXPECT_EQ(app.exitStatus(), 0) << readFile(dir / "app.log");
    EXPECT_EQ(readFile(dir / "app.log").find("runs headless"), std::string::npos) << readFile(dir / "app.log");
}

// A compositor that answers, while what SDL's start runs on it waits (a
// message bus named that takes the connection and never answers, as a
// stuck session bus does): the line says that the compositor answers and
// that SDL's start on it has not ended within the display's bound, and the
// session runs headless. It used to say that the compositor had not
// answered.
TEST(WaylandWindow, ACompositorThatAnswersIsNotSaidToBeSilentWhereSDLsStartWaits) {
    zov::test::TempDir dir;
    const Compositor sway(Compositor::Kind::sway, dir.path());
    if (sway.socket.empty())
        GTEST_SKIP() << sway.why;
    const zov::test::SilentSocket bus(dir / "bus");
    ASSERT_TRUE(bus.listening);
    const auto bound = zov::test::scaledBound(1s);
    const auto out = dir / "s.wav";
    Child app = startOn(
        dir.path(), sway.socket, {"--out", out.string(), "--seconds", "0.25"},
        {"DBUS_SESSION_BUS_ADDRESS=" + zov::test::busAddress("unix", bus.path), zov::test::displayAnswerBound(bound)});
    ASSERT_GT(app.pid, 0);
    EXPECT_EQ(app.exitStatus(), 0) << readFile(dir / "app.log");
    const std::string log = readFile(dir / "app.log");
    EXPECT_NE(log.find("Zov_Chorus: no window can be shown: WAYLAND_DISPLAY=" + sway.socket.string() +
                       " answers, but SDL's start on it has not ended within " + zov::test::secondsText(bound) +
                       " s; the session runs headless."),
              std::string::npos)
        << log;
    EXPECT_EQ(zov::test::readAudioFile(out).frames, static_cast<std::int64_t>(ae::kFileOutputSampleRate / 4))
        << "a headless session's time to the frame";
}

// A compositor without a seat (weston's kiosk shell, headless), as a
// kiosk's or a headless one is. Where SDL's start ends its process there
// (SDL 2.26's does), it is asked in a child process first: the session
// says why the compositor cannot be used and runs headless, leaving its
// sound in --out. It used to end with SIGSEGV before its first line. The
// child's end is what is waited for: the display is given long to answer,
// as a child whose crash a checker of the build reports first (the address
// sanitizer's report) takes seconds to end on a busy machine. Where SDL
// starts there (SDL 2.32's does), the compositor is a display as any other:
// without a sound card a session that plays for --seconds runs headless for
// them, as on any display, and one that takes commands shows its window,
// over the whole output as the kiosk shows every window, its sound going
// into --out.
TEST(WaylandWindow, ACompositorWithoutASeatIsADisplayWhereSDLStartsOnIt) {
    constexpr int width = 1280;
    constexpr int height = 800;
    zov::test::TempDir dir;
    const Compositor weston(Compositor::Kind::weston, dir.path(), std::to_string(width) + "x" + std::to_string(height));
    if (weston.socket.empty()) GTEST_SKIP() << weston.why;
    using Start = zov::test::SdlVideoStart::Kind;
    const zov::test::SdlVideoStart sdl = zov::test::sdlVideoStartOn(weston);
    ASSERT_NE(sdl.kind, Start::refused) << "SDL refused to start on weston's kiosk shell: " << sdl.said;
    ASSERT_NE(sdl.kind, Start::unended) << "SDL's start on weston's kiosk shell has not ended within "
                                        << zov::test::secondsText(zov::test::patience()) << " s";
    const std::string noCard = zov::test::noSoundCard(dir.path());
    const auto out = dir / "s.wav";
    Child app = startOn(dir.path(), weston.socket, {"--out", out.string(), "--seconds", "0.25"},
                        {zov::test::displayAnswerBound(zov::test::patience()), noCard});
    ASSERT_GT(app.pid, 0);
    EXPECT_EQ(app.exitStatus(), 0) << readFile(dir / "app.log");
    const std::string log = readFile(dir / "app.log");
    if (sdl.kind == Start::endedTheProcess) {
        const std::string said = "Zov_Chorus: no display answers at WAYLAND_DISPLAY=" + weston.socket.string() +
                                 " (SDL's start on it ended with ";
        EXPECT_NE(log.find(said), std::string::npos) << log;
        EXPECT_NE(log.find("such as a kiosk's or a headless one); the session runs headless.", log.find(said)),
                  std::string::npos)
            << log;
    } else {
        EXPECT_NE(log.find("Zov_Chorus: there is a display but no sound card to play on, so the session runs headless "
                           "for 0.25 s, its sound into " +
                           out.string() + ".\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("no display answers"), std::string::npos) << log;
    }
    EXPECT_NE(log.find("Zov_Chorus: the session's sound is in " + out.string()), std::string::npos) << log;
    EXPECT_EQ(zov::test::readAudioFile(out).frames, static_cast<std::int64_t>(ae::kFileOutputSampleRate / 4))
        << "a headless session's time to the frame";
    if (sdl.kind != Start::started) {
        return;
    }
    zov::test::TempDir shown;
    const auto windowOut = shown / "s.wav";
    Child windowed = startOn(shown.path(), weston.socket, {"--interactive", "--out", windowOut.string()},
                             {zov::test::displayAnswerBound(zov::test::patience()), noCard});
    ASSERT_GT(windowed.pid, 0);
    std::optional<zov::test::SceneView> window;
    ASSERT_TRUE(zov::test::waitsFor(
        [&] {
            for (const zov::test::SceneView& view : weston.sceneViews()) {
                if (view.shows("xdg_toplevel", windowed.pid)) {
                    window = view;
                }
            }
            return window.has_value();
        },
        "the window on weston's kiosk shell", windowed, shown.path()));
    EXPECT_EQ(window->left, 0);
    EXPECT_EQ(window->top, 0);
    EXPECT_EQ(window->right, width);
    EXPECT_EQ(window->bottom, height);
    windowed.send("play; wait 0.25; quit");
    EXPECT_EQ(windowed.exitStatus(), 0) << readFile(shown / "app.log");
    EXPECT_NE(readFile(shown / "app.log")
                  .find("Zov_Chorus: there is no sound card to play on, so the window's sound goes into " +
                        windowOut.string() + ".\n"),
              std::string::npos)
        << readFile(shown / "app.log");
    EXPECT_EQ(zov::test::readAudioFile(windowOut).frames, static_cast<std::int64_t>(ae::kFileOutputSampleRate / 4))
        << "a wait's time to the frame";
}

}  // namespace
