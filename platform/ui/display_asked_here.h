#pragma once

#include <chrono>

namespace platform::ui {

// Asking a display in this process whether it answers, within a bound,
// where no child process can ask it (a limit on processes, ulimit -u, or a
// full pids cgroup): Xlib, and SDL's start on a compositor, would wait for
// the answer for ever. Only whether it answers is asked here, not what it
// has; what has answered within the bound is then reached as Xlib and SDL
// reach it. Main thread, as display_probe.h.

enum class AnswerHere {
    answered,   // it said something, or closed the connection it had taken
    silent,     // it has not answered within the bound, or not taken the connection
    unreached,  // nothing listens where it is named, or it is not named
};

// The X server named by DISPLAY, reached as Xlib reaches it (a host named
// by TCP at port 6000 plus the display's number, else the abstract socket
// and then the socket file of that number), asked for a connection with no
// authorisation: any reply says it answers. The connection is left open in
// `connection` (-1 where none was made): a server that let it in counts it
// as a client (see HeldXConnection).
AnswerHere askTheXServerHere(std::chrono::milliseconds bound, int& connection);

// The compositor named by WAYLAND_DISPLAY, asked for a round trip (a sync).
AnswerHere askTheWaylandCompositorHere(std::chrono::milliseconds bound);

}  // namespace platform::ui
