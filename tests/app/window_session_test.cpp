// The application in a real window: a virtual display (Xvfb), the unit and
// play buttons clicked through the window system (xdotool), and what the
// display shows compared with the application's own picture of its screen.

#include "app/main_storyboard.h"
#include "platform/audioengine/audio_output.h"
#include "platform/ui/image.h"
#include "tests/support/audio_files.h"
#include "tests/app/application_run.h"
#include "tests/app/screen_checks.h"
#include "tests/app/window_managers.h"
#include "tests/support/virtual_display.h"
#include "tests/app/windowed_application.h"
#include "tests/support/temp_dir.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace ae = platform::audioengine;

using zov::test::Child;
using zov::test::namesIn;
using zov::test::onPath;
using zov::test::readFile;
using zov::test::run;
using zov::test::SilentXServer;
using zov::test::soundGrowsBeside;
using zov::test::VirtualDisplay;
using zov::test::waitFor;
using zov::test::WindowedApplication;

// The first child process of `pid` (the one that asks a display, while it
// asks), or -1 where it has none.
pid_t childOf(pid_t pid) {
    const std::string children =
        readFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    return children.empty() ? -1 : std::stoi(children);
}

// How many sockets the process `pid` holds.
int socketsOf(pid_t pid) {
    int count = 0;
    std::error_code ec;
    for (fs::directory_iterator fd("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && fd != end; fd.increment(ec)) {
        std::error_code gone;  // closed meanwhile
        count += fs::read_symlink(fd->path(), gone).string().starts_with("socket:") ? 1 : 0;
    }
    return count;
}

// The connections to the display `x` that the process `pid` holds, with
// the range of resource ids each makes its windows in.
std::vector<XResClient> connectionsOf(Display* x, pid_t pid) {
    std::vector<XResClient> found;
    int count = 0;
    XResClient* clients = nullptr;
    if (XResQueryClients(x, &count, &clients) == 0) {
        return found;
    }
    for (int i = 0; i < count; ++i) {
        XResClientIdSpec asked{clients[i].resource_base, XRES_CLIENT_ID_PID_MASK};
        long answers = 0;
        XResClientIdValue* ids = nullptr;
        if (XResQueryClientIds(x, 1, &asked, &answers, &ids) != Success) {
            continue;
        }
        for (long j = 0; j < answers; ++j) {
            if (XResGetClientPid(&ids[j]) == pid) {
                found.push_back(clients[i]);
                break;
            }
        }
        XResClientIdsDestroy(answers, ids);
    }
    XFree(clients);
    return found;
}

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
    const std::string xdotool = "DISPLAY=" + display + " " + zov::test::shellTimeout() + "xdotool ";
    const std::string window = run(xdotool + "search --sync --onlyvisible --name 'Zov Chorus' 2>/dev/null");
    ASSERT_FALSE(window.empty()) << readFile(dir / "app.log");
    const unsigned long id = std::stoul(window);
    // The effect arrives a moment after the window.
    ASSERT_TRUE(waitFor([&] {
        return readFile(dir / "app.log").find("WARNING: Audio unit is nil (yet?).") != std::string::npos;
    })) << readFile(dir / "app.log");

    const auto click = [&](double x, double y) {
        run(xdotool + "mousemove --window " + std::to_string(id) + " " + std::to_string(static_cast<int>(x)) + " " +
            std::to_string(static_cast<int>(y)) + " click 1");
    };
    click(16 + 60, zov::MainStoryboard::kBarHeight / 2);   // unit
    click(152 + 60, zov::MainStoryboard::kBarHeight / 2);  // play
    ASSERT_TRUE(waitFor([&] {
        return readFile(dir / "app.log").find("AUEnginePlayer: Audio engine starting.") != std::string::npos;
    })) << readFile(dir / "app.log");
    // The application's own picture of its screen, taken once it plays.
    app.send("screen " + (dir / "screen.png").string());
    ASSERT_TRUE(waitFor([&] { return fs::exists(dir / "screen.png"); })) << readFile(dir / "app.log");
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
    EXPECT_TRUE(waitFor([&] { return differing() == 0; })) << differing() << " pixels differ";
    XCloseDisplay(x);
    app.send("quit");
    EXPECT_EQ(app.exitStatus(), 0) << readFile(dir / "app.log");

    // The window shows the application's own drawing of its screen, with the
    // stop button and the plug-in area where the editor is shown.
    EXPECT_GT(zov::test::pluginAreaDrawn(*own), 0.5) << "the effect's editor is shown";
    EXPECT_NE(readFile(dir / "app.log").find("Audio engine starting."), std::string::npos);
}

