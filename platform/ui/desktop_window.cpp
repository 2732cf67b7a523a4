#include "platform/ui/desktop_window.h"

#include "platform/line_sink.h"
#include "platform/ui/image.h"
#include "platform/ui/view_snapshot.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

}  // namespace

struct DesktopWindow::Native {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;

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
            const auto named = [](const char* variable) {
                const char* value = std::getenv(variable);
                return value != nullptr && *value != '\0';
            };
            if (!named("DISPLAY") && !named("WAYLAND_DISPLAY")) {
                return std::string("no display");
            }
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
                return std::string("no display: ") + SDL_GetError();
            }
            // X11 takes the picture as it is. Left to itself SDL would back
            // the window's surface with an OpenGL texture: it destroys the
            // window it has just shown to make it again for OpenGL, and starts
            // a software rasteriser that takes seconds to come up on a busy
            // machine. A person's SDL_FRAMEBUFFER_ACCELERATION still decides.
            if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) {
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
    auto native = std::make_unique<Native>();
    const CGSize size = window->bounds().size;
    const int width = std::max(1, static_cast<int>(std::lround(size.width)));
    const int height = std::max(1, static_cast<int>(std::lround(size.height)));
    native->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                      SDL_WINDOW_SHOWN);
    if (native->window == nullptr) {
        return fail(std::string("the window cannot be opened: ") + SDL_GetError());
    }
    // The picture is drawn by cairo already; the window only shows it, which
    // the software renderer does without a graphics driver.
    native->renderer = SDL_CreateRenderer(native->window, -1, SDL_RENDERER_SOFTWARE);
    if (native->renderer == nullptr) {
        return fail(std::string("the window cannot be drawn into: ") + SDL_GetError());
    }
    // cairo's ARGB32 is premultiplied native-endian 0xAARRGGBB, which SDL
    // calls ARGB8888; the window is opaque, so premultiplied is plain.
    native->texture =
        SDL_CreateTexture(native->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (native->texture == nullptr) {
        return fail(std::string("the window cannot be drawn into: ") + SDL_GetError());
    }
    const bool x11 = watchTheWindowSystem(native->window);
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
                    press({static_cast<double>(event.button.x), static_cast<double>(event.button.y)});
                }
                break;
            case SDL_MOUSEMOTION:
                if (!buttonDown_) {
                    break;
                }
                if (!buttonsFromTheWindowSystem_ && (event.motion.state & SDL_BUTTON_LMASK) == 0) {
                    cancelTouch();
                } else {
                    window_->touchMove({static_cast<double>(event.motion.x), static_cast<double>(event.motion.y)});
                    needsRedraw_ = true;
                }
                break;
            case SDL_MOUSEBUTTONUP:
                if (!buttonsFromTheWindowSystem_ && event.button.button == SDL_BUTTON_LEFT) {
                    release({static_cast<double>(event.button.x), static_cast<double>(event.button.y)});
                }
                break;
            default:
                break;
        }
    }
    if (lost()) {
        return false;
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
                press({static_cast<double>(event.xbutton.x), static_cast<double>(event.xbutton.y)});
            }
            break;
        case ButtonRelease:
            if (event.xbutton.button == Button1) {
                release({static_cast<double>(event.xbutton.x), static_cast<double>(event.xbutton.y)});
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

void DesktopWindow::redraw() {
    needsRedraw_ = false;
    const auto image = snapshotImage(*window_);
    cairo_surface_t* surface = image->native();
    cairo_surface_flush(surface);
    int width = 0;
    int height = 0;
    SDL_QueryTexture(native_->texture, nullptr, nullptr, &width, &height);
    if (cairo_image_surface_get_width(surface) != width || cairo_image_surface_get_height(surface) != height) {
        return;  // the tree changed its size; the window keeps the one it opened with
    }
    SDL_UpdateTexture(native_->texture, nullptr, cairo_image_surface_get_data(surface),
                      cairo_image_surface_get_stride(surface));
    SDL_RenderClear(native_->renderer);
    SDL_RenderCopy(native_->renderer, native_->texture, nullptr, nullptr);
    SDL_RenderPresent(native_->renderer);
}

}  // namespace platform::ui
