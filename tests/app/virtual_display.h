#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zov::test {

// Whether `program` is on the PATH.
bool onPath(const std::string& program);

// A program started with its standard input from a pipe (`input`, when
// asked for), its output into `log`, and its own environment: each
// "NAME=value" of `environment` takes the place of the inherited one, a bare
// "NAME" leaves it out.
struct Child {
    pid_t pid = -1;
    int input = -1;

    Child(const std::vector<std::string>& arguments, const std::filesystem::path& log,
          const std::vector<std::string>& environment, bool withInput);
    // Asked to end first (SIGTERM), so that a display server removes its
    // lock; killed when it does not.
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void send(const std::string& line) const;
    // The exit status once the program has ended, waiting at most `timeout`.
    std::optional<int> exitStatus(std::chrono::milliseconds timeout);
};

// What `command` printed, run through the shell.
std::string run(const std::string& command);

// Waits until `done` holds, looking every 50 ms, at most `timeout`.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds timeout);

// A display of its own: Xvfb picks a free number and writes it down. The
// name is empty when it did not start (its log is in `folder`). Each of
// `screens` ("WIDTHxHEIGHTxDEPTH") is a screen of it, :N.0, :N.1 and so on.
struct VirtualDisplay {
    std::optional<Child> server;
    std::string name;

    explicit VirtualDisplay(const std::filesystem::path& folder,
                            const std::vector<std::string>& screens = {"1280x1024x24"});
};

// A display name no server answers at and none is about to: no socket and
// no lock of that number.
std::string unusedDisplayName();

}  // namespace zov::test
