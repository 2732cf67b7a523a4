// The application in a real window: a virtual display (Xvfb), the unit and
// play buttons clicked through the window system (xdotool), and what the
// display shows compared with the application's own picture of its screen.

#include "app/main_storyboard.h"
#include "platform/audioengine/audio_output.h"
#include "platform/ui/image.h"
#include "tests/support/audio_files.h"
#include "tests/app/screen_checks.h"
#include "tests/app/virtual_display.h"
#include "tests/support/temp_dir.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using zov::test::Child;
using zov::test::onPath;
using zov::test::readFile;
using zov::test::run;
using zov::test::VirtualDisplay;
using zov::test::waitFor;

TEST(WindowSession, ClicksOnTheWindowPressTheButtonsAndTheWindowShowsTheScreen) {
    if (!onPath("Xvfb") || !onPath("xdotool")) {
        GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/install-deps installs them)";
    }
    zov::test::TempDir dir;
    const VirtualDisplay xvfb(dir.path());
    ASSERT_FALSE(xvfb.name.empty()) << readFile(dir / "xvfb.log");
    const std::string& display = xvfb.name;

    Child app({ZOV_APPLICATION, "--interactive", "--seed", "1", "--out", (dir / "session.wav").string()},
              dir / "app.log", {"DISPLAY=" + display}, true);
    ASSERT_GT(app.pid, 0);
    const std::string xdotool = "DISPLAY=" + display + " timeout 60 xdotool ";
    const std::string window = run(xdotool + "search --sync --onlyvisible --name 'Zov Chorus' 2>/dev/null");
    ASSERT_FALSE(window.empty()) << readFile(dir / "app.log");
    const unsigned long id = std::stoul(window);
    // The effect arrives a moment after the window.
    ASSERT_TRUE(waitFor([&] { return readFile(dir / "app.log").find("WARNING: Audio unit is nil (yet?).") != std::string::npos; },
                        60s))
        << readFile(dir / "app.log");

    const auto click = [&](double x, double y) {
        run(xdotool + "mousemove --window " + std::to_string(id) + " " + std::to_string(static_cast<int>(x)) + " " +
            std::to_string(static_cast<int>(y)) + " click 1");
    };
    click(16 + 60, zov::MainStoryboard::kBarHeight / 2);   // unit
    click(152 + 60, zov::MainStoryboard::kBarHeight / 2);  // play
    ASSERT_TRUE(waitFor([&] { return readFile(dir / "app.log").find("AUEnginePlayer: Audio engine starting.") != std::string::npos; },
                        30s))
        << readFile(dir / "app.log");
    // The application's own picture of its screen, taken once it plays.
    app.send("screen " + (dir / "screen.png").string());
    ASSERT_TRUE(waitFor([&] { return fs::exists(dir / "screen.png"); }, 30s)) << readFile(dir / "app.log");
    const auto own = platform::ui::UIImage::fromFile((dir / "screen.png").string());
    ASSERT_TRUE(own);

    // What the display shows of the window: the same picture, once the
    // window has drawn the change (waited for, not timed: a busy machine
    // draws late).
    Display* x = XOpenDisplay(display.c_str());
    ASSERT_NE(x, nullptr);
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(x, id, &attributes), 0);
    EXPECT_EQ(attributes.width, zov::MainStoryboard::kWidth);
    EXPECT_EQ(attributes.height, zov::MainStoryboard::kHeight);
    const auto differing = [&] {
        XImage* shown = XGetImage(x, id, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
        if (shown == nullptr) return -1;
        int count = 0;
        for (int y = 0; y < attributes.height; ++y) {
            for (int x0 = 0; x0 < attributes.width; ++x0) {
                const unsigned long p = XGetPixel(shown, x0, y);
                const auto expected = own->pixel(x0, y);
                const double r = ((p >> 16) & 0xff) / 255.0, g = ((p >> 8) & 0xff) / 255.0, b = (p & 0xff) / 255.0;
                if (!expected || std::abs(r - expected->red()) > 2.0 / 255 ||
                    std::abs(g - expected->green()) > 2.0 / 255 || std::abs(b - expected->blue()) > 2.0 / 255) {
                    ++count;
                }
            }
        }
        XDestroyImage(shown);
        return count;
    };
    EXPECT_TRUE(waitFor([&] { return differing() == 0; }, 60s)) << differing() << " pixels differ";
    XCloseDisplay(x);
    app.send("quit");
    EXPECT_EQ(app.exitStatus(60s), 0) << readFile(dir / "app.log");

    // The window shows the application's own drawing of its screen, with the
    // stop button and the plug-in area where the editor is shown.
    EXPECT_GT(zov::test::pluginAreaDrawn(*own), 0.5) << "the effect's editor is shown";
    EXPECT_NE(readFile(dir / "app.log").find("Audio engine starting."), std::string::npos);
}

