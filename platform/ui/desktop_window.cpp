#include "platform/ui/desktop_window.h"

#include "platform/line_sink.h"
#include "platform/ui/image.h"
#include "platform/ui/text_layout.h"
#include "platform/ui/view_snapshot.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <cairo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

// Last: Xlib's macros (None, Bool, Status) clash with the headers above.
#include <X11/Xlib.h>

namespace platform::ui {

namespace {

// A view whose content, layout or subtree asks to be drawn again.
bool treeNeedsDisplay(const UIView& view) {
    if (view.needsDisplay() || view.needsLayout()) {
        return true;
    }
    for (const auto& subview : view.subviews()) {
        if (treeNeedsDisplay(*subview)) {
            return true;
        }
    }
    return false;
}

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Animations and changes that ask for nothing (a view shown or hidden) are
// caught up with at this pace at the latest.
constexpr double kRedrawAtLeastEverySeconds = 0.25;

// What the X window system reported. Left to themselves, Xlib's handlers
// end the process at the first error and at the loss of the display (its
// client killed, the server gone), and with it the session and its sound.
// These only note what happened; the next pump ends the window as a close
// does when the window is gone, and says once that an error about
// something else was let pass. Xlib calls them on the thread that made the
// request, with its display locked, so they call nothing that would speak
// to the display.
struct WindowSystemTrouble {
    std::atomic<unsigned long> window{0};  // the application's own window
    std::atomic<bool> windowError{false};
    std::atomic<bool> displayLost{false};
    std::atomic<bool> otherError{false};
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

// Whether the window is one of X's, which then also hands over its own
// events (see DesktopWindow::windowSystemEvent).
bool watchTheWindowSystem(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    trouble.window.store(info.info.x11.window);
    XSetErrorHandler(&noteWindowError);
    XSetIOErrorHandler(&noteDisplayLost);
    XSetIOErrorExitHandler(info.info.x11.display, &goOnWithoutTheDisplay, nullptr);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    return true;
}

// Where the window goes on its screen, and how large: whole within the
// usable area (the screen less the desktop's panels), centred, the tree
// scaled down to fit where it is larger, never up.
struct Placement {
    SDL_Rect area{};
    int x = SDL_WINDOWPOS_CENTERED;
    int y = SDL_WINDOWPOS_CENTERED;
    int width = 1;
    int height = 1;
    double scale = 1.0;
};

Placement fit(const CGSize& size, const SDL_Rect& area) {
    Placement placement;
    placement.area = area;
    if (area.w > 0 && area.h > 0) {
        placement.scale = std::min({1.0, area.w / size.width, area.h / size.height});
    }
    placement.width = std::max(1, static_cast<int>(std::lround(size.width * placement.scale)));
    placement.height = std::max(1, static_cast<int>(std::lround(size.height * placement.scale)));
    if (area.w > 0 && area.h > 0) {
        placement.x = area.x + (area.w - placement.width) / 2;
        placement.y = area.y + (area.h - placement.height) / 2;
    }
    return placement;
}

// The usable area of SDL's display `index`, else the whole of it; empty
// where SDL knows neither.
SDL_Rect usableArea(int index) {
    SDL_Rect area{};
    if (SDL_GetDisplayUsableBounds(index, &area) == 0 && area.w > 0 && area.h > 0) {
        return area;
    }
    if (SDL_GetDisplayBounds(index, &area) == 0 && area.w > 0 && area.h > 0) {
        return area;
    }
    return {};
}

// How long the X server named may take to answer a connection. One that
// takes it and never answers (a forwarded display whose far end has gone,
// a stopped server) would hold the application for ever, before its first
// line; a server that runs answers within milliseconds.
constexpr std::chrono::seconds kXServerAnswersWithin{5};

// What the X server named said as it was reached: the number of its
// screens (DISPLAY=:0.1 names the second of them), 0 where it refused;
// nothing where it had not answered in time. It is reached by a child of
// the process, which is ended where it has not answered: a connection
// waiting for the answer cannot be given up otherwise, and a thread left
// behind with it would still be in the window system's libraries as the
// process ends. Where no child can be had, it is reached here, for as long
// as it takes.
std::optional<int> screensOfTheXServer() {
    const auto reach = [] {
        Display* display = XOpenDisplay(nullptr);
        const int screens = display != nullptr ? ScreenCount(display) : 0;
        if (display != nullptr) {
            XCloseDisplay(display);
        }
        return screens;
    };
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return reach();
    }
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return reach();
    }
    if (child == 0) {
        // The only thread of the process forked (see DesktopWindow::connect()).
        // Ended with the process: one ended meanwhile (SIGTERM) leaves no
        // child behind, waiting for a server that may never answer.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
            ::_exit(1);
        }
        const unsigned char screens = static_cast<unsigned char>(std::clamp(reach(), 0, 255));
        const ssize_t written = ::write(ends[1], &screens, 1);
        ::_exit(written == 1 ? 0 : 1);
    }
    ::close(ends[1]);
    std::optional<int> screens;
    const auto deadline = std::chrono::steady_clock::now() + kXServerAnswersWithin;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd answer{ends[0], POLLIN, 0};
        const int ready = ::poll(&answer, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready > 0) {
            unsigned char count = 0;
            ssize_t got = 0;
            do {
                got = ::read(ends[0], &count, 1);
            } while (got < 0 && errno == EINTR);
            // A child that ended without a word (the connection's library
            // gave up on it) was refused.
            screens = got == 1 ? count : 0;
        }
        break;
    }
    if (!screens) {
        ::kill(child, SIGKILL);
    }
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    ::close(ends[0]);
    return screens;
}

