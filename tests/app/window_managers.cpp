/*
 * Runs openbox or i3 as a child process on a test session's display, and sends windows the
 * requests a desktop would. An i3 session hangs on one socket path: the constructor writes it into
 * the settings i3 reads, and later messages reach i3 through it. Failed starts are told
 * differently: openbox's as a test failure and false, i3's only as text in `why`, to be checked
 * before commands are sent.
 */
#include "tests/app/window_managers.h"

#include "tests/support/run_program.h"
#include "tests/support/wait_bounds.h"
#include "tests/support/window_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) clash with the headers above.
#include <X11/Xlib.h>

namespace zov::test {

using namespace std::chrono_literals;

bool startWindowManager(const WindowedApplication& session, std::optional<Child>& manager) {
    const std::string why = startOpenbox(session.display, session.dir.path(), manager);
    // The failure is recorded without ending the test, so the caller has to act on the false.
    if (!why.empty()) {
        ADD_FAILURE() << why;
    }
    return why.empty();
}

I3::I3(const WindowedApplication& session) : socket(session.dir / "i3.sock") {
    if (!onPath("i3") || !onPath("i3-msg")) {
        why = "i3 is not installed (scripts/install-deps installs it)";
        return;
    }
    const std::filesystem::path config = session.dir / "i3.config";
    {
        // The stream closes with this block, so the settings are written out before i3 starts and
        // reads them.
        std::ofstream file(config);
        file << "# i3 config file (v4)\nfont pango:DejaVu Sans 10\nipc-socket " << socket.string() << "\n";
    }
    manager.emplace(std::vector<std::string>{"i3", "-c", config.string()}, session.dir / "i3.log",
                    std::vector<std::string>{"DISPLAY=" + session.display, "HOME=" + session.dir.path().string()},
                    false);
    const auto answers = [&] { return message("-t get_version").find("human_readable") != std::string::npos; };
    // The wait also ends once i3 exits, sparing a failed start the full timeout; hence the last
    // answers(), which tells a running i3 from one that has quit.
    if (manager->pid <= 0 ||
        !waitFor([&] { return answers() || manager->exitStatus(0ms).has_value(); }) || !answers()) {
        why = "i3 did not start: " + readFile(session.dir / "i3.log");
    }
}

std::string I3::message(const std::string& arguments) const {
    // Errors join the returned text, so a failed call explains itself; `arguments` goes to the
    // shell unquoted and is split there.
    return run(shellTimeout() + "i3-msg -s '" + socket.string() + "' " + arguments + " 2>&1");
}

void I3::command(const std::string& what) const {
    // Single quotes carry the double quotes around the class past the shell, so `what` must hold
    // none: "floating enable" arrives as [class="Zov_Chorus"] floating enable.
    const std::string said = message("'[class=\"Zov_Chorus\"] " + what + "'");
    EXPECT_NE(said.find("\"success\":true"), std::string::npos) << what << ": " << said;
}

bool askToClose(const std::string& display, unsigned long window) {
    const std::unique_ptr<Display, decltype(&XCloseDisplay)> x(XOpenDisplay(display.c_str()), XCloseDisplay);
    if (!x) {
        return false;
    }
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(x.get(), "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(x.get(), "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    // With no event mask, the server delivers the event to the client that created the window.
    XSendEvent(x.get(), window, False, NoEventMask, &close);
    // Waits until the server has handled the request before the connection closes; true therefore
    // means asked, not closed.
    XSync(x.get(), False);
    return true;
}

}  // namespace zov::test