// The window system's libraries may start a helper program as the display
// is reached: with no message bus named, the bus library forks and runs the
// bus's launcher, which it looks for on the PATH. A child forked while
// another thread holds a lock (of the allocator, say) can wait on it for
// ever, and the application on the child; so the display is reached while
// the application runs its one thread. A stand-in launcher notes how many
// threads the application runs as it is started. The window is also made
// once: one that is destroyed and made again after it was shown is lost to
// whatever found it first.
TEST(WindowSession, TheDisplayIsReachedBeforeAThreadStartsAndTheWindowIsMadeOnce) {
    if (!onPath("Xvfb")) {
        GTEST_SKIP() << "Xvfb is needed (scripts/install-deps installs it)";
    }
    zov::test::TempDir dir;
    const VirtualDisplay xvfb(dir.path());
    ASSERT_FALSE(xvfb.name.empty()) << readFile(dir / "xvfb.log");

    // The application's process is the topmost of the launcher's forebears
    // that run its program (a launcher may be started through a forked
    // go-between).
    fs::create_directories(dir / "bin");
    const fs::path launcher = dir / "bin" / "dbus-launch";
    zov::test::writeFile(launcher, "#!/bin/sh\n"
                                   "p=$PPID\n"
                                   "while q=$(awk '/^PPid:/ { print $2 }' /proc/$p/status) &&\n"
                                   "      [ \"$(readlink /proc/$q/exe)\" = \"$(readlink /proc/$p/exe)\" ]; do p=$q; done\n"
                                   "ls /proc/$p/task > '" + (dir / "threads").string() + "'\n"
                                   "exit 1\n");
    fs::permissions(launcher, fs::perms::owner_all);
    const char* path = std::getenv("PATH");

    // Windows made and shown on the display, seen from the start.
    const std::unique_ptr<Display, decltype(&XCloseDisplay)> display(XOpenDisplay(xvfb.name.c_str()), XCloseDisplay);
    ASSERT_NE(display, nullptr);
    Display* const x = display.get();
    XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
    XSync(x, False);

    Child app({ZOV_APPLICATION, "--interactive", "--seed", "1", "--out", (dir / "session.wav").string()},
              dir / "app.log",
              {"DISPLAY=" + xvfb.name, "PATH=" + (dir / "bin").string() + ":" + (path != nullptr ? path : ""),
               "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"},
              true);
    ASSERT_GT(app.pid, 0);
    // The main queue serves the effect's arrival once the window is up; the
    // display has done what the application asked of it by then.
    ASSERT_TRUE(waitFor([&] { return readFile(dir / "app.log").find("WARNING: Audio unit is nil (yet?).") != std::string::npos; },
                        60s))
        << readFile(dir / "app.log");
    XSync(x, False);
    int made = 0;
    int shown = 0;
    while (XPending(x) > 0) {
        XEvent event;
        XNextEvent(x, &event);
        made += event.type == CreateNotify ? 1 : 0;
        shown += event.type == MapNotify ? 1 : 0;
    }
    EXPECT_EQ(made, 1);
    EXPECT_EQ(shown, 1);
    app.send("quit");
    EXPECT_EQ(app.exitStatus(60s), 0) << readFile(dir / "app.log");

    const std::string threads = readFile(dir / "threads");
    if (threads.empty()) {
        std::printf("The window system started no helper here; the threads are not counted.\n");
    } else {
        EXPECT_EQ(std::count(threads.begin(), threads.end(), '\n'), 1) << "threads as the launcher started:\n"
                                                                     << threads;
    }
}

