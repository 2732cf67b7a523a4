#include "platform/ui/wayland_window_system.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace platform::ui {

namespace {

// The parts of xdg-shell and xdg-decoration the question needs, as their
// descriptions give them, requests and events in their order; "o" and "?o"
// arguments need no type here.
extern const wl_interface xdgSurfaceInterface;
extern const wl_interface xdgToplevelInterface;
extern const wl_interface decorationInterface;
const wl_interface* noTypes[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
const wl_interface* surfaceTypes[] = {&xdgSurfaceInterface, &wl_surface_interface};
const wl_interface* toplevelTypes[] = {&xdgToplevelInterface};
const wl_interface* decorationTypes[] = {&decorationInterface, &xdgToplevelInterface};

const wl_message wmBaseRequests[] = {
    {"destroy", "", noTypes}, {"create_positioner", "n", noTypes}, {"get_xdg_surface", "no", surfaceTypes},
    {"pong", "u", noTypes}};
const wl_message wmBaseEvents[] = {{"ping", "u", noTypes}};
const wl_interface wmBaseInterface = {"xdg_wm_base", 4, 4, wmBaseRequests, 1, wmBaseEvents};

const wl_message xdgSurfaceRequests[] = {
    {"destroy", "", noTypes}, {"get_toplevel", "n", toplevelTypes}, {"get_popup", "n?oo", noTypes},
    {"set_window_geometry", "iiii", noTypes}, {"ack_configure", "u", noTypes}};
const wl_message xdgSurfaceEvents[] = {{"configure", "u", noTypes}};
const wl_interface xdgSurfaceInterface = {"xdg_surface", 4, 5, xdgSurfaceRequests, 1, xdgSurfaceEvents};

const wl_message xdgToplevelRequests[] = {
    {"destroy", "", noTypes},          {"set_parent", "?o", noTypes},      {"set_title", "s", noTypes},
    {"set_app_id", "s", noTypes},      {"show_window_menu", "ouii", noTypes}, {"move", "ou", noTypes},
    {"resize", "ouu", noTypes},        {"set_max_size", "ii", noTypes},    {"set_min_size", "ii", noTypes},
    {"set_maximized", "", noTypes},    {"unset_maximized", "", noTypes},   {"set_fullscreen", "?o", noTypes},
    {"unset_fullscreen", "", noTypes}, {"set_minimized", "", noTypes}};
const wl_message xdgToplevelEvents[] = {
    {"configure", "iia", noTypes}, {"close", "", noTypes}, {"configure_bounds", "4ii", noTypes}};
const wl_interface xdgToplevelInterface = {"xdg_toplevel", 4, 14, xdgToplevelRequests, 3, xdgToplevelEvents};

const wl_message decorationManagerRequests[] = {
    {"destroy", "", noTypes}, {"get_toplevel_decoration", "no", decorationTypes}};
const wl_interface decorationManagerInterface = {"zxdg_decoration_manager_v1", 1, 2, decorationManagerRequests, 0,
                                                 nullptr};
const wl_message decorationRequests[] = {{"destroy", "", noTypes}, {"set_mode", "u", noTypes}, {"unset_mode", "", noTypes}};
const wl_message decorationEvents[] = {{"configure", "u", noTypes}};
const wl_interface decorationInterface = {"zxdg_toplevel_decoration_v1", 1, 3, decorationRequests, 1,
                                          decorationEvents};

enum : std::uint32_t { wmBaseDestroy = 0, getXdgSurface = 2, pong = 3 };
enum : std::uint32_t { xdgSurfaceDestroy = 0, getToplevel = 1 };
enum : std::uint32_t { toplevelDestroy = 0 };
enum : std::uint32_t { decorationManagerDestroy = 0, getToplevelDecoration = 1 };
enum : std::uint32_t { decorationDestroy = 0, setMode = 1 };
constexpr std::uint32_t kServerSide = 2;
// xdg_wm_base's first version whose toplevels hear of their bounds.
constexpr std::uint32_t kBoundsVersion = 4;

// What the question binds and hears, on a queue of its own.
struct BoundsQuestion {
    wl_compositor* compositor = nullptr;
    wl_proxy* wmBase = nullptr;
    wl_proxy* decorations = nullptr;
    CompositorHints hints;
    bool configured = false;
};

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    auto& question = *static_cast<BoundsQuestion*>(data);
    if (question.compositor == nullptr && std::strcmp(interface, wl_compositor_interface.name) == 0) {
        question.compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 1));
    } else if (question.wmBase == nullptr && std::strcmp(interface, wmBaseInterface.name) == 0) {
        question.wmBase = static_cast<wl_proxy*>(
            wl_registry_bind(registry, name, &wmBaseInterface, std::min(version, kBoundsVersion)));
    } else if (question.decorations == nullptr && std::strcmp(interface, decorationManagerInterface.name) == 0) {
        question.decorations = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &decorationManagerInterface, 1));
    }
}

