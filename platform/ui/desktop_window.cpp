#include "platform/ui/desktop_window.h"

#include "platform/dispatch/clock.h"
#include "platform/dispatch/run_loop.h"
#include "platform/dispatch/timer.h"
#include "platform/line_sink.h"
#include "platform/sanitizers.h"
#include "platform/thread_start.h"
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
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#if ZOV_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform::ui {

namespace {

// The shortest time between two pictures of a window pumped from the run
// loop: a drag's moves, or an animation's steps, come faster than a screen
// shows them.
constexpr std::int64_t kFrameNanos = 1'000'000'000 / 60;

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

// What the window system's graphics libraries allocate as a window is made
// (EGL and Mesa's drivers, which SDL starts to draw into a Wayland window)
// they keep for the life of the process, and they are unloaded at its end,
// before a leak checker looks: it cannot be told them by name, as it is
// told the font caches' (see leak_suppressions.cpp), so it leaves out what
// is allocated while one of these lives.
class WindowSystemAllocations {
public:
    WindowSystemAllocations() {
#if ZOV_ADDRESS_SANITIZER
        __lsan_disable();
#endif
    }
    ~WindowSystemAllocations() {
#if ZOV_ADDRESS_SANITIZER
        __lsan_enable();
#endif
    }
    WindowSystemAllocations(const WindowSystemAllocations&) = delete;
    WindowSystemAllocations& operator=(const WindowSystemAllocations&) = delete;
};

// cairo's ARGB32 is premultiplied native-endian 0xAARRGGBB, which SDL calls
// ARGB8888; the window is opaque, so premultiplied is plain.
SDL_Texture* makeTexture(SDL_Renderer* renderer, const PixelRect& size) {
    return SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, size.width,
                             size.height);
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
    // Whether a fit has made room for the window manager's frame (see
    // fitTheFrame()).
    bool framed = false;
    // The window system's connection has broken; nothing of it is touched.
    bool displayGone = false;
    // The window is no more (another program destroyed it): SDL's destroy
    // of it would wait for ever for word of it from the window system.
    bool windowGone = false;
    std::unique_ptr<XWindowSystem> x;
    std::unique_ptr<WaylandWindowSystem> wayland;

    // The room a window manager's frame takes on each side; all 0 where
    // none frames the window, or it is not known yet.
    struct Borders {
        int top = 0, left = 0, bottom = 0, right = 0;
        bool any() const { return top + left + bottom + right > 0; }
        bool operator==(const Borders&) const = default;
    };
    // What the manager says its frame takes (_NET_FRAME_EXTENTS).
    Borders bordersSaid() const {
        Borders b;
        if (SDL_GetWindowBordersSize(window, &b.top, &b.left, &b.bottom, &b.right) != 0) {
            return {};
        }
        return b;
    }
    // On X, what the frame was measured to take around the window where the
    // manager does not say (see fitWhereItLanded()).
    Borders bordersMeasured;
    Borders borders() const {
        const Borders said = bordersSaid();
        return said.any() ? said : bordersMeasured;
    }
    // On X, where the window landed is looked at once the window system
    // has answered the last fit (see fitWhereItLanded()), and whether that
    // fit was made for where it had landed before.
    bool landingDue = false;
    bool fittedWhereItLanded = false;
    // On X, the window was not shown as it opened (see XWindowSystem::show()),
    // or was taken minimised: where it landed is looked at once it is shown.
    bool shownLate = false;

    // Asks for the window's size and place in `area`: the frame goes within
    // it, and the window within the frame.
    void fitInto(const CGSize& size, const PixelRect& area) {
        const Borders b = borders();
        const PixelRect inside = {area.x + b.left, area.y + b.top, area.width - b.left - b.right,
                                  area.height - b.top - b.bottom};
        WindowFit fitted = fitWindow(size, inside.empty() ? area : inside);
        fitted.area = area;
        if (x) {
            const Borders said = bordersSaid();
            x->ask(fitted.frame, fitted.placed, said.left, said.top);
            landingDue = true;
        } else {
            if (fitted.frame.width != asked.frame.width || fitted.frame.height != asked.frame.height) {
                SDL_SetWindowSize(window, fitted.frame.width, fitted.frame.height);
            }
            if (fitted.placed) {
                SDL_SetWindowPosition(window, fitted.frame.x, fitted.frame.y);
            }
        }
        asked = fitted;
        framed = framed || b.any();
        fittedWhereItLanded = false;
    }