// A window that goes away under the application, by the window system's
// hand rather than the person's, ends the session as a close does: the
// sound played so far is finished into --out, whole, with nothing left
// beside it, and a line says why. The window destroyed by another client
// is such a close; the connection to the display broken (the client killed,
// as xkill does, or the display server ending) fails the run as well.
TEST(WindowSession, AWindowOrDisplayThatGoesEndsTheSessionAsACloseDoes) {
    if (!onPath("Xvfb") || !onPath("xdotool")) {
        GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/install-deps installs them)";
    }
    namespace ae = platform::audioengine;
    // Where a sound card plays the sound, no file is written.
    const bool intoTheFile = ae::chooseAudioOutput(ae::AudioOutputDestination::automatic, ae::defaultSoundDevice()) ==
                             ae::AudioOutputChoice::file;
    struct Case {
        const char* name;
        const char* line;
        int status;
    };
    const Case cases[] = {
        {"windowclose", "Zov_Chorus: the window was lost (the window system reported an error: ", 0},
        {"windowkill", "Zov_Chorus: the display was lost (the connection to the display broke)", 1},
        {"the server ends", "Zov_Chorus: the display was lost (the connection to the display broke)", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zov::test::TempDir dir;
        VirtualDisplay xvfb(dir.path());
        ASSERT_FALSE(xvfb.name.empty()) << readFile(dir / "xvfb.log");
        fs::create_directory(dir / "out");
        const auto out = dir / "out" / "session.wav";
        zov::test::writeFile(out, "the last session");
        Child app({ZOV_APPLICATION, "--seed", "1", "--out", out.string(), "--script", "play; wait 3000"},
                  dir / "app.log", {"DISPLAY=" + xvfb.name}, false);
        ASSERT_GT(app.pid, 0);
        const std::string xdotool = "DISPLAY=" + xvfb.name + " timeout 60 xdotool ";
        const std::string window = run(xdotool + "search --sync --onlyvisible --name 'Zov Chorus' 2>/dev/null");
        ASSERT_FALSE(window.empty()) << readFile(dir / "app.log");
        ASSERT_TRUE(waitFor([&] { return readFile(dir / "app.log").find("Audio engine starting.") != std::string::npos; }, 60s))
            << readFile(dir / "app.log");
        // Some sound in the file that grows beside the old one: a file of
        // the application's own, open there, which may have no name yet.
        if (intoTheFile) {
            ASSERT_TRUE(waitFor(
                [&] {
                    std::error_code ec;
                    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(app.pid) + "/fd", ec)) {
                        const auto target = fs::read_symlink(entry.path(), ec).string();
                        if (!ec && target.starts_with((dir / "out").string() + "/") && target != out.string() &&
                            fs::file_size(entry.path(), ec) > 48000 && !ec) {
                            return true;
                        }
                    }
                    return false;
                },
                60s))
                << readFile(dir / "app.log");
        }
        if (std::string(c.name) == "the server ends") {
            ASSERT_EQ(::kill(xvfb.server->pid, SIGTERM), 0);
        } else {
            run(xdotool + c.name + " " + window);
        }
        EXPECT_EQ(app.exitStatus(60s), c.status) << readFile(dir / "app.log");
        const std::string log = readFile(dir / "app.log");
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        EXPECT_EQ(log.find("X Error"), std::string::npos) << log;
        if (intoTheFile) {
            EXPECT_NE(log.find("Zov_Chorus: the session's sound is in " + out.string()), std::string::npos) << log;
            EXPECT_GT(zov::test::readAudioFile(out).frames, 0);
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), {}), 1) << "nothing left beside it";
    }
}

