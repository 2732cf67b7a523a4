#include "platform/ui/system_browser.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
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
    pid_t pid = 0;
    const int status = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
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
