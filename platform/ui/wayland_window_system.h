#pragma once

#include "platform/ui/window_fit.h"

#include <memory>
#include <string>

struct SDL_Window;

namespace platform::ui {

// The desktop window's dealings with a Wayland compositor beneath SDL. SDL
// tells of a connection that broke (the compositor was killed or crashed)
// as a quit, as it tells of a person quitting; the connection itself says
// which it was. Main thread.
class WaylandWindowSystem {
public:
    // Null for a window of another window system.
    static std::unique_ptr<WaylandWindowSystem> watch(SDL_Window* window);

    // What the compositor of the SDL window tells a window before it is
    // shown (see CompositorHints), asked with a window of the application's
    // own that is never shown, on SDL's connection: SDL 2.26 speaks a
    // version of xdg-shell that hears of no bounds, and says nothing of the
    // decorations. Nothing (no bounds, no decorations) for a window of
    // another window system, or where the compositor does not answer the
    // question.
    static CompositorHints hintsForANewWindow(SDL_Window* window);
    ~WaylandWindowSystem();
    WaylandWindowSystem(const WaylandWindowSystem&) = delete;
    WaylandWindowSystem& operator=(const WaylandWindowSystem&) = delete;

    // The descriptor of the connection to the compositor, readable when it
    // has sent something.
    int connectionFd() const;

    // Whether the connection to the compositor has broken, and the system's
    // words for why.
    bool connectionBroken(std::string& reason) const;

private:
    struct Native;
    explicit WaylandWindowSystem(std::unique_ptr<Native> native);
    std::unique_ptr<Native> native_;
};

}  // namespace platform::ui