// The window system's libraries may start a helper program as the display
// is reached: SDL starts D-Bus's library, which forks and runs the program
// its bus address names (unixexec:), or, with no bus named, the bus's
// launcher (dbus-launch --autolaunch, by its installed path where Debian's
// dbus-x11 is installed, else on the PATH). A child forked while another
// thread holds a lock (of the allocator, say) can wait on it for ever, and
// the application on the child; so the display is reached while the
// application runs its one thread. The bus is named here as a stand-in
// program, which D-Bus's library starts by the same fork wherever a launcher
// is installed or not, and which notes how many threads the application runs
// as it is first started: another library may start it later, with the
// application's threads running, which is not the display's doing. Where
// PipeWire's plugin is ALSA's device, the sound card's start asks the bus
// for real-time scheduling, and the stand-in forked then, from a process
// whose other threads take the address sanitizer's allocator, may wait on
// it for ever before it runs its program: the session runs without a sound
// card here. The window is also made once: one that is destroyed and
// made again after it was shown is lost to whatever found it first. The
// windows counted are the application's own, made on its connections (the
// X server's X-Resource extension says whose each connection is), not those
// of a helper it started (a launcher makes a window of its own).
TEST(WindowSession, TheDisplayIsReachedBeforeAThreadStartsAndTheWindowIsMadeOnce) {
    if (!onPath("Xvfb")) {
        GTEST_SKIP() << "Xvfb is needed (scripts/install-deps installs it)";
    }
    zov::test::TempDir dir;
    const VirtualDisplay xvfb(dir.path());
    ASSERT_FALSE(xvfb.name.empty()) << readFile(dir / "xvfb.log");

    // The application's process is the topmost of the stand-in's forebears
    // that run its program (a helper may be started through a forked
    // go-between).
    const fs::path bus = dir / "bus";
    zov::test::writeFile(bus,
                         "#!/bin/sh\n"
                         "p=$PPID\n"
                         "while q=$(awk '/^PPid:/ { print $2 }' /proc/$p/status) &&\n"
                         "      [ \"$(readlink /proc/$q/exe)\" = \"$(readlink /proc/$p/exe)\" ]; do p=$q; done\n"
                         "(set -C; ls /proc/$p/task > '" +
                             (dir / "threads").string() +
                             "') 2>/dev/null\n"
                             "exit 1\n");
    fs::permissions(bus, fs::perms::owner_all);

    // Windows made and shown on the display, seen from the start.
    const std::unique_ptr<Display, decltype(&XCloseDisplay)> display(XOpenDisplay(xvfb.name.c_str()), XCloseDisplay);
    ASSERT_NE(display, nullptr);
    Display* const x = display.get();
    int events = 0;
    int errors = 0;
    ASSERT_TRUE(XResQueryExtension(x, &events, &errors)) << "the X server says whose each connection is";
    XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
    XSync(x, False);

    Child app({ZOV_APPLICATION, "--interactive", "--seed", "1", "--out", (dir / "session.wav").string()},
              dir / "app.log",
              {"DISPLAY=" + xvfb.name, "DBUS_SESSION_BUS_ADDRESS=" + zov::test::busAddress("unixexec", bus),
               "XDG_RUNTIME_DIR", zov::test::noSoundCard(dir.path())},
              true);
    ASSERT_GT(app.pid, 0);
    // The main queue serves the effect's arrival once the window is up; the
    // display has done what the application asked of it by then. Waited for
    // as long as a window session's other lines are, on a busy machine.
    const auto arrived = [&] {
        return readFile(dir / "app.log").find("WARNING: Audio unit is nil (yet?).") != std::string::npos;
    };
    ASSERT_TRUE(zov::test::waitsFor(arrived, "the effect's arrival", app, dir.path()));
    const std::vector<XResClient> own = connectionsOf(x, app.pid);
    ASSERT_FALSE(own.empty()) << "the application's connections to the display";
    const auto ours = [&own](Window window) {
        return std::any_of(own.begin(), own.end(), [window](const XResClient& client) {
            return (window & ~client.resource_mask) == client.resource_base;
        });
    };
    XSync(x, False);
    int made = 0;
    int shown = 0;
    while (XPending(x) > 0) {
        XEvent event;
        XNextEvent(x, &event);
        made += event.type == CreateNotify && ours(event.xcreatewindow.window) ? 1 : 0;
        shown += event.type == MapNotify && ours(event.xmap.window) ? 1 : 0;
    }
    EXPECT_EQ(made, 1);
    EXPECT_EQ(shown, 1);
    app.send("quit");
    EXPECT_EQ(app.exitStatus(), 0) << readFile(dir / "app.log");

    const std::string threads = readFile(dir / "threads");
    if (threads.empty()) {
        std::printf("The window system started no helper here; the threads are not counted.\n");
    } else {
        EXPECT_EQ(std::count(threads.begin(), threads.end(), '\n'), 1) << "threads as the helper started:\n" << threads;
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
        const std::string xdotool = "DISPLAY=" + xvfb.name + " " + zov::test::shellTimeout() + "xdotool ";
        const std::string window = run(xdotool + "search --sync --onlyvisible --name 'Zov Chorus' 2>/dev/null");
        ASSERT_FALSE(window.empty()) << readFile(dir / "app.log");
        ASSERT_TRUE(waitFor([&] {
            return readFile(dir / "app.log").find("Audio engine starting.") != std::string::npos;
        })) << readFile(dir / "app.log");
        // Some sound in the file that grows beside the old one: a file of
        // the application's own, open there, which may have no name yet.
        if (intoTheFile) {
            ASSERT_TRUE(waitFor([&] { return soundGrowsBeside(app.pid, dir / "out", out); }))
                << readFile(dir / "app.log");
        }
        if (std::string(c.name) == "the server ends") {
            ASSERT_EQ(::kill(xvfb.server->pid, SIGTERM), 0);
        } else {
            run(xdotool + c.name + " " + window);
        }
        EXPECT_EQ(app.exitStatus(), c.status) << readFile(dir / "app.log");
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
    EXPECT_EQ(session.app->exitStatus(), 0) << session.log();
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
    EXPECT_EQ(session.app->exitStatus(), 0) << session.log();
    const std::string log = session.log();
    EXPECT_EQ(session.count("DesktopWindow: the window system reported an error"), 1u) << log;
    EXPECT_EQ(log.find("was lost"), std::string::npos) << log;
    EXPECT_EQ(log.find("X Error"), std::string::npos) << log;
}

// A display that leads nowhere: DISPLAY naming no server (a stale one in
// tmux or ssh, a job started before its display) or one that never answers,
// WAYLAND_DISPLAY naming a socket no compositor listens on or one that never
// answers, or SDL asked for a driver that draws into memory. SDL falls back
// to such a driver ("offscreen"), which used to be taken for a display: the
// session waited for a window no one could see or close, and never ended;
// on a server or compositor that never answers it waited for the answer, for
// ever. It runs headless now, says so, and ends with its script or
// --seconds as a headless session does, its sound in --out. A display that
// never answers is given a second to answer here on a quiet machine
// (ZOV_DISPLAY_ANSWER_SECONDS, scaledBound()), where a person's session gives
// it 5; the test's own X server, which answers, as long as the tests wait
// for what comes. A display that answers, beside SDL asked for a driver that draws
// into memory, is not said to be one that does not. A server
// whose question ends before its answer (the process that asks it killed)
// has not answered either: SDL used to be let reach it, and waited for ever.
TEST(WindowSession, ADisplayThatLeadsNowhereRunsTheSessionHeadless) {
    zov::test::TempDir dir;
    const fs::path gone = dir / "wayland-gone";
    zov::test::leaveDeadSocket(gone);
    const SilentXServer silent;
    ASSERT_FALSE(silent.name.empty());
    const zov::test::SilentSocket silentCompositor(dir / "wayland-silent");
    ASSERT_TRUE(silentCompositor.listening);
    const std::string quiet = silentCompositor.path.string();
    const std::string unused = zov::test::unusedDisplayName();
    std::optional<VirtualDisplay> xvfb;
    if (onPath("Xvfb")) {
        xvfb.emplace(dir.path());
        ASSERT_FALSE(xvfb->name.empty()) << readFile(dir / "xvfb.log");
    }
    const auto silence = zov::test::scaledBound(1s);
    const std::string late = " (it has not answered within " + zov::test::secondsText(silence) + " s)";
    // What the line says between "Zov_Chorus: " and "; the session runs
    // headless.": its start, and its end (SDL's driver is "offscreen" or
    // "dummy", as it is asked for).
    const auto sdlDriver = [](const std::string& named) {
        return std::make_pair("no display answers at " + named + " (SDL's video driver \"",
                              std::string("\" shows no window to anyone)"));
    };
    struct Case {
        const char* name;
        std::vector<std::string> environment;
        std::pair<std::string, std::string> reason;
        std::vector<std::string> arguments;
        bool onXvfb = false;
        bool askerKilled = false;  // the process that asks the display, given long to answer
    };
    const Case cases[] = {
        {"a stale DISPLAY",
         {"DISPLAY=" + unused, "WAYLAND_DISPLAY"},
         sdlDriver("DISPLAY=" + unused),
         {"--seconds", "0.25"}},
        {"a gone compositor",
         {"DISPLAY", "WAYLAND_DISPLAY=" + gone.string()},
         sdlDriver("WAYLAND_DISPLAY=" + gone.string()),
         {"--script", "unit; play; wait 0.25; stop"}},
        {"both",
         {"DISPLAY=" + unused, "WAYLAND_DISPLAY=" + gone.string()},
         sdlDriver("DISPLAY=" + unused + " or WAYLAND_DISPLAY=" + gone.string()),
         {"--seconds", "0.25"}},
        {"SDL's dummy driver asked for",
         {"DISPLAY=" + unused, "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=dummy"},
         sdlDriver("DISPLAY=" + unused),
         {"--script", "unit; play; wait 0.25; stop"}},
        {"SDL's dummy driver asked for beside a display that answers",
         {"DISPLAY=" + (xvfb ? xvfb->name : unused), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=dummy"},
         {"no window can be shown, though DISPLAY=" + (xvfb ? xvfb->name : unused) + " answers: SDL's video driver \"",
          "\" shows no window to anyone"},
         {"--seconds", "0.25"},
         true},
        // Xlib cannot open a screen the server does not have (or one that
        // refuses the connection), which used to be said not to answer.
        {"a screen the server does not have",
         {"DISPLAY=" + (xvfb ? xvfb->name : unused) + ".5", "WAYLAND_DISPLAY"},
         {"no window can be shown: DISPLAY=" + (xvfb ? xvfb->name : unused) +
              ".5 answers, but Xlib cannot open it, and SDL's video driver \"",
          "\" shows no window to anyone"},
         {"--seconds", "0.25"},
         true},
        {"a server that never answers",
         {"DISPLAY=" + silent.name, "WAYLAND_DISPLAY"},
         {"no display answers at DISPLAY=" + silent.name + " (it has not answered within ", " s)"},
         {"--seconds", "0.25"}},
        {"a compositor that never answers",
         {"DISPLAY", "WAYLAND_DISPLAY=" + quiet},
         {"no display answers at WAYLAND_DISPLAY=" + quiet + " (it has not answered within ", " s)"},
         {"--seconds", "0.25"}},
        {"a server and a compositor that never answer",
         {"DISPLAY=" + silent.name, "WAYLAND_DISPLAY=" + quiet},
         {"no display answers at DISPLAY=" + silent.name + late + " or WAYLAND_DISPLAY=" + quiet +
              " (it has not answered within ",
          " s)"},
         {"--seconds", "0.25"}},
        {"a server whose question is killed",
         {"DISPLAY=" + silent.name, "WAYLAND_DISPLAY"},
         {"no display answers at DISPLAY=" + silent.name + " (Xlib's start on it ended with signal 9", ")"},
         {"--seconds", "0.25"},
         false,
         true},
        {"a server that never answers beside a gone compositor",
         {"DISPLAY=" + silent.name, "WAYLAND_DISPLAY=" + gone.string()},
         {"no display answers at DISPLAY=" + silent.name + late + " or WAYLAND_DISPLAY=" + gone.string() +
              " (it cannot be reached",
          ")"},
         {"--seconds", "0.25"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.onXvfb && !xvfb) {
            std::printf("Case \"%s\" skipped: Xvfb is needed (scripts/install-deps installs it).\n", c.name);
            continue;
        }
        const fs::path folder = dir / c.name;
        fs::create_directory(folder);
        std::vector<std::string> arguments = {ZOV_APPLICATION, "--seed", "1", "--out", (folder / "s.wav").string()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        std::vector<std::string> environment = c.environment;
        environment.push_back(
            zov::test::displayAnswerBound(c.askerKilled || c.onXvfb ? zov::test::patience() : silence));
        Child app(arguments, dir / "app.log", environment, false);
        ASSERT_GT(app.pid, 0);
        if (c.askerKilled) {
            // Killed once it has reached for the server (it holds a socket
            // the application does not): one killed before is no question.
            pid_t asker = -1;
            ASSERT_TRUE(waitFor([&] {
                return (asker = childOf(app.pid)) > 0 && socketsOf(asker) > socketsOf(app.pid);
            })) << readFile(dir / "app.log");
            ASSERT_EQ(::kill(asker, SIGKILL), 0);
        }
        EXPECT_EQ(app.exitStatus(), 0) << readFile(dir / "app.log");
        const std::string log = readFile(dir / "app.log");
        const std::string said = "Zov_Chorus: " + c.reason.first;
        EXPECT_NE(log.find(said), std::string::npos) << log;
        EXPECT_NE(log.find(c.reason.second + "; the session runs headless.", log.find(said)), std::string::npos)
            << log;
        EXPECT_NE(log.find("Zov_Chorus: the session's sound is in " + (folder / "s.wav").string()), std::string::npos)
            << log;
        EXPECT_EQ(zov::test::readAudioFile(folder / "s.wav").frames, static_cast<std::int64_t>(ae::kFileOutputSampleRate / 4))
            << "a headless session's time to the frame";
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{"s.wav"});
    }
}

// SIGTERM ends a session with a display that leads nowhere, or with a real
// window, leaving the file at --out as it was and nothing beside it.
TEST(WindowSession, ASignalEndsASessionOnAnyDisplayLeavingNothingBesideItsFile) {
    zov::test::TempDir dir;
    std::optional<VirtualDisplay> xvfb;
    if (onPath("Xvfb")) {
        xvfb.emplace(dir.path());
    } else {
        std::printf("Xvfb is not installed: only the display that leads nowhere is tried.\n");
    }
    const bool intoTheFile = ae::chooseAudioOutput(ae::AudioOutputDestination::automatic, ae::defaultSoundDevice()) ==
                             ae::AudioOutputChoice::file;
    std::vector<std::pair<std::string, std::string>> displays = {{"leads nowhere", zov::test::unusedDisplayName()}};
    if (xvfb && !xvfb->name.empty()) displays.emplace_back("a window", xvfb->name);
    for (const auto& [name, display] : displays) {
        SCOPED_TRACE(name);
        const fs::path folder = dir / name;
        fs::create_directory(folder);
        zov::test::writeFile(folder / "keep.wav", "the last session");
        Child app({ZOV_APPLICATION, "--out", (folder / "keep.wav").string(), "--script", "unit; play; wait 3000"},
                  dir / "app.log", {"DISPLAY=" + display, "WAYLAND_DISPLAY"}, false);
        ASSERT_GT(app.pid, 0);
        ASSERT_TRUE(waitFor([&] {
            return readFile(dir / "app.log").find("Audio engine starting.") != std::string::npos;
        })) << readFile(dir / "app.log");
        if (name == "leads nowhere" || intoTheFile) {
            ASSERT_TRUE(waitFor([&] { return soundGrowsBeside(app.pid, folder, folder / "keep.wav"); }))
                << "the sound grows beside --out";
        }
        ASSERT_EQ(::kill(app.pid, SIGTERM), 0);
        EXPECT_EQ(app.exitStatus(), 128 + SIGTERM) << readFile(dir / "app.log");
        EXPECT_EQ(readFile(folder / "keep.wav"), "the last session");
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{"keep.wav"});
    }
}

// SIGTERM while the application waits for an X server or a compositor that
// never answers ends it and the child of its own that asks: no process is
// left behind holding the connection.
TEST(WindowSession, ASignalWhileASilentDisplayIsAskedLeavesNoProcessBehind) {
    zov::test::TempDir dir;
    const SilentXServer silent;
    ASSERT_FALSE(silent.name.empty());
    const zov::test::SilentSocket silentCompositor(dir / "wayland-silent");
    ASSERT_TRUE(silentCompositor.listening);
    const std::vector<std::string> environments[] = {
        {"DISPLAY=" + silent.name, "WAYLAND_DISPLAY"},
        {"DISPLAY", "WAYLAND_DISPLAY=" + silentCompositor.path.string()},
    };
    for (const auto& environment : environments) {
        SCOPED_TRACE(environment.front() + " " + environment.back());
        const fs::path folder = dir / (environment.front() == "DISPLAY" ? "compositor" : "server");
        fs::create_directory(folder);
        zov::test::writeFile(folder / "keep.wav", "the last session");
        Child app({ZOV_APPLICATION, "--out", (folder / "keep.wav").string(), "--seconds", "1"}, folder / "app.log",
                  environment, false);
        ASSERT_GT(app.pid, 0);
        pid_t child = -1;
        ASSERT_TRUE(waitFor([&] { return (child = childOf(app.pid)) > 0; })) << readFile(folder / "app.log");
        ASSERT_EQ(::kill(app.pid, SIGTERM), 0);
        EXPECT_EQ(app.exitStatus(), 128 + SIGTERM) << readFile(folder / "app.log");
        // Gone, or ended and not yet reaped by whoever took it over.
        const auto ended = [child] {
            const std::string stat = readFile("/proc/" + std::to_string(child) + "/stat");
            const auto state = stat.rfind(") ");
            return stat.empty() || (state != std::string::npos && stat.compare(state + 2, 1, "Z") == 0);
        };
        EXPECT_TRUE(waitFor(ended)) << readFile("/proc/" + std::to_string(child) + "/status");
        EXPECT_EQ(readFile(folder / "keep.wav"), "the last session");
        EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"app.log", "keep.wav"}));
    }
}

