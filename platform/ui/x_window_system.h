#pragma once

#include "platform/ui/window_fit.h"

#include <memory>
#include <string>

struct SDL_SysWMmsg;
struct SDL_Window;

namespace platform::ui {

// The desktop window's dealings with the X window system beneath SDL: what
// X reports of errors and of the loss of the display, the left button's
// presses and releases from X's own events, and the screen the window
// shows on, so that a change of its size or of its usable area is seen.
// Main thread; one window per process.
class XWindowSystem {
public:
    // For an SDL window that is one of X's: X's errors and the loss of the
    // display are noted from now on, instead of ending the process (Xlib's
    // way), and X's events come as SDL_SYSWMEVENT. Null for a window of
    // another window system.
    static std::unique_ptr<XWindowSystem> watch(SDL_Window* window);
    ~XWindowSystem();
    XWindowSystem(const XWindowSystem&) = delete;
    XWindowSystem& operator=(const XWindowSystem&) = delete;

    // The connection to the display broke (the client was killed, the
    // display server ended): every later call on it returns at once.
    static bool displayLost();
    // The descriptor of the connection to the X server, readable when X has
    // sent something.
    int connectionFd() const;
    // Whether events wait in Xlib's own queue, read from the connection
    // with a reply to something asked meanwhile: the descriptor no longer
    // tells of them.
    bool eventsWaiting() const;

    // The window is no more (an error named it), and X's words for it.
    bool windowLost() const;
    std::string windowLostReason() const;
    // An error about something else (another program's window, gone by the
    // time the window answered it): true once, with X's words for it.
    bool takeOtherError(std::string& reason);

    // What one of X's events says for the window.
    struct Event {
        enum class Kind {
            nothing,
            press,                  // the left button went down at x, y
            release,                // the left button came up at x, y
            leftWithoutTheButton,   // the pointer came or went with the button up
            screenChanged,          // the screen's size, its monitors or its usable area may have changed
        };
        Kind kind = Kind::nothing;
        int x = 0;
        int y = 0;
    };
    Event read(const SDL_SysWMmsg& message) const;

    // The usable area (less the desktop's panels) of the part of the screen
    // the window shows on, as X says now: the monitor under the window's
    // middle (else the one it overlaps most, else the first), or the whole
    // screen where X tells of no monitors. SDL reads the screens once, as it
    // starts, and its word on them goes stale as they change.
    PixelRect usableArea() const;

private:
    struct Native;
    explicit XWindowSystem(std::unique_ptr<Native> native);
    std::unique_ptr<Native> native_;
};

}  // namespace platform::ui