    // A window manager's frame around the window takes room of its own,
    // known once the manager has framed the window, a moment after it is
    // shown: the window is fitted again, frame and all, once. True when it
    // has been; never without a manager.
    bool fitTheFrame(const CGSize& size) {
        if (framed || asked.area.empty() || !borders().any()) {
            return false;
        }
        fitInto(size, asked.area);
        return true;
    }

    // A window manager that does not say how large its frame is (i3) puts
    // the frame where the window was asked for as it shows it, the window
    // pushed down inside it, and floats a tiled window where it was first
    // shown, at the size it asks for: the frame is measured where the
    // window landed, once the manager has answered a fit or placed the
    // window itself, and where any of it lies outside the usable area, the
    // window is fitted again within it, frame and all. Once each time: a
    // manager that keeps the window where it wants is not asked again and
    // again. A window a person moves is left where they put it, and one that
    // no manager frames where another program put it. True when it has been
    // fitted again.
    bool fitWhereItLanded(const CGSize& size) {
        if (!x || !landingDue || !x->answered()) {
            return false;
        }
        landingDue = false;
        const auto landed = x->managerSaysItsFrame() ? std::nullopt : x->landing();
        if (!landed) {
            return false;
        }
        const PixelRect& w = landed->window;
        const PixelRect& f = landed->frame;
        // Without a manager, only another program sizes or places the
        // window, and it is left as that program put it.
        if (f == w) {
            return false;
        }
        // Only a window of the size asked for is in a frame of its own: one
        // the manager sized itself (tiled) is in its tile, which tells
        // nothing of the frame it floats in. As i3 tiles the window anew
        // after a change of the screen, the tile may be the new one while
        // the window is still of the old: taken for a frame, the rows
        // between them made every fit after it smaller than the screen, and
        // the window floated at that size.
        if (w.width == asked.frame.width && w.height == asked.frame.height) {
            bordersMeasured = {std::max(0, w.y - f.y), std::max(0, w.x - f.x),
                               std::max(0, f.y + f.height - w.y - w.height),
                               std::max(0, f.x + f.width - w.x - w.width)};
        }
        const PixelRect& a = asked.area;
        const bool within = f.x >= a.x && f.y >= a.y && f.x + f.width <= a.x + a.width &&
                            f.y + f.height <= a.y + a.height;
        if (!asked.placed || a.empty() || within || fittedWhereItLanded) {
            return false;
        }
        fitInto(size, a);
        fittedWhereItLanded = true;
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
        const WindowSystemAllocations theirs;
        if (SDL_Texture* fresh = makeTexture(renderer, picture.rect)) {
            if (texture != nullptr) {
                SDL_DestroyTexture(texture);
            }
            texture = fresh;
            textureScale = picture.scale;
        }
    }

    ~Native() {
        // What lived on a display that is gone, or in a window that is,
        // cannot be destroyed there: SDL hides a window it destroys and waits
        // for the window system to say it is hidden, which it never says of
        // a window that is gone (under a window manager, which has framed
        // it). The process ends soon after, and the display server lets go
        // of what it held of it.
        if (displayGone || windowGone || XWindowSystem::displayLost()) return;
        if (texture != nullptr) SDL_DestroyTexture(texture);
        if (renderer != nullptr) SDL_DestroyRenderer(renderer);
        if (window != nullptr) SDL_DestroyWindow(window);
        // The video subsystem stays up for the life of the process: quitting
        // it unloads the window system's libraries while what they keep is
        // still theirs.
    }
};

// Pumps the window from the main run loop as a source of it. A thread of its
// own waits on the connection to the window system and wakes the loop when
// something came; the loop's every pass looks for a picture that waits, and
// one not yet due asks the loop for a wake when it is.
class DesktopWindow::Pumping : public dispatch::RunLoopSource {
public:
    Pumping(DesktopWindow& window, int connection, std::function<void()> ended)
        : window_(window), connection_(connection), ended_(std::move(ended)) {
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        std::error_code why;
        if (stop_ >= 0 && connection_ >= 0) {
            thread_ = tryStartThread([this] { watch(); }, why);
        } else {
            why = std::error_code(errno, std::generic_category());
        }
        if (!thread_) {
            printLine("DesktopWindow: the window cannot wait for the window system (" + why.message() +
                      "); it is looked at 60 times a second instead.");
            fallback_ = dispatch::Timer::scheduledTimer(dispatch::RunLoop::main(), 1.0 / 60, true,
                                                        [this](dispatch::Timer&) { readable_.store(true); });
        }
        dispatch::RunLoop::main().addSource(this);
    }

