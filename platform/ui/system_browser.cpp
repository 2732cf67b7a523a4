#include "platform/ui/system_browser.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

extern char** environ;

namespace platform::ui {

bool openInSystemBrowser(const foundation::URL& url, std::string* error) {
    const auto fail = [error](const std::string& why) {
        if (error != nullptr) {
            *error = why;
        }
        return false;
    };
    const std::string& scheme = url.scheme();
    if (scheme != "http" && scheme != "https") {
        return fail("only http and https addresses are opened in the browser");
    }
    std::string address = url.absoluteString();
    if (address.find('\0') != std::string::npos) {
        return fail("the address holds a NUL byte");
    }
    std::string program = "xdg-open";
    char* argv[] = {program.data(), address.data(), nullptr};
    // The browser gets the signals this process may have blocked for itself.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int status = ::posix_spawnp(&pid, program.c_str(), nullptr, &attributes, argv, environ);
    ::posix_spawnattr_destroy(&attributes);
    if (status != 0) {
        return fail("xdg-open cannot be started: " + std::string(std::strerror(status)));
    }
    // xdg-open returns once the browser has the address; it is reaped on a
    // thread of its own so that nothing waits for it.
    std::thread([pid] {
        int ignored = 0;
        while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace platform::ui