// cairo's ARGB32 is premultiplied native-endian 0xAARRGGBB, which SDL calls
// ARGB8888; the window is opaque, so premultiplied is plain.
SDL_Texture* makeTexture(SDL_Renderer* renderer, const Placement& placement) {
    return SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, placement.width,
                             placement.height);
}

}  // namespace

struct DesktopWindow::Native {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    // Where the window was put, and at what scale: pixels of the window per
    // point of the tree, below 1 where the tree is larger than the screen
    // leaves room for.
    Placement placement;
    double scale = 1.0;
    // Whether the window manager's frame has been fitted in (see fitTheFrame()).
    bool framed = false;

    // A window manager's frame around the window takes room of its own,
    // known once the manager has framed the window, a moment after it is
    // shown: the frame goes within the area, and the window within the
    // frame, scaled down further where it must. True when the window has
    // been fitted, once; never without a manager.
    bool fitTheFrame(const CGSize& size) {
        int top = 0, left = 0, bottom = 0, right = 0;
        if (framed || placement.area.w <= 0 ||
            SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0 || top + left + bottom + right <= 0) {
            return false;
        }
        framed = true;
        const SDL_Rect& area = placement.area;
        const SDL_Rect inside = {area.x + left, area.y + top, area.w - left - right, area.h - top - bottom};
        const Placement fitted = fit(size, inside.w > 0 && inside.h > 0 ? inside : area);
        if (fitted.scale < scale) {
            // Where no picture of the new size can be had, the window keeps
            // the one it has.
            if (SDL_Texture* smaller = makeTexture(renderer, fitted)) {
                SDL_DestroyTexture(texture);
                texture = smaller;
                scale = fitted.scale;
                SDL_SetWindowSize(window, fitted.width, fitted.height);
            }
        }
        SDL_SetWindowPosition(window, fitted.x, fitted.y);
        return true;
    }

    ~Native() {
        // What lived on a display that is gone cannot be destroyed there;
        // the process ends soon after.
        if (trouble.displayLost.load()) return;
        if (texture != nullptr) SDL_DestroyTexture(texture);
        if (renderer != nullptr) SDL_DestroyRenderer(renderer);
        if (window != nullptr) SDL_DestroyWindow(window);
        // The video subsystem stays up for the life of the process: quitting
        // it unloads the window system's libraries while what they keep is
        // still theirs.
    }
};

bool DesktopWindow::connect(std::string* error) {
    // The outcome of the one attempt: an empty reason once connected.
    static std::optional<std::string> failure;
    if (!failure) {
        failure = [] {
            // Without a display named in the environment there is nothing to
            // reach; SDL is not asked (its drivers would load and unload for
            // nothing).
            const auto named = [](const char* variable) -> std::string {
                const char* value = std::getenv(variable);
                return value != nullptr && *value != '\0' ? std::string(variable) + "=" + value : std::string();
            };
            const std::string x = named("DISPLAY");
            const std::string wayland = named("WAYLAND_DISPLAY");
            if (x.empty() && wayland.empty()) {
                return std::string("no display");
            }
            const std::optional<int> screens = x.empty() ? std::optional<int>(0) : screensOfTheXServer();
            if (!screens) {
                return "no display answers at " + x + " (it has not answered within " +
                       std::to_string(kXServerAnswersWithin.count()) + " s)";
            }
            // SDL lists the monitors of every screen of an X display, the
            // first screen's first, and puts a window on the screen of the
            // monitor its middle falls in; every screen begins at 0,0, so a
            // window meant for a screen smaller than the first would land on
            // the first. Without RandR SDL knows the screen named alone, as
            // one display. A person's SDL_VIDEO_X11_XRANDR still decides.
            if (*screens > 1 && SDL_GetHint(SDL_HINT_VIDEO_X11_XRANDR) == nullptr) {
                SDL_SetHint(SDL_HINT_VIDEO_X11_XRANDR, "0");
            }
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
                return std::string("no display: ") + SDL_GetError();
            }
            // Where the display named leads nowhere (a stale DISPLAY, a
            // compositor that has gone), SDL falls back to a driver that
            // draws into memory ("offscreen", "dummy"): a window there is
            // seen by no one and never closed, so it is no display.
            const std::string driver = SDL_GetCurrentVideoDriver();
            if (driver != "x11" && driver != "wayland") {
                return "no display answers at " + x + (x.empty() || wayland.empty() ? "" : " or ") + wayland +
                       " (SDL's video driver \"" + driver + "\" shows no window to anyone)";
            }
            // X11 takes the picture as it is. Left to itself SDL would back
            // the window's surface with an OpenGL texture: it destroys the
            // window it has just shown to make it again for OpenGL, and starts
            // a software rasteriser that takes seconds to come up on a busy
            // machine. A person's SDL_FRAMEBUFFER_ACCELERATION still decides.
            if (driver == "x11") {
                SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
            }
            return std::string();
        }();
    }
    if (!failure->empty() && error != nullptr) {
        *error = *failure;
    }
    return failure->empty();
}

