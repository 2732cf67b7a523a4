#include "platform/ui/x_window_system.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

namespace platform::ui {

namespace {

// What the X window system reported. Left to themselves, Xlib's handlers
// end the process at the first error and at the loss of the display (its
// client killed, the server gone), and with it the session and its sound.
// These only note what happened; the window's next pump ends it as a close
// does when the window is gone, and says once that an error about
// something else was let pass. Xlib calls them on the thread that made the
// request, with its display locked, so they call nothing that would speak
// to the display.
struct WindowSystemTrouble {
    std::atomic<unsigned long> window{0};  // the application's own window
    std::atomic<bool> windowError{false};
    std::atomic<bool> displayLost{false};
    std::atomic<bool> otherError{false};
    std::atomic<bool> otherErrorTaken{false};
    char windowReason[256] = {};  // written before windowError is set, once
    char otherReason[256] = {};   // written before otherError is set, once
};
WindowSystemTrouble trouble;

void describe(Display* display, const XErrorEvent& event, char (&reason)[256]) {
    char text[160] = {};
    XGetErrorText(display, event.error_code, text, sizeof text);
    std::snprintf(reason, sizeof reason, "%s (request %d, resource 0x%lx)", text, static_cast<int>(event.request_code),
                  event.resourceid);
}

// Only an id that names no window or drawable any more, and is the
// application's window, means the window is gone. Errors about other
// programs' windows come with the window system's traffic: a drag from
// another program whose window closed meanwhile draws one when the window
// answers it.
int noteWindowError(Display* display, XErrorEvent* event) {
    const bool windowGone = (event->error_code == BadWindow || event->error_code == BadDrawable) &&
                            event->resourceid != 0 && event->resourceid == trouble.window.load();
    if (windowGone && !trouble.windowError.load()) {
        describe(display, *event, trouble.windowReason);
        trouble.windowError.store(true);
    } else if (!windowGone && !trouble.otherError.load()) {
        describe(display, *event, trouble.otherReason);
        trouble.otherError.store(true);
    }
    return 0;
}

int noteDisplayLost(Display* /*display*/) {
    trouble.displayLost.store(true);
    return 0;
}

// Returns instead of ending the process: the connection stays broken, and
// every later call on it returns at once.
void goOnWithoutTheDisplay(Display* /*display*/, void* /*data*/) {}

PixelRect intersection(const PixelRect& a, const PixelRect& b) {
    const int left = std::max(a.x, b.x);
    const int top = std::max(a.y, b.y);
    const int right = std::min(a.x + a.width, b.x + b.width);
    const int bottom = std::min(a.y + a.height, b.y + b.height);
    return right > left && bottom > top ? PixelRect{left, top, right - left, bottom - top} : PixelRect{};
}

long overlap(const PixelRect& a, const PixelRect& b) {
    const PixelRect both = intersection(a, b);
    return static_cast<long>(both.width) * both.height;
}

}  // namespace

struct XWindowSystem::Native {
    Display* display = nullptr;
    Window window = 0;
    Window root = 0;
    Atom workArea = 0;
    Atom currentDesktop = 0;
    Atom supported = 0;
    Atom frameExtents = 0;
    // WM_S<screen>: the selection the screen's window manager holds (ICCCM).
    Atom managerSelection = 0;
    // What a window manager says as it takes the requests of the screen's
    // windows (ICCCM's MANAGER message; EWMH's check window, on the root),
    // and the state it gives a window it has taken (WM_STATE).
    Atom managerMessage = 0;
    Atom supportingCheck = 0;
    Atom wmState = 0;
    // The window's map waits on a window manager (see show()), and the
    // window of that manager's selection, which goes with its connection.
    bool mapAwaited = false;
    Window manager = 0;
    int randrEvents = -1;  // the first of RandR's event types; -1 without RandR
    bool monitors = false;  // RandR 1.5 or later tells of monitors
    // The serial of the last request for the window's size and place, and
    // whether X has told of the window since the server had it.
    unsigned long asked = 0;
    bool answered = true;
    // The window's size as X last told it.
    int width = 0;
    int height = 0;

