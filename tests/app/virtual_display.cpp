/*
 * Starts and stops the helper programs that window tests run beside themselves, and finds display
 * names for them. A child gets its descriptors and environment at the spawn, is polled through its
 * pid, and is reaped either by a successful poll or by the destructor. A pid of -1 means there is
 * nothing left to signal. The virtual display is built on such a child and learns its number
 * through a pipe that the server inherits.
 */
#include "tests/app/virtual_display.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace zov::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An unset PATH gives an empty stream, so the loop never runs and the answer is false.
bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (::access((fs::path(folder) / program).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

Child::Child(const std::vector<std::string>& arguments, const fs::path& log,
             const std::vector<std::string>& environment, bool withInput) {
    // The spawn call wants mutable, null-terminated arrays of pointers, so the arguments are
    // copied and the pointers lead into the copies, which must stay unchanged until the spawn
    // returns.
    std::vector<char*> argv;
    std::vector<std::string> args = arguments;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // An entry without '=' is its own name, because substr with npos keeps the whole text:
    // "DISPLAY" and "DISPLAY=:7" both give "DISPLAY".
    const auto name = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env;
    for (const auto& e : environment) {
        if (e.find('=') != std::string::npos)
            env.push_back(e);
    }
    // A bare name was not added above but still matches here, which is how it drops the inherited
    // variable.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string inherited = *e;
        if (std::none_of(environment.begin(), environment.end(),
                         [&](const std::string& own) { return name(own) == name(inherited); })) {
            env.push_back(inherited);
        }
    }
    // Pointers are taken only once env is full, since growing it could move the strings.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeFds[2] = {-1, -1};
    // Close-on-exec keeps the child from holding the write end, so closing `input` here gives it
    // an end of file. The dup2 onto 0 clears the flag for the child's own copy.
    if (withInput && ::pipe2(pipeFds, O_CLOEXEC) == 0) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
        input = pipeFds[1];
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in order, so descriptor 1 must already be the log when 2 is made to share
    // it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pipeFds[0] >= 0)
        ::close(pipeFds[0]);
}

Child::~Child() {
    if (input >= 0)
        ::close(input);
    // Asked to end first, so that a display server removes its lock.
    if (pid > 0 && !exitStatus(0s)) {
        ::kill(pid, SIGTERM);
        if (!exitStatus(5s)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
}

void Child::send(const std::string& line) const {
    const std::string text = line + "\n";
    // A short or failed write is recorded as a test failure, but the test goes on.
    EXPECT_EQ(::write(input, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

std::optional<int> Child::exitStatus(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The body runs before the deadline is looked at, so a timeout of zero still polls once.
    do {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            // Once reaped, the number may be given to another process, so it is forgotten and the
            // destructor sends no signal to it.
            pid = -1;
            // A death by signal is reported as a shell does: SIGTERM, 15, gives 143.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

std::string run(const std::string& command) {
    std::string output;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        ::pclose(pipe);
    }
    return output;
}

bool waitFor(const std::function<bool()>& done, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        // The condition is tested again after the last sleep, before time is, so one that came
        // true during that sleep still counts.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

VirtualDisplay::VirtualDisplay(const fs::path& folder, const std::vector<std::string>& screens) {
    // Plain pipe() leaves the descriptors inheritable: the server must find the write end open
    // under the number it is given in its arguments.
    int numberPipe[2];
    if (::pipe(numberPipe) != 0)
        return;
    std::vector<std::string> arguments = {"Xvfb", "-displayfd", std::to_string(numberPipe[1]), "-nolisten", "tcp"};
    for (std::size_t i = 0; i < screens.size(); ++i)
        arguments.insert(arguments.end(), {"-screen", std::to_string(i), screens[i]});
    server.emplace(arguments, folder / "xvfb.log", std::vector<std::string>{}, false);
    ::close(numberPipe[1]);
    std::string number;
    char c = 0;
    // Reading stops at the newline, so "7\n" becomes ":7". It also stops at end of file if the
    // server exits early, which works only because this process has closed its own write end.
    while (server->pid > 0 && ::read(numberPipe[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(numberPipe[0]);
    if (!number.empty())
        name = ":" + number;
}

std::string unusedDisplayName() {
    // Far above the numbers servers started with -displayfd take.
    for (int number = 700;; ++number) {
        // With an error code, exists() returns false instead of throwing when a path cannot be
        // looked at.
        std::error_code ec;
        if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(number), ec) &&
            !fs::exists("/tmp/.X" + std::to_string(number) + "-lock", ec))
            return ":" + std::to_string(number);
    }
}

}  // namespace zov::test