std::unique_ptr<DesktopWindow> DesktopWindow::open(std::shared_ptr<UIWindow> window, const std::string& title,
                                                   std::string* error) {
    const auto fail = [error](const std::string& why) {
        if (error != nullptr) {
            *error = why;
        }
        return nullptr;
    };
    if (!window) {
        return fail("there is no window to show");
    }
    std::string why;
    if (!connect(&why)) {
        return fail(why);
    }
    // Known before a window is shown that its first picture would end the
    // process.
    if (!textCanBeLaidOut(&why)) {
        return fail("the window cannot be drawn into: " + why);
    }
    auto native = std::make_unique<Native>();
    const CGSize size = window->bounds().size;
    // On SDL's first display: the screen named, or its first monitor.
    // Made hidden, and shown once it can be drawn into: a way of drawing may
    // make the window again, and one that was shown would be lost to
    // whatever found it first.
    const Placement placement = fit(size, usableArea(0));
    native->window = SDL_CreateWindow(title.c_str(), placement.x, placement.y, placement.width, placement.height,
                                      SDL_WINDOW_HIDDEN);
    if (native->window == nullptr) {
        return fail(std::string("the window cannot be opened: ") + SDL_GetError());
    }
    native->placement = placement;
    native->scale = placement.scale;
    // The picture is drawn by cairo already; the window only shows it, which
    // the software renderer does without a graphics driver. It draws only
    // into pixels SDL knows (not those of 30-bit colour, say): elsewhere
    // whatever renderer the display offers shows it.
    native->renderer = SDL_CreateRenderer(native->window, -1, SDL_RENDERER_SOFTWARE);
    if (native->renderer == nullptr) {
        const std::string software = SDL_GetError();
        native->renderer = SDL_CreateRenderer(native->window, -1, 0);
        if (native->renderer == nullptr) {
            return fail("the window cannot be drawn into: " + software + "; nor otherwise: " + SDL_GetError());
        }
    }
    native->texture = makeTexture(native->renderer, placement);
    if (native->texture == nullptr) {
        return fail(std::string("the window cannot be drawn into: ") + SDL_GetError());
    }
    SDL_ShowWindow(native->window);
    const bool x11 = watchTheWindowSystem(native->window);
    // The manager's word on its frame comes with the events of the window
    // being shown; where it comes later, pump() fits the frame then.
    SDL_PumpEvents();
    native->fitTheFrame(size);
    auto desktop = std::unique_ptr<DesktopWindow>(new DesktopWindow(std::move(window), std::move(native)));
    desktop->buttonsFromTheWindowSystem_ = x11;
    return desktop;
}

DesktopWindow::DesktopWindow(std::shared_ptr<UIWindow> window, std::unique_ptr<Native> native)
    : window_(std::move(window)), native_(std::move(native)) {}

DesktopWindow::~DesktopWindow() = default;