    // A property of window `of`, of 32-bit items of `type` (cardinals,
    // atoms), up to `count` of them, as Xlib hands them: in longs.
    std::vector<long> longs(Window of, Atom property, Atom type, long count) const {
        Atom actualType = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::vector<long> values;
        if (XGetWindowProperty(display, of, property, 0, count, False, type, &actualType, &format, &items, &after,
                               &data) == Success &&
            data != nullptr && format == 32) {
            const auto* first = reinterpret_cast<const long*>(data);
            values.assign(first, first + items);
        }
        if (data != nullptr) {
            XFree(data);
        }
        return values;
    }

    // Asks for the window to be mapped, and watches the window manager that
    // holds the screen now (the owner of its selection) for its end, which
    // would leave the request unanswered for good. Not where the manager has
    // taken the window minimised meanwhile: asked again, it would restore
    // it (ICCCM); false then, and the map is no longer awaited.
    bool askForTheMap() {
        if (takenMinimised()) {
            mapAwaited = false;
            return false;
        }
        for (int tries = 0; tries < 3 && !trouble.displayLost.load(); ++tries) {
            manager = XGetSelectionOwner(display, managerSelection);
            if (manager != 0) {
                XSelectInput(display, manager, StructureNotifyMask);
            }
            XMapRaised(display, window);
            // One that went before it was watched: asked again, of
            // whatever holds the screen now.
            if (XGetSelectionOwner(display, managerSelection) == manager) {
                break;
            }
        }
        XFlush(display);
        return true;
    }

    // Whether the map asked for is to be asked for again: the manager asked
    // has gone, or one says it takes the screen's requests now. One that
    // replaces another takes the selection first and the requests only once
    // that one has gone: a window asked for in between went to the one
    // that was going.
    bool asksAgain(const XEvent& event) const {
        return (event.type == DestroyNotify && manager != 0 && event.xdestroywindow.window == manager) ||
               (event.type == PropertyNotify && event.xproperty.window == root &&
                event.xproperty.atom == supportingCheck && event.xproperty.state == PropertyNewValue) ||
               (event.type == ClientMessage && event.xclient.window == root &&
                event.xclient.message_type == managerMessage && event.xclient.format == 32 &&
                static_cast<Atom>(event.xclient.data.l[1]) == managerSelection);
    }
    // Whether a manager has given the window a state.
    bool saysTheState(const XEvent& event) const {
        return event.type == PropertyNotify && event.xproperty.window == window && event.xproperty.atom == wmState &&
               event.xproperty.state == PropertyNewValue;
    }
    // Whether `event` bears on the wait for the map: the window is mapped,
    // a manager has given it a state, or the map is to be asked for again.
    bool bearsOnTheMap(const XEvent& event) const {
        return (event.type == MapNotify && event.xmap.window == window) || saysTheState(event) || asksAgain(event);
    }
    static Bool bearsOnTheMap(Display* /*display*/, XEvent* event, XPointer native) {
        return reinterpret_cast<const Native*>(native)->bearsOnTheMap(*event) ? True : False;
    }

    // Whether the manager has taken the window minimised (a person's rule
    // for it): it leaves the window unmapped until it is restored, as ICCCM
    // has it.
    bool takenMinimised() const {
        const std::vector<long> state = longs(window, wmState, wmState, 1);
        return !state.empty() && state.front() == IconicState;
    }
};

XWindowSystem::XWindowSystem(std::unique_ptr<Native> native) : native_(std::move(native)) {}

XWindowSystem::~XWindowSystem() = default;

std::unique_ptr<XWindowSystem> XWindowSystem::watch(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return nullptr;
    }
    auto native = std::make_unique<Native>();
    native->display = info.info.x11.display;
    native->window = info.info.x11.window;
    trouble.window.store(native->window);
    XSetErrorHandler(&noteWindowError);
    XSetIOErrorHandler(&noteDisplayLost);
    XSetIOErrorExitHandler(native->display, &goOnWithoutTheDisplay, nullptr);