    ~Pumping() override {
        dispatch::RunLoop::main().removeSource(this);
        if (fallback_) {
            fallback_->invalidate();
        }
        if (thread_) {
            {
                std::lock_guard lock(mutex_);
                stopping_ = true;
            }
            pumped_.notify_all();
            const std::uint64_t one = 1;
            while (::write(stop_, &one, sizeof one) < 0 && errno == EINTR) {
            }
            thread_->join();
        }
        if (stop_ >= 0) {
            ::close(stop_);
        }
    }

    Pumping(const Pumping&) = delete;
    Pumping& operator=(const Pumping&) = delete;

    bool hasWork() const override {
        return !done_ && (readable_.load() || window_.eventsWaiting() ||
                          (window_.wantsToDraw() && pictureDue(dispatch::Clock::nowNanos())));
    }

    std::size_t perform() override {
        if (done_) {
            return 0;
        }
        const std::int64_t now = dispatch::Clock::nowNanos();
        const bool events = readable_.exchange(false) || window_.eventsWaiting();
        const bool due = pictureDue(now);
        if (!events && !(due && window_.wantsToDraw())) {
            askForAWake(now);
            return 0;
        }
        const bool open = window_.pump(due);
        {
            std::lock_guard lock(mutex_);
            ++pumps_;
        }
        pumped_.notify_all();
        if (!open) {
            done_ = true;
            ended_();
            return 1;
        }
        askForAWake(now);
        return 1;
    }

private:
    bool pictureDue(std::int64_t now) const { return now - window_.lastDrawNanos_ >= kFrameNanos; }

    // A picture that waits, not yet due, is drawn when it is: the loop is
    // asked to wake then, once.
    void askForAWake(std::int64_t now) {
        if (!window_.wantsToDraw() || pictureDue(now) || wakeAt_ > now) {
            return;
        }
        wakeAt_ = window_.lastDrawNanos_ + kFrameNanos;
        dispatch::RunLoop::main().performAt(wakeAt_, [] {});
    }

