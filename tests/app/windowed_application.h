#pragma once

#include "platform/ui/color.h"
#include "tests/support/virtual_display.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace zov::test {

// The application in a window on a display of its own (Xvfb, of `screens`,
// the window asked for on `screen` of them), typed commands on its standard
// input, driven by xdotool; its printed lines counted as they come.
struct WindowedApplication {
    TempDir dir;
    VirtualDisplay xvfb;
    // An X server nested in the Xvfb (Xephyr), where the application is on
    // it: its screen changes size with xrandr.
    std::optional<VirtualDisplay> nested;
    std::string display;  // the display's name with the screen's
    std::optional<Child> app;
    unsigned long window = 0;

    explicit WindowedApplication(const std::vector<std::string>& screens = {"1280x1024x24"}, int screen = 0);
    // On a nested X server of one screen of `size` ("1280x800").
    // Its screen takes the size the nested server's window is given on the
    // Xvfb where it `followsItsWindow` (see VirtualDisplay).
    struct InXephyr {
        bool followsItsWindow = false;
    };
    WindowedApplication(InXephyr, const std::string& size);

    // False, with the reason in the test's output, where it did not start.
    bool start();
    std::string xdotool(const std::string& arguments) const;
    // xdotool's words for the pointer at a pixel of the window.
    std::string at(int x, int y) const;
    std::string log() const;
    std::size_t count(const std::string& line) const;
    // Waits for the `n`th time `line` is printed; false (said, as waitsFor()
    // says it) when the application ended, or outlasted patience(), before.
    bool waitForLine(const std::string& line, std::size_t n);
    // Everything the application was given before this has been handled,
    // and what it printed meanwhile is in the log: a screenshot asked for
    // on its standard input is taken on a later pass of its run loop.
    bool settle();
    // The application's own picture of its screen, taken now.
    std::string screenshot(const std::string& name);
};

// What each thread of the process `pid` waits in, as the system says:
// "name: state, function" a line, for a failure's message.
std::string whatItsThreadsDo(pid_t pid);

// Waits until `seen` holds, as long as the tests wait for what comes
// (patience()); where it does not, or `app` ended
// first (what it did just before counts), says so, with what it printed in
// `dir`/app.log and its exit status or what each of its threads waits in.
testing::AssertionResult waitsFor(const std::function<bool()>& seen, const std::string& what, Child& app,
                                  const std::filesystem::path& dir);

// Where a window is shown: its screen, and its place and size on it.
struct WindowPlace {
    int screen = -1;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
std::optional<WindowPlace> placeOf(const std::string& display, unsigned long window);

// What the display shows of a window, pixel by pixel, whatever the depth
// of its screen; empty where it cannot be read.
struct ShownPixels {
    int width = 0;
    int height = 0;
    int bitsPerChannel = 8;  // the fewest of the screen's red, green and blue
    std::vector<platform::ui::UIColor> pixels;
    platform::ui::UIColor at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};
ShownPixels shownPixels(const std::string& display, unsigned long window);

// A D-Bus address of `transport` ("unix", a bus's socket; "unixexec", a
// program the bus library starts and talks to on its standard input and
// output) at `path`, escaped as such addresses are.
std::string busAddress(const std::string& transport, const std::filesystem::path& path);

// The environment entry under which the application finds no sound card
// to play on, as in a virtual machine, a container with X or remote X:
// ALSA's default device, in a file it writes in `folder`, is a card that is
// not there. ALSA reads a path with a blank as two: `folder` has none.
std::string noSoundCard(const std::filesystem::path& folder);

// Whether the application `pid` holds a file in `folder` other than `out`
// with some sound in it: the file that grows beside --out, which may have
// no name yet.
bool soundGrowsBeside(pid_t pid, const std::filesystem::path& folder, const std::filesystem::path& out);

}  // namespace zov::test