void globalRemoved(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}

const wl_registry_listener registryListener = {global, globalRemoved};

// Listeners as the protocol's generated code makes them: a structure of
// one function for each event, in their order.
void ping(void* /*data*/, wl_proxy* wmBase, std::uint32_t serial) { wl_proxy_marshal(wmBase, pong, serial); }
struct WmBaseListener {
    void (*ping)(void*, wl_proxy*, std::uint32_t);
};
const WmBaseListener wmBaseListener = {ping};

void surfaceConfigured(void* data, wl_proxy* /*surface*/, std::uint32_t /*serial*/) {
    static_cast<BoundsQuestion*>(data)->configured = true;
}
struct XdgSurfaceListener {
    void (*configure)(void*, wl_proxy*, std::uint32_t);
};
const XdgSurfaceListener xdgSurfaceListener = {surfaceConfigured};

void toplevelConfigured(void* /*data*/, wl_proxy* /*toplevel*/, std::int32_t /*width*/, std::int32_t /*height*/,
                        wl_array* /*states*/) {}
void toplevelClosed(void* /*data*/, wl_proxy* /*toplevel*/) {}
void toplevelBounds(void* data, wl_proxy* /*toplevel*/, std::int32_t width, std::int32_t height) {
    auto& hints = static_cast<BoundsQuestion*>(data)->hints;
    hints.boundsWidth = std::max(0, width);
    hints.boundsHeight = std::max(0, height);
}
struct XdgToplevelListener {
    void (*configure)(void*, wl_proxy*, std::int32_t, std::int32_t, wl_array*);
    void (*close)(void*, wl_proxy*);
    void (*configureBounds)(void*, wl_proxy*, std::int32_t, std::int32_t);
};
const XdgToplevelListener xdgToplevelListener = {toplevelConfigured, toplevelClosed, toplevelBounds};

void decorationConfigured(void* data, wl_proxy* /*decoration*/, std::uint32_t mode) {
    static_cast<BoundsQuestion*>(data)->hints.decoratesItself = mode == kServerSide;
}
struct DecorationListener {
    void (*configure)(void*, wl_proxy*, std::uint32_t);
};
const DecorationListener decorationListener = {decorationConfigured};

// SDL draws a window's decorations itself, through libdecor, where the
// compositor offers to draw none: where libdecor is in the process (Debian's
// SDL links it; one built to load it loads it as its video starts), unless
// a person told SDL not to.
bool sdlDrawsTheDecorations() {
    if (SDL_GetHintBoolean(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, SDL_TRUE) != SDL_TRUE) {
        return false;
    }
    void* const libdecor = ::dlopen("libdecor-0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (libdecor == nullptr) {
        return false;
    }
    ::dlclose(libdecor);
    return true;
}

