/*
 * Runs the application on a private X display for a test, drives it from outside and judges it
 * largely by the text it prints. A constructor brings up the display and leaves `display` empty
 * where that failed; start() then launches the application and fills in `app` and `window`, which
 * the waiting, command and pointer methods rely on. Waiting goes from settle() and screenshot()
 * through waitForLine() to waitsFor(), which polls the log that count() reads afresh. The free
 * functions look at windows, threads and open files through an X connection of their own or
 * through /proc.
 */
#include "tests/app/windowed_application.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

// Last: Xlib's macros (None, Bool, Status) clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zov::test {

using namespace std::chrono_literals;

// A server named ":7" with `screen` 1 gives ":7.1". Without a server name no suffix is added,
// since start() takes an empty `display` as the sign of failure.
WindowedApplication::WindowedApplication(const std::vector<std::string>& screens, int screen)
    : xvfb(dir.path(), screens), display(xvfb.name.empty() ? "" : xvfb.name + "." + std::to_string(screen)) {}

WindowedApplication::WindowedApplication(InXephyr how, const std::string& size)
    : xvfb(dir.path(), std::vector<std::string>{"1600x1200x24"}) {
    if (!xvfb.name.empty()) {
        nested.emplace(dir.path(), xvfb.name, size, how.followsItsWindow);
        display = nested->name.empty() ? "" : nested->name + ".0";
    }
}

bool WindowedApplication::start() {
    if (display.empty()) {
        ADD_FAILURE() << readFile(dir / "xvfb.log") << readFile(dir / "xephyr.log");
        return false;
    }
    app.emplace(std::vector<std::string>{ZOV_APPLICATION, "--interactive", "--seed", "1", "--out",
                                         (dir / "session.wav").string()},
                dir / "app.log",
                std::vector<std::string>{"DISPLAY=" + display, "ZOV_CONTAINER_HOME=" + (dir / "container").string()},
                true);
    const std::string found = xdotool("search --sync --onlyvisible --name 'Zov Chorus' 2>/dev/null");
    if (app->pid <= 0 || found.empty()) {
        ADD_FAILURE() << log();
        return false;
    }
    // The search prints one window id a line, and stoul stops at the first character that is no
    // digit, so of several matches the first is taken.
    window = std::stoul(found);
    // The effect arrives a moment after the window.
    return waitForLine("WARNING: Audio unit is nil (yet?).", 1);
}

std::string WindowedApplication::xdotool(const std::string& arguments) const {
    return run("DISPLAY=" + display + " " + zov::test::shellTimeout() + "xdotool " + arguments);
}

// The blank at the end lets a caller append the next xdotool command, such as "click 1", to the
// same chain.
std::string WindowedApplication::at(int x, int y) const {
    return "mousemove --window " + std::to_string(window) + " " + std::to_string(x) + " " + std::to_string(y) + " ";
}

std::string WindowedApplication::log() const { return readFile(dir / "app.log"); }

std::size_t WindowedApplication::count(const std::string& line) const {
    const std::string all = log();
    std::size_t n = 0;
    // Matches are of text anywhere in the log, not of whole lines, so a longer line that contains
    // `line` counts too.
    for (auto found = all.find(line); found != std::string::npos; found = all.find(line, found + 1)) ++n;
    return n;
}

std::string whatItsThreadsDo(pid_t pid) {
    std::string said;
    std::error_code ec;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        const std::string stat = readFile(task.path() / "stat");
        // A thread's name may itself hold brackets and blanks, so it ends at the last ") ": "42
        // (a) b) S 1" gives the name "a) b" and the state S.
        const auto name = stat.find('('), state = stat.rfind(") ");
        if (name == std::string::npos || state == std::string::npos || state + 2 >= stat.size()) continue;
        said += stat.substr(name + 1, state - name - 1) + " " + task.path().filename().string() + ": " +
                stat[state + 2] + ", " + readFile(task.path() / "wchan") + "\n";
    }
    return said;
}

std::string busAddress(const std::string& transport, const std::filesystem::path& path) {
    std::string address = transport + ":path=";
    // Unsigned, so that a byte above 127 is formatted as two hex digits and not as a sign-extended
    // int. A blank becomes %20, and a percent sign %25.
    for (const unsigned char c : path.string()) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           std::string_view("-_/.\\*").find(static_cast<char>(c)) != std::string_view::npos;
        if (plain) {
            address += static_cast<char>(c);
        } else {
            // Room for the percent sign, two digits and the closing null.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02x", c);
            address += escaped;
        }
    }
    return address;
}

testing::AssertionResult waitsFor(const std::function<bool()>& seen, const std::string& what, Child& app,
                                  const std::filesystem::path& dir) {
    std::optional<int> ended;
    // The zero timeout makes the exit check a mere poll, and an ended application cuts the wait
    // short instead of using up the whole patience.
    waitFor([&] { return seen() || (ended = app.exitStatus(0ms)).has_value(); });
    // Looked at again: what the application did just before it ended counts.
    if (seen()) {
        return testing::AssertionSuccess();
    }
    auto failure = testing::AssertionFailure() << "waiting for " << what << "\n" << readFile(dir / "app.log");
    if (ended) return failure << "\nThe application ended with status " << *ended;
    return failure << "\nIts threads:\n" << whatItsThreadsDo(app.pid);
}

