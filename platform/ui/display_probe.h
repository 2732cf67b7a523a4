#pragma once

#include <chrono>
#include <string>

namespace platform::ui {

// Asking a display named in the environment whether it answers, before the
// application reaches it for good: a display that takes the connection and
// never answers would hold the application for ever, before its first
// line, and SDL's own start on some compositors ends the process (SDL 2.26
// on one without a seat, a kiosk's or a headless one, reads past what it
// has). So a child process asks, which is ended where it has not answered
// within the bound, and whose end by a signal ends nothing else.
//
// Called from the process's only thread: see DesktopWindow::connect().

// How long a display may take to answer before it is taken for one that
// never will: 5 s, or the seconds ZOV_DISPLAY_ANSWER_SECONDS gives (a number
// with a decimal point, above 0 and up to 600), which tests of displays
// that never answer set short. A value that is no such number is said in a
// line, and the 5 s hold.
std::chrono::milliseconds displayAnswerBound();
// "5 s", "0.25 s": the bound as a line says it.
std::string secondsText(std::chrono::milliseconds bound);

struct DisplayAnswer {
    enum class Kind {
        answered,  // it can show windows
        refused,   // it cannot be reached (`text` says why, where it was said)
        silent,    // it has not answered within the bound
        crashed,   // what reached it ended its process before it answered (`text` says how)
    };
    Kind kind = Kind::refused;
    std::string text;
};

// The X server named by DISPLAY, reached as Xlib does; answered with the
// number of its screens (DISPLAY=:0.1 names the second of them) in
// `screens`. Where no child process can be had, it is asked here, for as
// long as it takes.
DisplayAnswer askTheXServer(std::chrono::milliseconds bound, int& screens);
// The compositor named by WAYLAND_DISPLAY, reached as SDL starts its
// Wayland driver. Where no child process can be had, it is taken as
// answering (SDL reaches it here soon after).
DisplayAnswer askTheWaylandCompositor(std::chrono::milliseconds bound);

}  // namespace platform::ui
