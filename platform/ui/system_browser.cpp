#include "platform/ui/system_browser.h"

#include "platform/thread_start.h"
#include "platform/ui/display_probe.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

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
    // xdg-open returns once the browser has the address; it is reaped on a
    // thread of its own so that nothing waits for it. The thread comes
    // first: without it, xdg-open would be left unreaped.
    std::promise<pid_t> spawned;
    auto reaper = platform::startThread("UIApplication", [started = spawned.get_future()]() mutable {
        const pid_t pid = started.get();
        int ignored = 0;
        while (pid > 0 && ::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
    });
    if (!reaper) {
        return fail("xdg-open cannot be waited for");
    }
    reaper->detach();
    std::string program = "xdg-open";
    char* argv[] = {program.data(), address.data(), nullptr};
    // The person's environment, DISPLAY too where the application left it
    // out of its own: the browser may reach an X server the application
    // could not use.
    std::vector<std::string> environment = environmentForPrograms();
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int status = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, envp.data());
    spawned.set_value(status == 0 ? pid : 0);
    if (status != 0) {
        return fail("xdg-open cannot be started: " + std::string(std::strerror(status)));
    }
    return true;
}

}  // namespace platform::ui
