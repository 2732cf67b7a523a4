#pragma once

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
