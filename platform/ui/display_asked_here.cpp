#include "platform/ui/display_asked_here.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace platform::ui {

namespace {

using AskingClock = std::chrono::steady_clock;

int millisecondsLeft(AskingClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - AskingClock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// Whether `events` (or a hang-up or an error) came on `fd` before the deadline.
bool cameBefore(int fd, short events, AskingClock::time_point deadline) {
    for (;;) {
        pollfd waiting{fd, events, 0};
        const int ready = ::poll(&waiting, 1, millisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        return ready > 0;
    }
}

class AskingSocket {
public:
    explicit AskingSocket(int family) : fd_(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {}
    ~AskingSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    AskingSocket(const AskingSocket&) = delete;
    AskingSocket& operator=(const AskingSocket&) = delete;

    int fd() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

    // Connected to `address` before the deadline. A server that takes no
    // connections fills its queue, and a connection to it would wait for
    // ever: silent, as one that takes it and says nothing.
    AnswerHere connect(const sockaddr* address, socklen_t length, AskingClock::time_point deadline) {
        if (fd_ < 0) {
            return AnswerHere::unreached;
        }
        for (;;) {
            if (::connect(fd_, address, length) == 0) {
                return AnswerHere::answered;
            }
            if (errno == EAGAIN && address->sa_family == AF_UNIX) {
                // The queue of a Unix socket is full: looked at again shortly.
                if (millisecondsLeft(deadline) == 0) {
                    return AnswerHere::silent;
                }
                ::poll(nullptr, 0, 10);
                continue;
            }
            if (errno != EINPROGRESS) {
                return AnswerHere::unreached;
            }
            if (!cameBefore(fd_, POLLOUT, deadline)) {
                return AnswerHere::silent;
            }
            int error = 0;
            socklen_t size = sizeof error;
            return ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0 ? AnswerHere::answered
                                                                                              : AnswerHere::unreached;
        }
    }

private:
    int fd_ = -1;
};

// Xlib's socket for the display `number` on this machine: `abstract` in the
// abstract namespace (Linux's), else the file.
AnswerHere connectLocally(AskingSocket& socket, int number, bool abstract, AskingClock::time_point deadline) {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t start = abstract ? 1 : 0;  // an abstract name begins with a 0 byte
    std::memcpy(address.sun_path + start, path.data(), path.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + start + path.size() + (abstract ? 0 : 1));
    return socket.connect(reinterpret_cast<const sockaddr*>(&address), length, deadline);
}

// A connection to the X server as Xlib makes one (libxcb's order), or why
// there is none. A host other than "unix" is reached by TCP.
AnswerHere connectToTheXServer(int& connection, AskingClock::time_point deadline) {
    char* named = nullptr;
    int number = 0;
    if (xcb_parse_display(nullptr, &named, &number, nullptr) == 0) {
        return AnswerHere::unreached;
    }
    const std::unique_ptr<char, decltype(&std::free)> owned(named, &std::free);
    std::string host = named;
    if (host.empty() || host == "unix") {
        for (const bool abstract : {true, false}) {
            AskingSocket socket(AF_UNIX);
            const AnswerHere reached = connectLocally(socket, number, abstract, deadline);
            if (reached != AnswerHere::unreached) {
                connection = socket.release();
                return reached;
            }
        }
        return AnswerHere::unreached;
    }
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);  // an IPv6 address
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(6000 + number).c_str(), &hints, &found) != 0) {
        return AnswerHere::unreached;
    }
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        AskingSocket socket(address->ai_family);
        const AnswerHere reached = socket.connect(address->ai_addr, address->ai_addrlen, deadline);
        if (reached != AnswerHere::unreached) {
            connection = socket.release();
            return reached;
        }
    }
    return AnswerHere::unreached;
}

// A connection to the compositor named by WAYLAND_DISPLAY, made as the
// Wayland client library makes one (a name that is not a path is in
// XDG_RUNTIME_DIR), or why there is none. Made here: the library's connect
// waits for ever on a compositor whose queue of connections is full, as that
// of one stopped or hung fills with the clients that come.
AnswerHere connectToTheCompositor(AskingSocket& socket, AskingClock::time_point deadline) {
    const char* named = std::getenv("WAYLAND_DISPLAY");
    const std::string name = named != nullptr ? named : "wayland-0";
    std::string path = name;
    if (!name.starts_with('/')) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime == nullptr || *runtime != '/') {
            return AnswerHere::unreached;
        }
        path = std::string(runtime) + "/" + name;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return AnswerHere::unreached;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return socket.connect(reinterpret_cast<const sockaddr*>(&address), length, deadline);
}

}  // namespace

AnswerHere askTheXServerHere(std::chrono::milliseconds bound, int& connection) {
    connection = -1;
    const auto deadline = AskingClock::now() + bound;
    const AnswerHere reached = connectToTheXServer(connection, deadline);
    if (reached != AnswerHere::answered) {
        return reached;
    }
    // The protocol's first request: the byte order of what follows, the
    // protocol's version (11.0), and no authorisation.
    std::array<unsigned char, 12> request{};
    request[0] = std::endian::native == std::endian::little ? 'l' : 'B';
    const std::uint16_t major = 11;
    std::memcpy(&request[2], &major, sizeof major);
    if (::send(connection, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        return AnswerHere::answered;  // it closed the connection it had taken
    }
    return cameBefore(connection, POLLIN, deadline) ? AnswerHere::answered : AnswerHere::silent;
}

AnswerHere askTheWaylandCompositorHere(std::chrono::milliseconds bound) {
    const auto deadline = AskingClock::now() + bound;
    AskingSocket socket(AF_UNIX);
    const AnswerHere reached = connectToTheCompositor(socket, deadline);
    if (reached != AnswerHere::answered) {
        return reached;
    }
    // The library's own connections wait where they must; the bound is kept
    // by the poll below.
    const int flags = ::fcntl(socket.fd(), F_GETFL);
    if (flags < 0 || ::fcntl(socket.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return AnswerHere::unreached;
    }
    // Taken by the display, which closes it, also where it cannot be made.
    wl_display* display = wl_display_connect_to_fd(socket.release());
    if (display == nullptr) {
        return AnswerHere::unreached;
    }
    wl_callback* sync = wl_display_sync(display);
    AnswerHere answer = AnswerHere::silent;
    if (sync == nullptr || wl_display_flush(display) < 0) {
        answer = AnswerHere::answered;  // it closed the connection it had taken
    } else if (cameBefore(wl_display_get_fd(display), POLLIN, deadline)) {
        answer = AnswerHere::answered;
    }
    if (sync != nullptr) {
        wl_callback_destroy(sync);
    }
    wl_display_disconnect(display);
    return answer;
}

}  // namespace platform::ui