// In a window the person decides when the session ends: a script that ends
// without `quit` leaves the window open and the session going, until the
// window is closed (or `quit` typed), as --help says.
TEST(WindowSession, AWindowSessionWhoseScriptEndsGoesOnUntilTheWindowIsClosed) {
    if (!onPath("Xvfb") || !onPath("xdotool")) {
        GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/install-deps installs them)";
    }
    const bool intoTheFile = ae::chooseAudioOutput(ae::AudioOutputDestination::automatic, ae::defaultSoundDevice()) ==
                             ae::AudioOutputChoice::file;
    zov::test::TempDir dir;
    const VirtualDisplay xvfb(dir.path());
    ASSERT_FALSE(xvfb.name.empty()) << readFile(dir / "xvfb.log");
    const auto out = dir / "session.wav";
    const auto screen = dir / "end of the script.png";
    Child app({ZOV_APPLICATION, "--seed", "1", "--out", out.string(), "--script",
               "unit; play; wait 0.5; screen " + screen.string()},
              dir / "app.log", {"DISPLAY=" + xvfb.name}, false);
    ASSERT_GT(app.pid, 0);
    const std::string xdotool = "DISPLAY=" + xvfb.name + " " + zov::test::shellTimeout() + "xdotool ";
    const std::string found = run(xdotool + "search --sync --onlyvisible --name 'Zov Chorus' 2>/dev/null");
    ASSERT_FALSE(found.empty()) << readFile(dir / "app.log");
    const unsigned long window = std::stoul(found);
    const auto printed = [&](const std::string& line) {
        return waitFor([&] { return readFile(dir / "app.log").find(line) != std::string::npos; });
    };
    ASSERT_TRUE(printed("Zov_Chorus: the screen is in " + screen.string())) << readFile(dir / "app.log");
    // The script has ended; the window still takes a click on Stop.
    run(xdotool + "mousemove --window " + std::to_string(window) + " 212 32 click 1");
    ASSERT_TRUE(printed("AUEnginePlayer: Audio engine stopping.")) << readFile(dir / "app.log");
    EXPECT_FALSE(app.exitStatus(0s).has_value());

    // Closed as a window manager asks a window to close.
    ASSERT_TRUE(zov::test::askToClose(xvfb.name, window));
    EXPECT_EQ(app.exitStatus(), 0) << readFile(dir / "app.log");
    if (intoTheFile) {
        EXPECT_NE(readFile(dir / "app.log").find("Zov_Chorus: the session's sound is in " + out.string()),
                  std::string::npos)
            << readFile(dir / "app.log");
    }

    const auto help = zov::test::runApplication({"--help"});
    EXPECT_NE(help.output.find("In a window the session lasts until the window is closed or `quit`"),
              std::string::npos)
        << help.output;
}

