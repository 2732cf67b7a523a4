#include "platform/ui/desktop_window.h"

#include "platform/line_sink.h"
#include "platform/ui/display_probe.h"
#include "platform/ui/image.h"
#include "platform/ui/text_layout.h"
#include "platform/ui/view_snapshot.h"
#include "platform/ui/wayland_window_system.h"
#include "platform/ui/window_fit.h"
#include "platform/ui/x_window_system.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <cairo.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

namespace {

// The usable area of SDL's display `index`, else the whole of it; empty
// where SDL knows neither.
PixelRect usableArea(int index) {
    SDL_Rect area{};
    if (SDL_GetDisplayUsableBounds(index, &area) == 0 && area.w > 0 && area.h > 0) {
        return {area.x, area.y, area.w, area.h};
    }
    if (SDL_GetDisplayBounds(index, &area) == 0 && area.w > 0 && area.h > 0) {
        return {area.x, area.y, area.w, area.h};
    }
    return {};
}

// cairo's ARGB32 is premultiplied native-endian 0xAARRGGBB, which SDL calls
// ARGB8888; the window is opaque, so premultiplied is plain.
SDL_Texture* makeTexture(SDL_Renderer* renderer, const PixelRect& size) {
    return SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, size.width,
                             size.height);
}

std::string signalText(int signal) {
    const char* name = ::sigdescr_np(signal);
    return "signal " + std::to_string(signal) + (name != nullptr ? std::string(", ") + name : std::string());
}

}  // namespace

struct DesktopWindow::Native {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    // The window's size and place as asked for, in the usable area of its
    // screen, and the tree's scale in it.
    WindowFit asked;
    // Where the picture goes in the window as it is, and at what scale.
    PictureFit picture;
    // The scale the texture was made for: the picture's, unless no texture
    // of the picture's size could be had, when the one there is is stretched.
    double textureScale = 1.0;
    // Whether the window manager's frame has been fitted in (see fitTheFrame()).
    bool framed = false;
    // The window system's connection has broken; nothing of it is touched.
    bool displayGone = false;
    std::unique_ptr<XWindowSystem> x;
    std::unique_ptr<WaylandWindowSystem> wayland;

    // The room a window manager's frame takes on each side; all 0 where
    // none frames the window, or it has not said yet.
    struct Borders {
        int top = 0, left = 0, bottom = 0, right = 0;
        bool any() const { return top + left + bottom + right > 0; }
    };
    Borders borders() const {
        Borders b;
        if (SDL_GetWindowBordersSize(window, &b.top, &b.left, &b.bottom, &b.right) != 0) {
            return {};
        }
        return b;
    }

    // Asks for the window's size and place in `area`: the frame goes within
    // it, and the window within the frame.
    void fitInto(const CGSize& size, const PixelRect& area) {
        const Borders b = borders();
        const PixelRect inside = {area.x + b.left, area.y + b.top, area.width - b.left - b.right,
                                  area.height - b.top - b.bottom};
        WindowFit fitted = fitWindow(size, inside.empty() ? area : inside);
        fitted.area = area;
        if (fitted.frame.width != asked.frame.width || fitted.frame.height != asked.frame.height) {
            SDL_SetWindowSize(window, fitted.frame.width, fitted.frame.height);
        }
        if (fitted.placed) {
            SDL_SetWindowPosition(window, fitted.frame.x, fitted.frame.y);
        }
        asked = fitted;
    }

    // A window manager's frame around the window takes room of its own,
    // known once the manager has framed the window, a moment after it is
    // shown: the window is fitted again, frame and all, once. True when it
    // has been; never without a manager.
    bool fitTheFrame(const CGSize& size) {
        if (framed || asked.area.empty() || !borders().any()) {
            return false;
        }
        framed = true;
        fitInto(size, asked.area);
        return true;
    }

    // The window is `width` by `height` pixels: where its picture goes, and
    // a texture of the picture's size. Where none can be had, the texture
    // there is stretched to the picture's place.
    void showPictureIn(const CGSize& size, int width, int height) {
        picture = fitPicture(size, width, height, asked);
        int w = 0;
        int h = 0;
        if (texture != nullptr && SDL_QueryTexture(texture, nullptr, nullptr, &w, &h) == 0 &&
            w == picture.rect.width && h == picture.rect.height) {
            textureScale = picture.scale;
            return;
        }
        if (SDL_Texture* fresh = makeTexture(renderer, picture.rect)) {
            if (texture != nullptr) {
                SDL_DestroyTexture(texture);
            }
            texture = fresh;
            textureScale = picture.scale;
        }
    }

