/*
 * Drives a virtual mouse over libwayland through a protocol described here by hand. The tables of
 * requests and types tell libwayland how to encode each call. The constructor connects, binds the
 * manager from the registry and has it make the pointer; it stops at the first step that fails and
 * leaves the reason in why_. Moves and button changes then each queue an event and a frame and
 * wait for a round trip, and they do nothing while there is no pointer.
 */
#include "tests/support/virtual_pointer.h"

#include <wayland-client.h>

#include <cstdint>
#include <cstring>

namespace zov::test {

namespace {

// The two interfaces of wlroots' virtual-pointer protocol, as its
// description gives their requests, in their order; neither has events.
extern const wl_interface pointerInterface;
// Shared by the requests that pass no objects. It needs an entry for each argument of the longest
// of them, motion_absolute with five.
const wl_interface* noTypes[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
const wl_interface* createTypes[] = {&wl_seat_interface, &pointerInterface};
const wl_message managerRequests[] = {
    {"create_virtual_pointer", "?on", createTypes},
    {"destroy", "", noTypes},
};
const wl_interface managerInterface = {"zwlr_virtual_pointer_manager_v1", 1, 2, managerRequests, 0, nullptr};
const wl_message pointerRequests[] = {
    {"motion", "uff", noTypes},          {"motion_absolute", "uuuuu", noTypes}, {"button", "uuu", noTypes},
    {"axis", "uuf", noTypes},            {"frame", "", noTypes},                {"axis_source", "u", noTypes},
    {"axis_stop", "uu", noTypes},        {"axis_discrete", "uufi", noTypes},    {"destroy", "", noTypes},
};
// The 9 must match the entries in pointerRequests. createTypes needs this address earlier, hence
// the extern declaration above.
const wl_interface pointerInterface = {"zwlr_virtual_pointer_v1", 1, 9, pointerRequests, 0, nullptr};

// These values are positions in the request tables, so they must change with the tables' order:
// frame is 4 because it is the fifth entry of pointerRequests.
enum ManagerRequest : std::uint32_t { createPointer = 0, destroyManager = 1 };
enum PointerRequest : std::uint32_t { motionAbsolute = 1, button = 2, frame = 4, destroyPointer = 8 };

// The left button, as the kernel numbers it.
constexpr std::uint32_t kLeftButton = 0x110;

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t /*version*/) {
    auto** manager = static_cast<wl_proxy**>(data);
    // The null check keeps the first match, so a second announcement cannot replace a manager
    // already bound.
    if (*manager == nullptr && std::strcmp(interface, managerInterface.name) == 0) {
        *manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &managerInterface, 1));
    }
}

// Does nothing, but must exist: libwayland aborts on an event whose listener entry is null.
void globalRemoved(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}

const wl_registry_listener registryListener = {global, globalRemoved};

}  // namespace

VirtualPointer::VirtualPointer(const std::filesystem::path& socket) {
    display_ = wl_display_connect(socket.c_str());
    if (display_ == nullptr) {
        why_ = "the compositor at " + socket.string() + " cannot be reached";
        return;
    }
    wl_registry* registry = wl_display_get_registry(display_);
    wl_registry_add_listener(registry, &registryListener, &manager_);
    // The globals are announced during this round trip, which runs global() and fills manager_;
    // before it, manager_ is still null.
    wl_display_roundtrip(display_);
    wl_registry_destroy(registry);
    if (manager_ == nullptr) {
        why_ = std::string("the compositor offers no ") + managerInterface.name;
        return;
    }
    // On the compositor's own seat.
    pointer_ = wl_proxy_marshal_constructor(manager_, createPointer, &pointerInterface, nullptr, nullptr);
    send();
}

VirtualPointer::~VirtualPointer() {
    // Objects go in reverse order of their making, and the connection last, since the proxies
    // belong to it. The null checks cover a constructor that returned early.
    if (pointer_ != nullptr) {
        wl_proxy_marshal(pointer_, destroyPointer);
        wl_proxy_destroy(pointer_);
    }
    if (manager_ != nullptr) {
        wl_proxy_marshal(manager_, destroyManager);
        wl_proxy_destroy(manager_);
    }
    if (display_ != nullptr) {
        // Requests are only queued until now; this delivers the destroy requests before the
        // connection closes.
        wl_display_roundtrip(display_);
        wl_display_disconnect(display_);
    }
}

void VirtualPointer::moveTo(int x, int y, int width, int height) {
    if (pointer_ == nullptr) return;
    // The time rises by one for each event, so a first click sends 1 for the move, 2 for the press
    // and 3 for the release.
    wl_proxy_marshal(pointer_, motionAbsolute, ++time_, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                     static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    wl_proxy_marshal(pointer_, frame);
    send();
}

void VirtualPointer::press() { button(true); }

void VirtualPointer::release() { button(false); }

void VirtualPointer::click(int x, int y, int width, int height) {
    moveTo(x, y, width, height);
    press();
    release();
}

void VirtualPointer::button(bool down) {
    if (pointer_ == nullptr) return;
    // The enumerator is qualified because plain `button` would name this member function here.
    wl_proxy_marshal(pointer_, PointerRequest::button, ++time_, kLeftButton, down ? 1u : 0u);
    wl_proxy_marshal(pointer_, frame);
    send();
}

void VirtualPointer::send() {
    if (wl_display_roundtrip(display_) < 0) {
        why_ = "the connection to the compositor broke";
    }
}

}  // namespace zov::test