    Display* const display = native->display;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, native->window, &attributes) != 0) {
        native->root = attributes.root;
        native->width = attributes.width;
        native->height = attributes.height;
        native->managerSelection =
            XInternAtom(display, ("WM_S" + std::to_string(XScreenNumberOfScreen(attributes.screen))).c_str(), False);
    }
    native->workArea = XInternAtom(display, "_NET_WORKAREA", False);
    native->currentDesktop = XInternAtom(display, "_NET_CURRENT_DESKTOP", False);
    native->supported = XInternAtom(display, "_NET_SUPPORTED", False);
    native->frameExtents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    native->managerMessage = XInternAtom(display, "MANAGER", False);
    native->supportingCheck = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    native->wmState = XInternAtom(display, "WM_STATE", False);
    // The screen's changes: its root window's size is the screen's, and
    // the desktop says its usable area in the root's properties; RandR
    // tells of monitors that come, go or change. What SDL already asked of
    // these stays asked.
    XWindowAttributes root{};
    if (native->root != 0 && XGetWindowAttributes(display, native->root, &root) != 0) {
        XSelectInput(display, native->root, root.your_event_mask | StructureNotifyMask | PropertyChangeMask);
        int events = 0;
        int errors = 0;
        int major = 0;
        int minor = 0;
        if (XRRQueryExtension(display, &events, &errors) && XRRQueryVersion(display, &major, &minor)) {
            native->randrEvents = events;
            native->monitors = major > 1 || (major == 1 && minor >= 5);
            XRRSelectInput(display, native->root,
                           RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
        }
    }
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    return std::unique_ptr<XWindowSystem>(new XWindowSystem(std::move(native)));
}