template <typename Listener>
void listen(wl_proxy* proxy, const Listener& listener, BoundsQuestion& question) {
    wl_proxy_add_listener(proxy, reinterpret_cast<void (**)(void)>(const_cast<Listener*>(&listener)), &question);
}

}  // namespace

CompositorHints WaylandWindowSystem::hintsForANewWindow(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_WAYLAND ||
        info.info.wl.display == nullptr) {
        return {};
    }
    wl_display* const display = info.info.wl.display;
    // A queue of the question's own: SDL's objects and events are not
    // touched, nor SDL's queue dispatched.
    wl_event_queue* const queue = wl_display_create_queue(display);
    auto* const wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    if (queue == nullptr || wrapped == nullptr) {
        if (wrapped != nullptr) wl_proxy_wrapper_destroy(wrapped);
        if (queue != nullptr) wl_event_queue_destroy(queue);
        return {};
    }
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue);
    BoundsQuestion question;
    wl_registry* const registry = wl_display_get_registry(wrapped);
    wl_registry_add_listener(registry, &registryListener, &question);
    wl_display_roundtrip_queue(display, queue);
    if (question.compositor != nullptr && question.wmBase != nullptr) {
        listen(question.wmBase, wmBaseListener, question);
        // As SDL makes its window: a toplevel whose decorations the
        // compositor is asked to draw where it offers to. It is committed
        // with no picture, and so never shown; the compositor answers with
        // its first configure.
        wl_surface* const surface = wl_compositor_create_surface(question.compositor);
        wl_proxy* const xdgSurface = wl_proxy_marshal_constructor(question.wmBase, getXdgSurface, &xdgSurfaceInterface,
                                                                  nullptr, surface);
        listen(xdgSurface, xdgSurfaceListener, question);
        wl_proxy* const toplevel = wl_proxy_marshal_constructor(xdgSurface, getToplevel, &xdgToplevelInterface, nullptr);
        listen(toplevel, xdgToplevelListener, question);
        wl_proxy* decoration = nullptr;
        if (question.decorations != nullptr) {
            decoration = wl_proxy_marshal_constructor(question.decorations, getToplevelDecoration, &decorationInterface,
                                                      nullptr, toplevel);
            listen(decoration, decorationListener, question);
            wl_proxy_marshal(decoration, setMode, kServerSide);
        }
        wl_surface_commit(surface);
        // A compositor answers a toplevel's first commit with a configure;
        // each round trip waits for it to have read the requests before.
        for (int trip = 0; trip < 3 && !question.configured; ++trip) {
            if (wl_display_roundtrip_queue(display, queue) < 0) {
                break;
            }
        }
        if (!question.configured) {
            question.hints = {};
        } else {
            question.hints.answered = true;
            question.hints.clientDecorates = question.decorations == nullptr && sdlDrawsTheDecorations();
        }
        if (decoration != nullptr) {
            wl_proxy_marshal(decoration, decorationDestroy);
            wl_proxy_destroy(decoration);
        }
        wl_proxy_marshal(toplevel, toplevelDestroy);
        wl_proxy_destroy(toplevel);
        wl_proxy_marshal(xdgSurface, xdgSurfaceDestroy);
        wl_proxy_destroy(xdgSurface);
        wl_surface_destroy(surface);
    }
    if (question.decorations != nullptr) {
        wl_proxy_marshal(question.decorations, decorationManagerDestroy);
        wl_proxy_destroy(question.decorations);
    }
    if (question.wmBase != nullptr) {
        wl_proxy_marshal(question.wmBase, wmBaseDestroy);
        wl_proxy_destroy(question.wmBase);
    }
    if (question.compositor != nullptr) {
        wl_compositor_destroy(question.compositor);
    }
    wl_registry_destroy(registry);
    // What was asked is sent, and what came for it is read and let go of,
    // before the queue goes.
    wl_display_roundtrip_queue(display, queue);
    wl_proxy_wrapper_destroy(wrapped);
    wl_event_queue_destroy(queue);
    return question.hints;
}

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
