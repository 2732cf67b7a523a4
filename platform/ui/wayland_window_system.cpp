#include "platform/ui/wayland_window_system.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <wayland-client.h>

#include <cstring>

namespace platform::ui {

struct WaylandWindowSystem::Native {
    wl_display* display = nullptr;
};

WaylandWindowSystem::WaylandWindowSystem(std::unique_ptr<Native> native) : native_(std::move(native)) {}

WaylandWindowSystem::~WaylandWindowSystem() = default;

std::unique_ptr<WaylandWindowSystem> WaylandWindowSystem::watch(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_WAYLAND ||
        info.info.wl.display == nullptr) {
        return nullptr;
    }
    auto native = std::make_unique<Native>();
    native->display = info.info.wl.display;
    return std::unique_ptr<WaylandWindowSystem>(new WaylandWindowSystem(std::move(native)));
}

int WaylandWindowSystem::connectionFd() const { return wl_display_get_fd(native_->display); }

bool WaylandWindowSystem::connectionBroken(std::string& reason) const {
    const int error = wl_display_get_error(native_->display);
    if (error == 0) {
        return false;
    }
    reason = std::strerror(error);
    return true;
}

}  // namespace platform::ui