bool DesktopWindow::pump() {
    const auto lost = [this] {
        if (ending_ != Ending::open) {
            return true;
        }
        if (trouble.displayLost.load()) {
            ending_ = Ending::displayLost;
            ending_reason_ = "the connection to the display broke";
        } else if (trouble.windowError.load()) {
            ending_ = Ending::windowLost;
            ending_reason_ = std::string("the window system reported an error: ") + trouble.windowReason;
        }
        return ending_ != Ending::open;
    };
    SDL_Event event;
    while (!lost() && SDL_PollEvent(&event) != 0) {
        switch (event.type) {
            case SDL_QUIT:
                ending_ = Ending::closed;
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                    ending_ = Ending::closed;
                } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
                    needsRedraw_ = true;
                } else if (event.window.event == SDL_WINDOWEVENT_HIDDEN ||
                           event.window.event == SDL_WINDOWEVENT_MINIMIZED ||
                           event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                    // Its button may come up where the window does not hear it.
                    cancelTouch();
                }
                break;
            case SDL_SYSWMEVENT:
                windowSystemEvent(*event.syswm.msg);
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (!buttonsFromTheWindowSystem_ && event.button.button == SDL_BUTTON_LEFT) {
                    press(pointAt(event.button.x, event.button.y));
                }
                break;
            case SDL_MOUSEMOTION:
                if (!buttonDown_) {
                    break;
                }
                if (!buttonsFromTheWindowSystem_ && (event.motion.state & SDL_BUTTON_LMASK) == 0) {
                    cancelTouch();
                } else {
                    window_->touchMove(pointAt(event.motion.x, event.motion.y));
                    needsRedraw_ = true;
                }
                break;
            case SDL_MOUSEBUTTONUP:
                if (!buttonsFromTheWindowSystem_ && event.button.button == SDL_BUTTON_LEFT) {
                    release(pointAt(event.button.x, event.button.y));
                }
                break;
            default:
                break;
        }
    }
    if (lost()) {
        return false;
    }
    if (native_->fitTheFrame(window_->bounds().size)) {
        needsRedraw_ = true;
    }
    if (trouble.otherError.load() && !otherErrorSaid_) {
        otherErrorSaid_ = true;
        printLine(std::string("DesktopWindow: the window system reported an error about another window, which is "
                              "let pass: ") +
                  trouble.otherReason);
    }
    const double now = nowSeconds();
    if (needsRedraw_ || now - lastDrawSeconds_ >= kRedrawAtLeastEverySeconds || treeNeedsDisplay(*window_)) {
        redraw();
        lastDrawSeconds_ = now;
    }
    return true;
}

void DesktopWindow::windowSystemEvent(const SDL_SysWMmsg& message) {
    if (message.subsystem != SDL_SYSWM_X11) {
        return;
    }
    const XEvent& event = message.msg.x11.event;
    if (event.xany.window != trouble.window.load()) {
        return;
    }
    switch (event.type) {
        case ButtonPress:
            if (event.xbutton.button == Button1) {
                press(pointAt(event.xbutton.x, event.xbutton.y));
            }
            break;
        case ButtonRelease:
            if (event.xbutton.button == Button1) {
                release(pointAt(event.xbutton.x, event.xbutton.y));
            }
            break;
        case EnterNotify:
        case LeaveNotify:
            // The pointer came or went with the button up: its release
            // happened where the window did not hear it.
            if ((event.xcrossing.state & Button1Mask) == 0) {
                cancelTouch();
            }
            break;
        default:
            break;
    }
}

void DesktopWindow::press(CGPoint point) {
    buttonDown_ = true;
    window_->touchDown(point);
    needsRedraw_ = true;
}

void DesktopWindow::release(CGPoint point) {
    if (!buttonDown_) {
        return;
    }
    buttonDown_ = false;
    window_->touchUp(point);
    needsRedraw_ = true;
}

void DesktopWindow::cancelTouch() {
    if (!buttonDown_) {
        return;
    }
    buttonDown_ = false;
    window_->touchCancel();
    needsRedraw_ = true;
}

// The point under the middle of the pixel: in a scaled window a pixel that
// shows more of a control than of what is around it is the control's.
CGPoint DesktopWindow::pointAt(int x, int y) const {
    return {(x + 0.5) / native_->scale, (y + 0.5) / native_->scale};
}

void DesktopWindow::redraw() {
    needsRedraw_ = false;
    // Drawn at the window's scale, so that a window scaled down to fit its
    // screen shows text as sharp as its pixels allow.
    const auto image = snapshotImage(*window_, native_->scale);
    cairo_surface_t* surface = image->native();
    cairo_surface_flush(surface);
    int width = 0;
    int height = 0;
    SDL_QueryTexture(native_->texture, nullptr, nullptr, &width, &height);
    // The picture's size is rounded up from the scaled tree's, the window's
    // to the nearest pixel: the window shows the top left of it.
    if (cairo_image_surface_get_width(surface) < width || cairo_image_surface_get_height(surface) < height) {
        return;  // the tree changed its size; the window keeps the one it opened with
    }
    SDL_UpdateTexture(native_->texture, nullptr, cairo_image_surface_get_data(surface),
                      cairo_image_surface_get_stride(surface));
    SDL_RenderClear(native_->renderer);
    SDL_RenderCopy(native_->renderer, native_->texture, nullptr, nullptr);
    SDL_RenderPresent(native_->renderer);
}

}  // namespace platform::ui