// A script in a window starts once the search for the effect has ended, as
// headless: its `unit` shows the editor and the session, which had the
// effect, ends with 0, as the same script does without a display. The
// script used to start as the window opened, so that `unit; quit` found the
// effect still loading and failed the session (exit 1, "the effect was
// still loading when the session ended").
TEST(WindowSession, AScriptInAWindowStartsWithTheEffectThere) {
    if (!onPath("Xvfb")) {
        GTEST_SKIP() << "Xvfb is needed (scripts/install-deps installs it)";
    }
    zov::test::TempDir dir;
    const VirtualDisplay xvfb(dir.path());
    ASSERT_FALSE(xvfb.name.empty()) << readFile(dir / "xvfb.log");
    const auto screen = dir / "unit.png";
    Child app({ZOV_APPLICATION, "--out", (dir / "session.wav").string(), "--script",
               "unit; screen " + screen.string() + "; quit"},
              dir / "app.log", {"DISPLAY=" + xvfb.name}, false);
    ASSERT_GT(app.pid, 0);
    EXPECT_EQ(app.exitStatus(), 0) << readFile(dir / "app.log");
    EXPECT_EQ(readFile(dir / "app.log").find("still loading"), std::string::npos) << readFile(dir / "app.log");
    const auto shown = platform::ui::UIImage::fromFile(screen.string());
    ASSERT_TRUE(shown) << readFile(dir / "app.log");
    EXPECT_GT(zov::test::pluginAreaDrawn(*shown), 0.5) << "the effect's editor is shown";
}

}  // namespace