// `n` counts from the start of the log, so to wait for a further occurrence a caller passes
// count(line) + 1, taken before the action that causes it. `app` must have been set by start().
bool WindowedApplication::waitForLine(const std::string& line, std::size_t n) {
    const testing::AssertionResult seen =
        waitsFor([&] { return count(line) >= n; }, "\"" + line + "\" #" + std::to_string(n), *app, dir.path());
    if (!seen) {
        ADD_FAILURE() << seen.message();
    }
    return static_cast<bool>(seen);
}

bool WindowedApplication::settle() {
    // Shared by all instances, so no file name comes twice; with a repeated name the line of the
    // earlier screenshot would end the wait at once.
    static int screens = 0;
    return !screenshot("settled-" + std::to_string(++screens) + ".png").empty();
}

std::string WindowedApplication::screenshot(const std::string& name) {
    const std::string file = (dir / name).string();
    // The log line that answers is told apart by the file's path alone, so `name` has to be new
    // for this run of the application.
    app->send("screen " + file);
    return waitForLine("Zov_Chorus: the screen is in " + file, 1) ? file : std::string();
}

namespace {

using XDisplay = std::unique_ptr<Display, decltype(&XCloseDisplay)>;

XDisplay openDisplay(const std::string& name) { return XDisplay(XOpenDisplay(name.c_str()), XCloseDisplay); }

}  // namespace

std::optional<WindowPlace> placeOf(const std::string& display, unsigned long window) {
    const auto x = openDisplay(display);
    XWindowAttributes attributes{};
    if (!x || XGetWindowAttributes(x.get(), window, &attributes) == 0) return std::nullopt;
    WindowPlace place;
    place.screen = XScreenNumberOfScreen(attributes.screen);
    place.width = attributes.width;
    place.height = attributes.height;
    Window child = 0;
    // The attributes give a position relative to the parent, which may be a window manager's
    // frame; translating the window's own origin to the root gives the place on the screen.
    if (!XTranslateCoordinates(x.get(), window, attributes.root, 0, 0, &place.x, &place.y, &child)) return std::nullopt;
    return place;
}

ShownPixels shownPixels(const std::string& display, unsigned long window) {
    ShownPixels shown;
    const auto x = openDisplay(display);
    XWindowAttributes attributes{};
    if (!x || XGetWindowAttributes(x.get(), window, &attributes) == 0) return shown;
    // A window that lies partly off its screen cannot be read (BadMatch):
    // it reads as none, where Xlib's own handler would end the test.
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XImage* image = XGetImage(x.get(), window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    XSync(x.get(), False);
    // The error handler belongs to the whole process, so the earlier one returns only after the
    // sync has brought in any error still on its way.
    XSetErrorHandler(previous);
    if (image == nullptr) return shown;
    // A channel of the pixel as its mask places it, from 0 to 1.
    const auto channel = [](unsigned long pixel, unsigned long mask) {
        // For the mask 0xff00 the shift is 8, so the pixel 0x8000 gives 0x80 / 0xff, about 0.5.
        // Dividing by the shifted mask makes a full channel 1 at any depth.
        const int shift = std::countr_zero(mask);
        return static_cast<double>((pixel & mask) >> shift) / static_cast<double>(mask >> shift);
    };
    // A screen with 5, 6 and 5 bits gives 5, the coarsest step a comparison of colours must allow
    // for.
    shown.bitsPerChannel = std::min({std::popcount(image->red_mask), std::popcount(image->green_mask),
                                     std::popcount(image->blue_mask)});
    shown.width = attributes.width;
    shown.height = attributes.height;
    shown.pixels.reserve(static_cast<std::size_t>(shown.width) * shown.height);
    // Row by row from the top, the order in which ShownPixels::at() finds a pixel.
    for (int y = 0; y < shown.height; ++y) {
        for (int x0 = 0; x0 < shown.width; ++x0) {
            const unsigned long p = XGetPixel(image, x0, y);
            shown.pixels.emplace_back(channel(p, image->red_mask), channel(p, image->green_mask),
                                      channel(p, image->blue_mask), 1.0);
        }
    }
    XDestroyImage(image);
    return shown;
}

std::string noSoundCard(const std::filesystem::path& folder) {
    const auto configuration = folder / "nocard.conf";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before its path is handed out.
    std::ofstream(configuration) << "pcm.!default { type hw card 99 }\n";
    return "ALSA_CONFIG_PATH=" + configuration.string();
}

bool soundGrowsBeside(pid_t pid, const std::filesystem::path& folder, const std::filesystem::path& out) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const auto target = fs::read_symlink(entry.path(), ec).string();
        // The slash keeps a sibling such as "/tmp/ab" from passing for "/tmp/a". The size is asked
        // through the /proc entry, which leads to the open file even when it has no name; a failed
        // call returns the largest value, hence the second look at `ec`.
        if (!ec && target.starts_with(folder.string() + "/") && target != out.string() &&
            fs::file_size(entry.path(), ec) > 48000 && !ec) {
            return true;
        }
    }
    return false;
}

}  // namespace zov::test