// The application in a window of a display of its own, typed commands on
// its standard input, driven by xdotool; its printed lines counted as they
// come.
struct WindowedApplication {
    zov::test::TempDir dir;
    VirtualDisplay xvfb{dir.path()};
    std::optional<Child> app;
    unsigned long window = 0;

    // False, with the reason in the test's output, where it did not start.
    bool start() {
        if (xvfb.name.empty()) {
            ADD_FAILURE() << readFile(dir / "xvfb.log");
            return false;
        }
        app.emplace(std::vector<std::string>{ZOV_APPLICATION, "--interactive", "--seed", "1", "--out",
                                             (dir / "session.wav").string()},
                    dir / "app.log",
                    std::vector<std::string>{"DISPLAY=" + xvfb.name,
                                             "ZOV_CONTAINER_HOME=" + (dir / "container").string()},
                    true);
        const std::string found = xdotool("search --sync --onlyvisible --name 'Zov Chorus' 2>/dev/null");
        if (app->pid <= 0 || found.empty()) {
            ADD_FAILURE() << log();
            return false;
        }
        window = std::stoul(found);
        // The effect arrives a moment after the window.
        return waitForLine("WARNING: Audio unit is nil (yet?).", 1);
    }
    std::string xdotool(const std::string& arguments) const {
        return run("DISPLAY=" + xvfb.name + " timeout 60 xdotool " + arguments);
    }
    // xdotool's words for the pointer at a point of the window.
    std::string at(int x, int y) const {
        return "mousemove --window " + std::to_string(window) + " " + std::to_string(x) + " " + std::to_string(y) + " ";
    }
    std::string log() const { return readFile(dir / "app.log"); }
    std::size_t count(const std::string& line) const {
        const std::string all = log();
        std::size_t n = 0;
        for (auto found = all.find(line); found != std::string::npos; found = all.find(line, found + 1)) ++n;
        return n;
    }
    // Waits for the `n`th time `line` is printed; false (said) when the
    // application ended, or took a minute, before.
    bool waitForLine(const std::string& line, std::size_t n) {
        const bool seen = waitFor([&] { return count(line) >= n || app->exitStatus(0s).has_value(); }, 60s) &&
                          count(line) >= n;
        if (!seen) ADD_FAILURE() << "waiting for \"" << line << "\" #" << n << "\n" << log();
        return seen;
    }
    // Everything the application was given before this has been handled,
    // and what it printed meanwhile is in the log: a screenshot asked for
    // on its standard input is taken on a later pass of its run loop.
    bool settle() {
        static int screens = 0;
        const std::string file = (dir / ("settled-" + std::to_string(++screens) + ".png")).string();
        app->send("screen " + file);
        return waitForLine("Zov_Chorus: the screen is in " + file, 1);
    }
};

// A drag ends with its button, whatever the window saw of it: a press on
// the Delay slider, the window unmapped, the button released while it is
// away, the window mapped again and the mouse moved over it without a
// button: Delay changes no more, and the next click is a click. The drag
// used to go on with every move, with no button held.
TEST(WindowSession, ADragEndsWithItsButtonWhenTheWindowGoesAwayMidDrag) {
    if (!onPath("Xvfb") || !onPath("xdotool")) {
        GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/install-deps installs them)";
    }
    WindowedApplication session;
    ASSERT_TRUE(session.start());
    const std::string delay = "unit received parameter : address:3,";
    const std::string pressed = "ZovParametricView: Current editing mode is 'value3'.";
    // Unit, then a drag on the Delay slider with the button held, then Play:
    // what the window hears of one connection comes in its order, so the
    // drag is over once the engine starts.
    session.xdotool(session.at(76, 32) + "click 1 " + session.at(490, 641) + "mousedown 1 " + session.at(490, 601) +
                    session.at(490, 561) + "mouseup 1 " + session.at(212, 32) + "click 1");
    ASSERT_TRUE(session.waitForLine("AUEnginePlayer: Audio engine starting.", 1));
    ASSERT_TRUE(session.settle());
    const std::size_t held = session.count(delay);
    EXPECT_GT(held, 0u) << "a drag with the button held changes Delay";
    EXPECT_EQ(session.count(pressed), 1u);

    const std::string window = std::to_string(session.window);
    session.xdotool(session.at(490, 641) + "mousedown 1 windowunmap --sync " + window + " mouseup 1 windowmap --sync " +
                    window + " " + session.at(490, 760) + session.at(600, 450) + session.at(300, 700) +
                    session.at(212, 32) + "click 1");
    ASSERT_TRUE(session.waitForLine("AUEnginePlayer: Audio engine stopping.", 1)) << "the click after it is a click";
    ASSERT_TRUE(session.settle());
    EXPECT_EQ(session.count(pressed), 2u) << "the press was heard";
    EXPECT_EQ(session.count(delay), held) << "no change without the button";

    session.app->send("quit");
    EXPECT_EQ(session.app->exitStatus(60s), 0) << session.log();
}

