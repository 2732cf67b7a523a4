#pragma once

#include "platform/ui/window_fit.h"

#include <chrono>
#include <memory>
#include <optional>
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

    // Shows the window: asks X to map it, and waits up to `bound` for it to
    // be mapped. Under a window manager the map is the manager's to make,
    // and SDL's own show waits for it without end: a manager that never
    // makes it (one that hangs, or ends or gives way to another as the
    // request comes) held the application there for ever, before its first
    // picture, and so did one that takes the window minimised (a person's
    // rule for it), which leaves it unmapped until it is restored.
    enum class Shown {
        shown,      // mapped: SDL is told then (SDL_ShowWindow finds it mapped, and only says it is shown)
        minimised,  // the manager took it minimised; it is mapped as it is restored
        notYet,     // neither within the bound
    };
    // Where the window is not shown, it is mapped when the manager gets to
    // it, or restores it, which SDL hears of with its events. Where the
    // manager asked goes first, as the caller waits or later, or another
    // says it takes the screen's requests (one that replaces it), the map is
    // asked for again of whatever holds the screen then.
    Shown show(std::chrono::milliseconds bound);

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
            resizedByTheManager,    // the window manager gave the window another size, unasked
        };
        Kind kind = Kind::nothing;
        int x = 0;
        int y = 0;
    };
    Event read(const SDL_SysWMmsg& message);

    // Asks the window manager for the window's size, and for its place
    // where `place` says so: `rect` is the window's own, within its frame.
    // The request is X's own, not SDL's: SDL takes a size it asks for as
    // the window's before the manager has answered, and keeps it where the
    // manager gives another (a tiling one does), drawing into that; asked
    // through X, SDL learns the size the window has from X's word on it. A
    // manager that says what its frame takes (`frameLeft`, `frameTop`, from
    // _NET_FRAME_EXTENTS) places the frame where it is asked to; one that
    // does not (i3) places the window itself there.
    void ask(const PixelRect& rect, bool place, int frameLeft, int frameTop);
    // Whether the window system has answered the last ask(): it told of the
    // window's size or place after it had the request. True before any.
    bool answered() const;

    // Where the window is on the screen, and the frame around it: the
    // top-level window that holds it, its border included (the window
    // itself where no manager frames it). Measured, for a manager that
    // does not say how large its frame is. None where X cannot tell.
    struct Landing {
        PixelRect window;
        PixelRect frame;
    };
    std::optional<Landing> landing() const;
    // Whether the window manager says how large its frame is
    // (_NET_FRAME_EXTENTS, which SDL reads); false without a manager.
    bool managerSaysItsFrame() const;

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
