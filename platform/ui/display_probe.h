#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Xlib's connection, kept opaque here.
struct _XDisplay;

namespace platform::ui {

// Asking a display named in the environment whether it answers, before the
// application reaches it for good: a display that takes the connection and
// never answers would hold the application for ever, before its first
// line, and SDL's own start on some compositors ends the process (SDL 2.26
// on one without a seat, a kiosk's or a headless one, reads past what it
// has; SDL 2.32 starts there). So a child process asks, which is ended
// where it has not answered within the bound, and whose end by a signal
// ends nothing else.
//
// Called from the process's only thread: see DesktopWindow::connect().

// How long a display may take to answer before it is taken for one that
// never will, and its window manager to show a new window (see
// DesktopWindow::open()): 5 s, or the seconds ZOV_DISPLAY_ANSWER_SECONDS
// gives (a number with a decimal point, above 0 and up to 600), which tests
// of displays that never answer set short. The time is the display's: it
// runs from when the child reaches for it, however long a busy machine
// takes to start the child. A value that is no such number is said in a
// line, once, and the 5 s hold.
std::chrono::milliseconds displayAnswerBound();
// "5 s", "0.25 s": the bound as a line says it.
std::string secondsText(std::chrono::milliseconds bound);

struct DisplayAnswer {
    enum class Kind {
        answered,  // it can show windows
        refused,   // it cannot be reached (`text` says why, where it was said)
        silent,    // it has not answered within the bound
        crashed,   // what reached it ended its process before it answered (`text` says how)
        unstarted,  // it answered, but what starts on it has not ended within the bound again
    };
    Kind kind = Kind::refused;
    std::string text;
};

// The connection on which an X server answered, held open until it is let
// go (at the latest with this object). An X server left by its last client
// resets itself, and drops the connections that come meanwhile (Xvfb does,
// as xvfb-run starts it, and so does an Xorg started alone): were the
// question's connection closed at once, the application's own, a moment
// later, could come in that reset and find no display. So it is let go
// once SDL has its own.
class HeldXConnection {
public:
    HeldXConnection() = default;
    ~HeldXConnection() { release(); }
    HeldXConnection(const HeldXConnection&) = delete;
    HeldXConnection& operator=(const HeldXConnection&) = delete;

    // Closes the connection: the child that holds it ends, or the one made
    // in this process is closed.
    void release();

private:
    friend DisplayAnswer askTheXServer(std::chrono::milliseconds bound, int& screens, HeldXConnection& held);
    pid_t child_ = -1;
    _XDisplay* display_ = nullptr;
    int socket_ = -1;  // the question's own, where it was asked here
};

// The text of a refused X server that answers all the same, where Xlib
// cannot open the display named (the server refuses this application's
// connection, or has no such screen).
inline constexpr const char* kXlibCannotOpenIt = "it answers, but Xlib cannot open it";

// The X server named by DISPLAY, reached as Xlib does; answered with the
// number of its screens (DISPLAY=:0.1 names the second of them) in
// `screens`, and the connection it answered on kept in `held`. Where no
// child process can be had (a limit on processes, ulimit -u, or a full
// pids cgroup), or the child cannot run as far as the display, it is asked
// here whether it answers within the bound (display_asked_here.h), and
// reached here where it does.
DisplayAnswer askTheXServer(std::chrono::milliseconds bound, int& screens, HeldXConnection& held);
// The compositor named by WAYLAND_DISPLAY, reached as SDL starts its
// Wayland driver, without the X server DISPLAY names (see leaveOutTheXDisplay()).
// The compositor's own answer (a round trip) is waited for within the
// bound, and SDL's start on it, once it has answered, within the bound
// again: SDL's start that has not ended then is `unstarted`, not a
// compositor that has not answered. Where no child process can be had, or
// it cannot run as far as the compositor, it is asked here whether it
// answers (display_asked_here.h); SDL's own start, which may end the
// process on it, is not tried here.
DisplayAnswer askTheWaylandCompositor(std::chrono::milliseconds bound);

// DISPLAY left out of the process's environment from now on, for the rest
// of its life, where the X server it names cannot be used: where no message
// bus is named, D-Bus's library starts one through the X server DISPLAY
// names (dbus-launch --autolaunch, where it is installed), which waits for
// ever on a server that never answers. SDL's start has it do so, and later
// so does the sound card's start where PipeWire's plugin is ALSA's device,
// as it asks the bus for real-time scheduling. Only on the process's only
// thread, as everything here; the programs the application starts still get
// the person's DISPLAY (environmentForPrograms()).
void leaveOutTheXDisplay();

// The environment a program the application starts gets: the process's
// own, with DISPLAY as the person gave it where it was left out.
std::vector<std::string> environmentForPrograms();

}  // namespace platform::ui
