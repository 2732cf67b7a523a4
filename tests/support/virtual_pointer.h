#pragma once

#include <filesystem>
#include <string>

struct wl_display;
struct wl_proxy;

namespace zov::test {

// A mouse of a Wayland compositor's own (wlroots' virtual pointer, which
// sway offers): a headless compositor has none, and its windows hear no
// pointer until one is made. Its moves are to points of the compositor's
// layout, its clicks of the left button. `why` says why it could not be
// made (the compositor does not offer it, say); then it does nothing.
class VirtualPointer {
public:
    explicit VirtualPointer(const std::filesystem::path& socket);
    ~VirtualPointer();
    VirtualPointer(const VirtualPointer&) = delete;
    VirtualPointer& operator=(const VirtualPointer&) = delete;

    bool made() const { return pointer_ != nullptr; }
    const std::string& why() const { return why_; }

    // The pointer to x, y of a layout of `width` by `height` (the output's
    // size in the compositor's points); the left button down or up there.
    void moveTo(int x, int y, int width, int height);
    void press();
    void release();
    // A move there, a press and a release.
    void click(int x, int y, int width, int height);

private:
    void button(bool down);
    // Sends what was asked, and waits until the compositor has read it.
    void send();

    wl_display* display_ = nullptr;
    wl_proxy* manager_ = nullptr;
    wl_proxy* pointer_ = nullptr;
    unsigned int time_ = 0;  // milliseconds, one more for each event
    std::string why_;
};

}  // namespace zov::test