// Another program's drag passes over the window and its source window is
// gone by the time the window answers it (or never was): the window
// system's error about that window is said once and let pass, and the
// session plays on. Every error used to end the session as if the window
// had been closed.
TEST(WindowSession, AnErrorAboutAnotherProgramsWindowLetsTheSessionPlayOn) {
    if (!onPath("Xvfb") || !onPath("xdotool")) {
        GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/install-deps installs them)";
    }
    WindowedApplication session;
    ASSERT_TRUE(session.start());
    const std::unique_ptr<Display, decltype(&XCloseDisplay)> display(XOpenDisplay(session.xvfb.name.c_str()),
                                                                     XCloseDisplay);
    ASSERT_NE(display, nullptr);
    Display* const x = display.get();
    const auto atom = [x](const char* name) { return XInternAtom(x, name, False); };
    // What a drag's source says as it enters the window and moves over it:
    // it offers more types than the message holds, to be read from its
    // window, and asks for an answer.
    const auto dragOver = [&](Window source) {
        XEvent enter{};
        enter.xclient.type = ClientMessage;
        enter.xclient.window = session.window;
        enter.xclient.message_type = atom("XdndEnter");
        enter.xclient.format = 32;
        enter.xclient.data.l[0] = static_cast<long>(source);
        enter.xclient.data.l[1] = (5L << 24) | 1;
        enter.xclient.data.l[2] = static_cast<long>(atom("text/uri-list"));
        enter.xclient.data.l[3] = static_cast<long>(atom("text/plain"));
        enter.xclient.data.l[4] = static_cast<long>(atom("UTF8_STRING"));
        XEvent position = enter;
        position.xclient.message_type = atom("XdndPosition");
        position.xclient.data.l[1] = 0;
        position.xclient.data.l[2] = (200L << 16) | 200;
        position.xclient.data.l[3] = CurrentTime;
        position.xclient.data.l[4] = static_cast<long>(atom("XdndActionCopy"));
        XSendEvent(x, session.window, False, NoEventMask, &enter);
        XSendEvent(x, session.window, False, NoEventMask, &position);
        XSync(x, False);
    };

    const Window closed = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(x, closed);
    XSync(x, False);
    dragOver(closed);
    ASSERT_TRUE(session.waitForLine(
        "DesktopWindow: the window system reported an error about another window, which is let pass: ", 1));
    dragOver(XAllocID(x));  // an id no window ever had
    // Handled before the click that follows it, which plays.
    session.xdotool(session.at(212, 32) + "click 1");
    ASSERT_TRUE(session.waitForLine("AUEnginePlayer: Audio engine starting.", 1));
    session.app->send("quit");
    EXPECT_EQ(session.app->exitStatus(60s), 0) << session.log();
    const std::string log = session.log();
    EXPECT_EQ(session.count("DesktopWindow: the window system reported an error"), 1u) << log;
    EXPECT_EQ(log.find("was lost"), std::string::npos) << log;
    EXPECT_EQ(log.find("X Error"), std::string::npos) << log;
}

}  // namespace