XWindowSystem::Shown XWindowSystem::show(std::chrono::milliseconds bound) {
    Native& n = *native_;
    if (displayLost()) {
        return Shown::notYet;
    }
    n.mapAwaited = true;
    n.askForTheMap();
    const auto deadline = std::chrono::steady_clock::now() + bound;
    XEvent event;
    while (!displayLost()) {
        // Taken from the queue, as SDL's own show takes the map's word.
        // Looking reads what has come; the connection is waited on only then.
        if (XCheckIfEvent(n.display, &event, &Native::bearsOnTheMap, reinterpret_cast<XPointer>(&n)) == True) {
            if (n.saysTheState(event)) {
                if (n.takenMinimised()) {
                    n.mapAwaited = false;
                    return Shown::minimised;
                }
                continue;
            }
            if (event.type != MapNotify) {
                if (!n.askForTheMap()) {
                    return Shown::minimised;
                }
                continue;
            }
            n.mapAwaited = false;
            // What the manager made of the window's size as it showed it is
            // the size X last told.
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(n.display, n.window, &attributes) != 0) {
                n.width = attributes.width;
                n.height = attributes.height;
            }
            return Shown::shown;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd connection{ConnectionNumber(n.display), POLLIN, 0};
        if (::poll(&connection, 1, static_cast<int>(std::min<long long>(left.count(), 600'000))) < 0 &&
            errno != EINTR) {
            break;
        }
    }
    return Shown::notYet;
}

bool XWindowSystem::displayLost() { return trouble.displayLost.load(); }

int XWindowSystem::connectionFd() const { return ConnectionNumber(native_->display); }

bool XWindowSystem::eventsWaiting() const {
    return !displayLost() && XEventsQueued(native_->display, QueuedAlready) > 0;
}

bool XWindowSystem::windowLost() const { return trouble.windowError.load(); }

std::string XWindowSystem::windowLostReason() const { return trouble.windowReason; }

bool XWindowSystem::takeOtherError(std::string& reason) {
    if (!trouble.otherError.load() || trouble.otherErrorTaken.exchange(true)) {
        return false;
    }
    reason = trouble.otherReason;
    return true;
}

XWindowSystem::Event XWindowSystem::read(const SDL_SysWMmsg& message) {
    Event said;
    if (message.subsystem != SDL_SYSWM_X11) {
        return said;
    }
    XEvent event = message.msg.x11.event;
    Native& n = *native_;
    const bool randr = n.randrEvents >= 0 && (event.type == n.randrEvents + RRScreenChangeNotify ||
                                               event.type == n.randrEvents + RRNotify);
    if (randr || (event.type == ConfigureNotify && event.xconfigure.window == n.root)) {
        // Xlib's own idea of the screen's size follows.
        XRRUpdateConfiguration(&event);
        said.kind = Event::Kind::screenChanged;
        return said;
    }
    if (event.xany.window == n.root && event.type == PropertyNotify &&
        (event.xproperty.atom == n.workArea || event.xproperty.atom == n.currentDesktop)) {
        said.kind = Event::Kind::screenChanged;
        return said;
    }
    if (n.mapAwaited && n.asksAgain(event)) {
        // The manager went with the map unmade, or another takes the
        // screen's requests now: the map is asked for again, of the manager
        // that holds the screen or of the bare screen.
        n.askForTheMap();
        return said;
    }
    if (event.xany.window != n.window) {
        return said;
    }
    switch (event.type) {
        case MapNotify:
            n.mapAwaited = false;
            break;
        case PropertyNotify:
            // Asked again, a window taken minimised would be restored.
            if (n.mapAwaited && n.saysTheState(event) && n.takenMinimised()) {
                n.mapAwaited = false;
            }
            break;
        case ConfigureNotify: {
            // The manager's answer (a synthetic event where it changed
            // nothing) comes after the server had the request; what came
            // before told of an older size or place.
            const bool answer = !n.answered && event.xany.serial >= n.asked;
            const bool resized = event.xconfigure.width != n.width || event.xconfigure.height != n.height;
            n.width = event.xconfigure.width;
            n.height = event.xconfigure.height;
            if (answer) {
                n.answered = true;
            } else if (resized && n.answered) {
                said.kind = Event::Kind::resizedByTheManager;
            }
            break;
        }
        case ButtonPress:
        case ButtonRelease:
            if (event.xbutton.button == Button1) {
                said.kind = event.type == ButtonPress ? Event::Kind::press : Event::Kind::release;
                said.x = event.xbutton.x;
                said.y = event.xbutton.y;
            }
            break;
        case EnterNotify:
        case LeaveNotify:
            // The pointer came or went with the button up: its release
            // happened where the window did not hear it.
            if ((event.xcrossing.state & Button1Mask) == 0) {
                said.kind = Event::Kind::leftWithoutTheButton;
            }
            break;
        default:
            break;
    }
    return said;
}

void XWindowSystem::ask(const PixelRect& rect, bool place, int frameLeft, int frameTop) {
    Native& n = *native_;
    if (displayLost() || rect.empty()) {
        return;
    }
    // A window of a fixed size says so in its hints, which a manager holds
    // it to: they change with it.
    if (XSizeHints* hints = XAllocSizeHints()) {
        long supplied = 0;
        if (XGetWMNormalHints(n.display, n.window, hints, &supplied) == 0) {
            hints->flags = 0;
        }
        hints->min_width = hints->max_width = rect.width;
        hints->min_height = hints->max_height = rect.height;
        hints->flags |= PMinSize | PMaxSize;
        XSetWMNormalHints(n.display, n.window, hints);
        XFree(hints);
    }
    n.asked = NextRequest(n.display);
    n.answered = false;
    if (place) {
        XMoveResizeWindow(n.display, n.window, rect.x - frameLeft, rect.y - frameTop,
                          static_cast<unsigned>(rect.width), static_cast<unsigned>(rect.height));
    } else {
        XResizeWindow(n.display, n.window, static_cast<unsigned>(rect.width), static_cast<unsigned>(rect.height));
    }
    XFlush(n.display);
}

bool XWindowSystem::answered() const { return native_->answered; }

std::optional<XWindowSystem::Landing> XWindowSystem::landing() const {
    const Native& n = *native_;
    if (displayLost() || n.root == 0) {
        return std::nullopt;
    }
    Landing landed;
    XWindowAttributes attributes{};
    Window child = 0;
    if (XGetWindowAttributes(n.display, n.window, &attributes) == 0 ||
        XTranslateCoordinates(n.display, n.window, n.root, 0, 0, &landed.window.x, &landed.window.y, &child) == 0) {
        return std::nullopt;
    }
    landed.window.width = attributes.width;
    landed.window.height = attributes.height;
    // Up to the child of the root that holds the window: the manager's
    // frame (a manager may nest a frame in another).
    Window top = n.window;
    for (;;) {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(n.display, top, &root, &parent, &children, &count) == 0) {
            return std::nullopt;
        }
        if (children != nullptr) {
            XFree(children);
        }
        if (parent == 0 || parent == root) {
            break;
        }
        top = parent;
    }
    Window root = 0;
    int x = 0;
    int y = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int border = 0;
    unsigned int depth = 0;
    if (XGetGeometry(n.display, top, &root, &x, &y, &width, &height, &border, &depth) == 0) {
        return std::nullopt;
    }
    landed.frame = {x, y, static_cast<int>(width + 2 * border), static_cast<int>(height + 2 * border)};
    return landed;
}

bool XWindowSystem::managerSaysItsFrame() const {
    const Native& n = *native_;
    if (displayLost() || n.root == 0) {
        return false;
    }
    const std::vector<long> atoms = n.longs(n.root, n.supported, XA_ATOM, 1024);
    return std::find(atoms.begin(), atoms.end(), static_cast<long>(n.frameExtents)) != atoms.end();
}

PixelRect XWindowSystem::usableArea() const {
    const Native& n = *native_;
    XWindowAttributes root{};
    if (displayLost() || n.root == 0 || XGetWindowAttributes(n.display, n.root, &root) == 0) {
        return {};
    }
    PixelRect area{0, 0, root.width, root.height};
    // The window's place on the screen, and its middle.
    XWindowAttributes attributes{};
    PixelRect window{};
    Window child = 0;
    if (XGetWindowAttributes(n.display, n.window, &attributes) != 0 &&
        XTranslateCoordinates(n.display, n.window, n.root, 0, 0, &window.x, &window.y, &child) != 0) {
        window.width = attributes.width;
        window.height = attributes.height;
    }
    if (n.monitors) {
        int count = 0;
        if (XRRMonitorInfo* monitors = XRRGetMonitors(n.display, n.root, True, &count)) {
            const int middleX = window.x + window.width / 2;
            const int middleY = window.y + window.height / 2;
            int chosen = -1;
            long most = 0;
            for (int i = 0; i < count; ++i) {
                const PixelRect monitor{monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height};
                if (middleX >= monitor.x && middleX < monitor.x + monitor.width && middleY >= monitor.y &&
                    middleY < monitor.y + monitor.height) {
                    chosen = i;
                    break;
                }
                if (const long shared = overlap(monitor, window); shared > most) {
                    most = shared;
                    chosen = i;
                }
            }
            if (chosen < 0 && count > 0) {
                chosen = 0;
            }
            // A monitor lies within the screen. As a nested server's
            // window is resized, the screen takes its new size at once and
            // its monitor may keep the old one until the server looks at
            // its outputs again.
            if (chosen >= 0) {
                const PixelRect monitor = intersection(
                    area, {monitors[chosen].x, monitors[chosen].y, monitors[chosen].width, monitors[chosen].height});
                if (!monitor.empty()) {
                    area = monitor;
                }
            }
            XRRFreeMonitors(monitors);
        }
    }
    // The desktop's word on what its panels leave, for its current desktop.
    const std::vector<long> desktop = n.longs(n.root, n.currentDesktop, XA_CARDINAL, 1);
    const long index = desktop.empty() ? 0 : std::clamp(desktop.front(), 0L, 1023L);
    const std::vector<long> work = n.longs(n.root, n.workArea, XA_CARDINAL, 4 * (index + 1));
    if (work.size() >= static_cast<std::size_t>(4 * (index + 1))) {
        const auto* at = work.data() + 4 * index;
        const PixelRect usable = intersection(
            area, {static_cast<int>(at[0]), static_cast<int>(at[1]), static_cast<int>(at[2]), static_cast<int>(at[3])});
        if (!usable.empty()) {
            area = usable;
        }
    }
    return area;
}

}  // namespace platform::ui