    ~Native() {
        // What lived on a display that is gone cannot be destroyed there;
        // the process ends soon after.
        if (displayGone || XWindowSystem::displayLost()) return;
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
            const auto bound = displayAnswerBound();
            const std::string late = " (it has not answered within " + secondsText(bound) + ")";
            // Why each display named cannot be used, said where none can.
            std::vector<std::string> why;
            bool xAnswers = false;
            bool xSilent = false;
            int screens = 0;
            if (!x.empty()) {
                const DisplayAnswer answer = askTheXServer(bound, screens);
                xAnswers = answer.kind == DisplayAnswer::Kind::answered;
                xSilent = answer.kind == DisplayAnswer::Kind::silent;
                why.push_back(x + (xSilent ? late
                                   : answer.kind == DisplayAnswer::Kind::crashed
                                       ? " (Xlib ended with " + signalText(answer.signal) + " as it reached it)"
                                       : " (it cannot be reached)"));
            }
            // SDL tries X first, and the compositor where X cannot be used:
            // the compositor is asked then, and only then.
            bool waylandAnswers = false;
            bool waylandTrouble = false;
            if (!xAnswers && !wayland.empty()) {
                const DisplayAnswer answer = askTheWaylandCompositor(bound);
                waylandAnswers = answer.kind == DisplayAnswer::Kind::answered;
                waylandTrouble = answer.kind == DisplayAnswer::Kind::silent ||
                                 answer.kind == DisplayAnswer::Kind::crashed;
                switch (answer.kind) {
                    case DisplayAnswer::Kind::answered:
                        break;
                    case DisplayAnswer::Kind::silent:
                        why.push_back(wayland + late);
                        break;
                    case DisplayAnswer::Kind::crashed:
                        why.push_back(wayland + " (SDL's start on it ended with " + signalText(answer.signal) +
                                      "; SDL does so on a compositor without a seat, such as a kiosk's or a "
                                      "headless one)");
                        break;
                    case DisplayAnswer::Kind::refused:
                        why.push_back(wayland + " (" + (answer.text.empty() ? "it cannot be reached" : answer.text) +
                                      ")");
                        break;
                }
            }
            // A silent X server would hold SDL's start for ever, and a
            // compositor that is silent or crashes SDL holds or ends it.
            if (!xAnswers && !waylandAnswers && (xSilent || waylandTrouble)) {
                std::string said = "no display answers at ";
                for (std::size_t i = 0; i < why.size(); ++i) {
                    said += (i == 0 ? "" : " or ") + why[i];
                }
                return said;
            }
            // The compositor, where X cannot be used and the compositor can. A
            // person's SDL_VIDEODRIVER still decides.
            if (!xAnswers && waylandAnswers) {
                SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland");
            }
            // SDL lists the monitors of every screen of an X display, the
            // first screen's first, and puts a window on the screen of the
            // monitor its middle falls in; every screen begins at 0,0, so a
            // window meant for a screen smaller than the first would land on
            // the first. Without RandR SDL knows the screen named alone, as
            // one display. A person's SDL_VIDEO_X11_XRANDR still decides.
            if (screens > 1 && SDL_GetHint(SDL_HINT_VIDEO_X11_XRANDR) == nullptr) {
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
    const WindowFit fit = fitWindow(size, usableArea(0));
    native->window = SDL_CreateWindow(title.c_str(), fit.placed ? fit.frame.x : SDL_WINDOWPOS_CENTERED,
                                      fit.placed ? fit.frame.y : SDL_WINDOWPOS_CENTERED, fit.frame.width,
                                      fit.frame.height, SDL_WINDOW_HIDDEN);
    if (native->window == nullptr) {
        return fail(std::string("the window cannot be opened: ") + SDL_GetError());
    }
    native->asked = fit;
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
    native->showPictureIn(size, fit.frame.width, fit.frame.height);
    if (native->texture == nullptr) {
        return fail(std::string("the window cannot be drawn into: ") + SDL_GetError());
    }
    SDL_ShowWindow(native->window);
    native->x = XWindowSystem::watch(native->window);
    if (!native->x) {
        native->wayland = WaylandWindowSystem::watch(native->window);
    }
    // The manager's word on its frame comes with the events of the window
    // being shown; where it comes later, pump() fits the frame then.
    SDL_PumpEvents();
    native->fitTheFrame(size);
    // What X says of the screen from now on is measured against what it
    // says now, which may differ a little from what SDL read as it started.
    if (native->x && native->asked.placed) {
        if (const PixelRect area = native->x->usableArea(); !area.empty()) {
            native->asked.area = area;
        }
    }
    const bool fromX = native->x != nullptr;
    auto desktop = std::unique_ptr<DesktopWindow>(new DesktopWindow(std::move(window), std::move(native)));
    desktop->buttonsFromTheWindowSystem_ = fromX;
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
        if (XWindowSystem::displayLost()) {
            ending_ = Ending::displayLost;
            ending_reason_ = "the connection to the display broke";
        } else if (native_->x && native_->x->windowLost()) {
            ending_ = Ending::windowLost;
            ending_reason_ = "the window system reported an error: " + native_->x->windowLostReason();
        }
        native_->displayGone = ending_ == Ending::displayLost;
        return ending_ != Ending::open;
    };
    const CGSize size = window_->bounds().size;
    SDL_Event event;
    while (!lost() && SDL_PollEvent(&event) != 0) {
        switch (event.type) {
            case SDL_QUIT:
                // SDL tells of a compositor that has gone as a quit.
                if (std::string why; native_->wayland && native_->wayland->connectionBroken(why)) {
                    ending_ = Ending::displayLost;
                    ending_reason_ = "the connection to the display broke: " + why;
                    native_->displayGone = true;
                } else {
                    ending_ = Ending::closed;
                }
                break;
            case SDL_WINDOWEVENT:
                switch (event.window.event) {
                    case SDL_WINDOWEVENT_CLOSE:
                        ending_ = Ending::closed;
                        break;
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                        native_->showPictureIn(size, event.window.data1, event.window.data2);
                        needsRedraw_ = true;
                        break;
                    case SDL_WINDOWEVENT_EXPOSED:
                    case SDL_WINDOWEVENT_SHOWN:
                    case SDL_WINDOWEVENT_RESTORED:
                        needsRedraw_ = true;
                        break;
                    case SDL_WINDOWEVENT_HIDDEN:
                    case SDL_WINDOWEVENT_MINIMIZED:
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                        // Its button may come up where the window does not hear it.
                        cancelTouch();
                        break;
                    default:
                        break;
                }
                break;
            case SDL_SYSWMEVENT:
                if (native_->x) {
                    const XWindowSystem::Event said = native_->x->read(*event.syswm.msg);
                    using Kind = XWindowSystem::Event::Kind;
                    switch (said.kind) {
                        case Kind::press:
                            press(pointAt(said.x, said.y));
                            break;
                        case Kind::release:
                            release(pointAt(said.x, said.y));
                            break;
                        case Kind::leftWithoutTheButton:
                            cancelTouch();
                            break;
                        case Kind::screenChanged:
                            screenMayHaveChanged_ = true;
                            break;
                        case Kind::nothing:
                            break;
                    }
                }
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
    native_->fitTheFrame(size);
    // Fitted again where the usable area has changed; what X says over and
    // over of an area that stays as it was moves nothing (a person may
    // have moved the window meanwhile).
    if (screenMayHaveChanged_) {
        screenMayHaveChanged_ = false;
        const PixelRect area = native_->x->usableArea();
        if (!area.empty() && native_->asked.placed && area != native_->asked.area) {
            native_->fitInto(size, area);
        }
    }
    if (std::string reason; native_->x && native_->x->takeOtherError(reason)) {
        printLine("DesktopWindow: the window system reported an error about another window, which is let pass: " +
                  reason);
    }
    // A window that cannot be seen draws nothing; what changed meanwhile is
    // drawn when it is seen again.
    if ((needsRedraw_ || UIView::changeCount() != drawnChanges_) && seen()) {
        redraw();
    }
    return true;
}

bool DesktopWindow::seen() const {
    return (SDL_GetWindowFlags(native_->window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
}

void DesktopWindow::press(CGPoint point) {
    buttonDown_ = true;
    window_->touchDown(point);
}

void DesktopWindow::release(CGPoint point) {
    if (!buttonDown_) {
        return;
    }
    buttonDown_ = false;
    window_->touchUp(point);
}

void DesktopWindow::cancelTouch() {
    if (!buttonDown_) {
        return;
    }
    buttonDown_ = false;
    window_->touchCancel();
}

CGPoint DesktopWindow::pointAt(int x, int y) const { return pointUnderPixel(native_->picture, x, y); }

void DesktopWindow::redraw() {
    needsRedraw_ = false;
    // Laid out first: the layout's own changes are part of this picture, not
    // a reason for the next.
    window_->layoutIfNeeded();
    drawnChanges_ = UIView::changeCount();
    ++draws_;
    // Drawn at the window's scale, so that a window scaled down to fit its
    // screen shows text as sharp as its pixels allow.
    const auto image = snapshotImage(*window_, native_->textureScale);
    cairo_surface_t* surface = image->native();
    cairo_surface_flush(surface);
    int width = 0;
    int height = 0;
    SDL_QueryTexture(native_->texture, nullptr, nullptr, &width, &height);
    // The picture's size is rounded up from the scaled tree's, the texture's
    // to the nearest pixel: the texture takes the top left of it.
    if (cairo_image_surface_get_width(surface) < width || cairo_image_surface_get_height(surface) < height) {
        return;  // the tree changed its size; the window keeps the one it opened with
    }
    SDL_UpdateTexture(native_->texture, nullptr, cairo_image_surface_get_data(surface),
                      cairo_image_surface_get_stride(surface));
    // Bars of black beside a picture that does not fill the window.
    SDL_SetRenderDrawColor(native_->renderer, 0, 0, 0, 255);
    SDL_RenderClear(native_->renderer);
    const PixelRect& at = native_->picture.rect;
    const SDL_Rect target{at.x, at.y, at.width, at.height};
    SDL_RenderCopy(native_->renderer, native_->texture, nullptr, &target);
    SDL_RenderPresent(native_->renderer);
}

}  // namespace platform::ui