    // The thread's: waits until the window system sends something, wakes
    // the loop, and waits for the pump that reads it before it looks again.
    void watch() {
        for (;;) {
            pollfd waits[2] = {{connection_, POLLIN, 0}, {stop_, POLLIN, 0}};
            const int ready = ::poll(waits, 2, -1);
            if (ready < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if (waits[1].revents != 0) {
                return;
            }
            if (waits[0].revents == 0) {
                continue;
            }
            std::unique_lock lock(mutex_);
            const std::uint64_t before = pumps_;
            readable_.store(true);
            dispatch::RunLoop::main().signal();
            pumped_.wait(lock, [&] { return pumps_ != before || stopping_; });
            if (stopping_) {
                return;
            }
        }
    }

    DesktopWindow& window_;
    const int connection_;
    std::function<void()> ended_;
    int stop_ = -1;  // an eventfd, written to end the thread
    std::atomic<bool> readable_{false};
    std::mutex mutex_;
    std::condition_variable pumped_;
    std::uint64_t pumps_ = 0;
    bool stopping_ = false;
    std::optional<std::thread> thread_;
    std::shared_ptr<dispatch::Timer> fallback_;  // where no thread could be had
    std::int64_t wakeAt_ = 0;
    bool done_ = false;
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
            bool xTrouble = false;
            bool xCannotBeOpened = false;  // it answers, but Xlib cannot open it
            int screens = 0;
            // Until SDL has a connection of its own (see HeldXConnection).
            HeldXConnection held;
            if (!x.empty()) {
                const DisplayAnswer answer = askTheXServer(bound, screens, held);
                xAnswers = answer.kind == DisplayAnswer::Kind::answered;
                xTrouble = answer.kind == DisplayAnswer::Kind::silent || answer.kind == DisplayAnswer::Kind::crashed;
                xCannotBeOpened = answer.kind == DisplayAnswer::Kind::refused && answer.text == kXlibCannotOpenIt;
                if (!xCannotBeOpened) {
                    why.push_back(x + (answer.kind == DisplayAnswer::Kind::silent ? late
                                       : answer.kind == DisplayAnswer::Kind::crashed
                                           ? " (Xlib's start on it ended with " + answer.text + ")"
                                           : " (it cannot be reached)"));
                }
            }
            const std::string unopened = x + " answers, but Xlib cannot open it";
            // SDL tries X first, and the compositor where X cannot be used:
            // the compositor is asked then, and only then.
            bool waylandAnswers = false;
            bool waylandTrouble = false;
            // Displays that answer but cannot be used, said after those that do not answer.
            std::vector<std::string> answerBut;
            if (xCannotBeOpened) {
                answerBut.push_back(unopened);
            }
            if (!xAnswers && !wayland.empty()) {
                const DisplayAnswer answer = askTheWaylandCompositor(bound);
                waylandAnswers = answer.kind == DisplayAnswer::Kind::answered;
                waylandTrouble = answer.kind == DisplayAnswer::Kind::silent ||
                                 answer.kind == DisplayAnswer::Kind::crashed ||
                                 answer.kind == DisplayAnswer::Kind::unstarted;
                switch (answer.kind) {
                    case DisplayAnswer::Kind::answered:
                        break;
                    case DisplayAnswer::Kind::unstarted:
                        answerBut.push_back(wayland + " answers, but SDL's start on it has not ended within " +
                                            secondsText(bound));
                        break;
                    case DisplayAnswer::Kind::silent:
                        why.push_back(wayland + late);
                        break;
                    case DisplayAnswer::Kind::crashed:
                        why.push_back(wayland + " (SDL's start on it ended with " + answer.text +
                                      "; SDL 2.26 does so on a compositor without a seat, such as a kiosk's "
                                      "or a headless one)");
                        break;
                    case DisplayAnswer::Kind::refused:
                        why.push_back(wayland + " (" + (answer.text.empty() ? "it cannot be reached" : answer.text) +
                                      ")");
                        break;
                }
            }
            // A display that has not answered would hold SDL's start for
            // ever, the question having ended before its answer (killed, or
            // crashed in Xlib or SDL) as where it is silent; SDL's start on
            // a compositor that crashed it would end the process.
            if (!xAnswers && !waylandAnswers && (xTrouble || waylandTrouble)) {
                std::string said = why.empty() ? "no window can be shown: " : "no display answers at ";
                for (std::size_t i = 0; i < why.size(); ++i) {
                    said += (i == 0 ? "" : " or ") + why[i];
                }
                for (std::size_t i = 0; i < answerBut.size(); ++i) {
                    said += (i == 0 && why.empty() ? "" : ", and ") + answerBut[i];
                }
                return said;
            }
            // The compositor, where X cannot be used and the compositor can. A
            // person's SDL_VIDEODRIVER still decides. The X server is out of
            // what the process starts from now on, SDL's start and the sound
            // card's, which would otherwise have a message bus started through
            // it (leaveOutTheXDisplay()).
            if (!xAnswers && waylandAnswers) {
                SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland");
                leaveOutTheXDisplay();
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
            held.release();  // SDL has its own connection now
            // Where the display named leads nowhere (a stale DISPLAY, a
            // compositor that has gone), SDL falls back to a driver that
            // draws into memory ("offscreen", "dummy"): a window there is
            // seen by no one and never closed, so it is no display.
            const std::string driver = SDL_GetCurrentVideoDriver();
            const std::string memory = "SDL's video driver \"" + driver + "\" shows no window to anyone";
            if (driver != "x11" && driver != "wayland") {
                // A display that answered is not said to be none: SDL was
                // asked for another driver (SDL_VIDEODRIVER), or did not
                // reach it itself.
                if (xAnswers || waylandAnswers) {
                    return "no window can be shown, though " + (xAnswers ? x : wayland) + " answers: " + memory;
                }
                if (xCannotBeOpened) {
                    return "no window can be shown: " + unopened + ", and " + memory;
                }
                return "no display answers at " + x + (x.empty() || wayland.empty() ? "" : " or ") + wayland + " (" +
                       memory + ")";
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
    WindowFit fit = fitWindow(size, usableArea(0));
    std::optional<WindowSystemAllocations> theirs(std::in_place);
    // A compositor decides the size of every window it shows, tiled,
    // floating or shown from its scratchpad, and SDL keeps a window of a
    // fixed size that floats at the size it had: the picture would spill
    // out of the compositor's frame, its controls out of reach. A window
    // that may be resized takes the size it is given, and the picture
    // follows it. On X a window manager floats a window of a fixed size,
    // and gives it the size it asks for.
    const bool compositor = std::string(SDL_GetCurrentVideoDriver()) == "wayland";
    native->window = SDL_CreateWindow(title.c_str(), fit.placed ? fit.frame.x : SDL_WINDOWPOS_CENTERED,
                                      fit.placed ? fit.frame.y : SDL_WINDOWPOS_CENTERED, fit.frame.width,
                                      fit.frame.height, SDL_WINDOW_HIDDEN | (compositor ? SDL_WINDOW_RESIZABLE : 0));
    if (native->window == nullptr) {
        return fail(std::string("the window cannot be opened: ") + SDL_GetError());
    }
    // A compositor that draws the window's decorations itself draws them
    // around what the window asks for: a window as tall as the output had
    // its title bar above it (KWin's Breeze), as it had SDL's own where SDL
    // draws it. Its bounds for a window leave its own decorations out, where
    // it gives any; where it does not, or SDL draws the title bar, they are
    // given room (see areaForAWaylandWindow).
    if (compositor) {
        const PixelRect area = areaForAWaylandWindow(usableArea(0), WaylandWindowSystem::hintsForANewWindow(native->window));
        if (area != fit.area) {
            fit = fitWindow(size, area);
            SDL_SetWindowSize(native->window, fit.frame.width, fit.frame.height);
        }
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
    // On X the window is shown within the bound a display has to answer: a
    // window manager that never maps it would hold SDL's own show for ever.
    native->x = XWindowSystem::watch(native->window);
    if (!native->x) {
        SDL_ShowWindow(native->window);
        native->wayland = WaylandWindowSystem::watch(native->window);
    } else {
        const auto bound = displayAnswerBound();
        switch (native->x->show(bound)) {
            case XWindowSystem::Shown::shown:
                SDL_ShowWindow(native->window);
                break;
            case XWindowSystem::Shown::minimised:
                // SDL's show would restore it.
                native->shownLate = true;
                break;
            case XWindowSystem::Shown::notYet:
                if (!XWindowSystem::displayLost()) {
                    native->shownLate = true;
                    printLine("DesktopWindow: the window manager has not shown the window within " +
                              secondsText(bound) +
                              "; the application goes on, and the window appears once the manager shows it, or "
                              "once that manager has gone.");
                }
                break;
        }
    }
    // The manager's word on its frame comes with the events of the window
    // being shown; where it comes later, pump() fits the frame then.
    SDL_PumpEvents();
    theirs.reset();
    native->landingDue = native->x != nullptr && !native->shownLate;
    native->fitWhereItLanded(size);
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

bool DesktopWindow::pump() { return pump(true); }

void DesktopWindow::pumpFromRunLoop(std::function<void()> ended) {
    const int connection = native_->x ? native_->x->connectionFd()
                           : native_->wayland ? native_->wayland->connectionFd()
                                              : -1;
    pumping_.reset();
    pumping_ = std::make_unique<Pumping>(*this, connection, std::move(ended));
}

void DesktopWindow::stopPumping() { pumping_.reset(); }

bool DesktopWindow::wantsToDraw() const {
    return (needsRedraw_ || UIView::changeCount() != drawnChanges_) && seen();
}

bool DesktopWindow::eventsWaiting() const {
    return SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE || (native_->x && native_->x->eventsWaiting());
}

bool DesktopWindow::pump(bool mayDraw) {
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
        native_->windowGone = ending_ == Ending::windowLost;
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
                    case SDL_WINDOWEVENT_SHOWN:
                        if (native_->shownLate) {
                            native_->shownLate = false;
                            native_->landingDue = true;
                        }
                        needsRedraw_ = true;
                        break;
                    case SDL_WINDOWEVENT_EXPOSED:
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
                        case Kind::resizedByTheManager:
                            native_->landingDue = true;
                            native_->fittedWhereItLanded = false;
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
    native_->fitWhereItLanded(size);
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
    if (mayDraw && wantsToDraw()) {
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
    lastDrawNanos_ = dispatch::Clock::nowNanos();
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
    // A window of another size than the last picture's has its surface made
    // anew as it is shown.
    const WindowSystemAllocations theirs;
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
