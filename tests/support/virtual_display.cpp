#include "tests/support/virtual_display.h"

#include "tests/support/other_user.h"
#include "tests/support/run_program.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace zov::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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
    std::vector<char*> argv;
    std::vector<std::string> args = arguments;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto name = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env;
    for (const auto& e : environment) {
        if (e.find('=') != std::string::npos)
            env.push_back(e);
    }
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string inherited = *e;
        if (std::none_of(environment.begin(), environment.end(),
                         [&](const std::string& own) { return name(own) == name(inherited); })) {
            env.push_back(inherited);
        }
    }
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeFds[2] = {-1, -1};
    if (withInput && ::pipe2(pipeFds, O_CLOEXEC) == 0) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
        input = pipeFds[1];
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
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
    EXPECT_TRUE(writeToProgram(input, line + "\n")) << "the program has ended";
}

std::optional<int> Child::exitStatus(std::chrono::milliseconds timeout) {
    // Without a program of its own (never started, or its status taken),
    // waitpid(-1) would take another child's status.
    if (pid <= 0) {
        return status_;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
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

VirtualDisplay::VirtualDisplay(const fs::path& folder, const std::vector<std::string>& screens, Resets resets) {
    std::vector<std::string> arguments = {"Xvfb", "-nolisten", "tcp"};
    if (resets == Resets::never)
        arguments.push_back("-noreset");
    for (std::size_t i = 0; i < screens.size(); ++i)
        arguments.insert(arguments.end(), {"-screen", std::to_string(i), screens[i]});
    start(arguments, folder / "xvfb.log", {});
}

VirtualDisplay::VirtualDisplay(const fs::path& folder, const std::string& host, const std::string& size,
                               bool followsItsWindow) {
    std::vector<std::string> arguments = {"Xephyr", "-nolisten", "tcp", "-noreset", "-screen", size};
    if (followsItsWindow) arguments.push_back("-resizeable");
    start(arguments, folder / "xephyr.log", {"DISPLAY=" + host});
}

void VirtualDisplay::start(std::vector<std::string> arguments, const fs::path& log,
                           const std::vector<std::string>& environment) {
    int numberPipe[2];
    if (::pipe(numberPipe) != 0)
        return;
    arguments.insert(arguments.begin() + 1, {"-displayfd", std::to_string(numberPipe[1])});
    server.emplace(arguments, log, environment, false);
    ::close(numberPipe[1]);
    std::string number;
    char c = 0;
    while (server->pid > 0 && ::read(numberPipe[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(numberPipe[0]);
    if (!number.empty())
        name = ":" + number;
}

std::string unusedDisplayName() {
    // Far above the numbers servers started with -displayfd take.
    for (int number = 700;; ++number) {
        std::error_code ec;
        if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(number), ec) &&
            !fs::exists("/tmp/.X" + std::to_string(number) + "-lock", ec))
            return ":" + std::to_string(number);
    }
}

}  // namespace zov::test

namespace zov::test {

void leaveDeadSocket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

SilentSocket::SilentSocket(const fs::path& at) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || at.string().size() >= sizeof address.sun_path) {
        return;
    }
    std::strcpy(address.sun_path, at.c_str());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return;
    }
    path = at;
    listening = ::listen(fd, 16) == 0;
}

SilentSocket::~SilentSocket() {
    for (const int connection : queued_) ::close(connection);
    if (fd >= 0) ::close(fd);
    std::error_code ec;
    if (!path.empty()) fs::remove(path, ec);
}

bool SilentSocket::fillQueue() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (!listening || path.string().size() >= sizeof address.sun_path) {
        return false;
    }
    std::strcpy(address.sun_path, path.c_str());
    // Far more than the queue of 16 it listens with.
    for (int tries = 0; tries < 256; ++tries) {
        const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (connection < 0) {
            return false;
        }
        if (::connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            const bool full = errno == EAGAIN;
            ::close(connection);
            return full;
        }
        queued_.push_back(connection);
    }
    return false;
}

SilentXServer::SilentXServer() {
    // The folder every X server of the machine puts its socket in, made
    // as one would make it where none has run yet.
    const fs::path folder = "/tmp/.X11-unix";
    std::error_code ec;
    if (fs::create_directory(folder, ec)) {
        fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit, ec);
    }
    // A number of its own, taken by the bind itself: far above those of
    // servers started with -displayfd and of the unused names other tests,
    // run alongside, take for a display that leads nowhere.
    for (int number = 900; number < 1000; ++number) {
        socket.emplace(folder / ("X" + std::to_string(number)));
        if (!socket->path.empty()) {
            if (socket->listening) {
                name = ":" + std::to_string(number);
            }
            break;
        }
        socket.reset();
    }
    if (name.empty()) {
        ADD_FAILURE() << "no socket in " << folder << " to listen on: " << std::strerror(errno);
    }
}

Compositor::Compositor(Kind kind_, const fs::path& folder, const std::string& output) : kind(kind_) {
    const char* program = kind == Kind::sway ? "sway" : "weston";
    if (!onPath(program)) {
        why = std::string(program) + " is not installed (scripts/install-deps installs it)";
        return;
    }
    if (kind == Kind::westonDesktop) {
        if (!onPath("Xvfb") || !onPath("weston-debug")) {
            why = "Xvfb and weston-debug are needed (scripts/install-deps installs them)";
            return;
        }
        host.emplace(folder);
        if (host->name.empty()) {
            why = "the Xvfb weston's desktop shell would run on did not start";
            return;
        }
    }
    // A runtime folder the compositor owns: one of its own under /tmp, which
    // nobody can reach where the test's folder is private to root.
    char made[] = "/tmp/zov-compositor-XXXXXX";
    if (::mkdtemp(made) == nullptr) {
        why = std::string("no runtime folder: ") + std::strerror(errno);
        return;
    }
    runtime = made;
    const bool asNobody = kind == Kind::sway && ::geteuid() == 0;
    int width = 0;
    int height = 0;
    if (std::sscanf(output.c_str(), "%dx%d", &width, &height) != 2) {
        why = "no output size in " + output;
        return;
    }
    std::vector<std::string> arguments;
    std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + runtime.string(), "WAYLAND_DISPLAY", "DISPLAY",
                                            "WAYLAND_SOCKET"};
    if (kind == Kind::sway) {
        const fs::path config = runtime / "config";
        {
            std::ofstream file(config);
            file << "output HEADLESS-1 resolution " << output << "\nxwayland disable\n";
        }
        if (asNobody) {
            if (::chown(runtime.c_str(), kNobody, kNobodyGroup) != 0 ||
                ::chown(config.c_str(), kNobody, kNobodyGroup) != 0) {
                why = std::string("the runtime folder cannot be given to nobody: ") + std::strerror(errno);
                return;
            }
            arguments = commandAsUser(kNobody);
        }
        arguments.insert(arguments.end(), {"sway", "-c", config.string()});
        environment.insert(environment.end(), {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1",
                                               "WLR_RENDERER=pixman", "HOME=" + runtime.string()});
    } else if (kind == Kind::weston) {
        arguments = {"weston", "--backend=headless-backend.so", "--shell=kiosk-shell.so", "--socket=wayland-0",
                     "--width=" + std::to_string(width), "--height=" + std::to_string(height), "--no-config",
                     "--debug"};
    } else {
        arguments = {"weston", "--backend=x11-backend.so", "--use-pixman", "--shell=desktop-shell.so",
                     "--socket=wayland-0", "--width=" + std::to_string(width), "--height=" + std::to_string(height),
                     "--no-config", "--debug"};
        std::replace(environment.begin(), environment.end(), std::string("DISPLAY"), "DISPLAY=" + host->name);
    }
    server.emplace(arguments, folder / (std::string(program) + ".log"), environment, false);
    // Its socket, and sway's own, once they are there.
    const auto found = [this] {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(runtime, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("wayland-") && !name.ends_with(".lock")) socket = entry.path();
            if (name.starts_with("sway-ipc.")) ipc = entry.path();
        }
        return !socket.empty() && (kind != Kind::sway || !ipc.empty());
    };
    if (server->pid <= 0 ||
        !waitFor([&] { return found() || server->exitStatus(std::chrono::milliseconds(0)).has_value(); }) || !found()) {
        socket.clear();
        std::ifstream log(folder / (std::string(program) + ".log"));
        why = std::string(program) + " did not start: " +
              std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
    }
}

Compositor::~Compositor() {
    server.reset();
    std::error_code ec;
    if (!runtime.empty()) fs::remove_all(runtime, ec);
}

std::string Compositor::sceneGraphCommand() const {
    return "XDG_RUNTIME_DIR=" + runtime.string() + " WAYLAND_DISPLAY=" + socket.string() + " " + shellTimeout() +
           "weston-debug scene-graph 2>/dev/null";
}

bool SceneView::shows(const std::string& role, pid_t pid) const {
    return about.starts_with("role " + role + ",") &&
           about.find(" PID " + std::to_string(pid) + ",") != std::string::npos;
}

std::vector<SceneView> Compositor::sceneViews() const {
    std::vector<SceneView> views;
    bool inView = false;  // the lines come within a view's
    bool placed = false;  // its place has come
    std::istringstream graph(run(sceneGraphCommand()));
    for (std::string line; std::getline(graph, line);) {
        const auto text = line.find_first_not_of(" \t");
        if (text == std::string::npos) {
            continue;
        }
        if (text == 0) {  // an output's or a layer's header
            inView = false;
            continue;
        }
        const std::string_view said = std::string_view(line).substr(text);
        if (said.starts_with("View ") && said.ends_with("):") && said.find(" (") != std::string_view::npos) {
            const auto open = said.find(" (") + 2;
            views.push_back(SceneView{std::string(said.substr(open, said.size() - 2 - open))});
            inView = true;
            placed = false;
            continue;
        }
        if (inView && !placed) {
            SceneView& view = views.back();
            placed = std::sscanf(std::string(said).c_str(), "position: (%d, %d) -> (%d, %d)", &view.left, &view.top,
                                 &view.right, &view.bottom) == 4;
        }
    }
    // A view whose place did not come (weston was cut short) is none.
    std::erase_if(views, [](const SceneView& view) { return view.right <= view.left || view.bottom <= view.top; });
    return views;
}

SdlVideoStart sdlVideoStartOn(const Compositor& compositor) {
    // Without DISPLAY, as the application's own asking goes: SDL's start
    // would have a message bus started through the X server it names.
    const ProgramRun asked = runProgram("env -u DISPLAY WAYLAND_DISPLAY=" + shellQuoted(compositor.socket) +
                                        " SDL_VIDEODRIVER=wayland " + shellTimeout() +
                                        shellQuoted(ZOV_SDL_VIDEO_START) + " 2>/dev/null");
    constexpr std::string_view kRefused = "refused: ";
    SdlVideoStart start;
    if (asked.status == 0 && asked.output == "started\n") {
        start.kind = SdlVideoStart::Kind::started;
    } else if (asked.status == 2 && asked.output.starts_with(kRefused)) {
        start.kind = SdlVideoStart::Kind::refused;
        start.said = asked.output.substr(kRefused.size());
    } else if (asked.status != 124) {  // timeout's, where its bound ended the start
        start.kind = SdlVideoStart::Kind::endedTheProcess;
    }
    return start;
}

std::string Compositor::askCommand(Message type, const std::string& payload) const {
    // sway's IPC: "i3-ipc", the payload's length and the message's type
    // (32 bits each, in the machine's order), the payload; the answer alike.
    static const std::string kAsk =
        "import json, socket, struct, sys\n"
        "s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
        "s.connect(sys.argv[1])\n"
        "payload = sys.argv[3].encode()\n"
        "s.sendall(b\"i3-ipc\" + struct.pack(\"=II\", len(payload), int(sys.argv[2])) + payload)\n"
        "def take(n):\n"
        "    got = b\"\"\n"
        "    while len(got) < n:\n"
        "        part = s.recv(n - len(got))\n"
        "        if not part:\n"
        "            sys.exit(\"sway closed the connection before it answered\")\n"
        "        got += part\n"
        "    return got\n"
        "length, kind = struct.unpack(\"=II\", take(14)[6:])\n"
        "print(json.dumps(json.loads(take(length)), indent=2))\n";
    return shellTimeout() + "python3 -c " + shellQuoted(kAsk) + " " + shellQuoted(ipc) + " " +
           std::to_string(static_cast<int>(type)) + " " + shellQuoted(payload);
}

std::string Compositor::message(const std::string& command) const {
    return run(askCommand(kCommand, command) + " 2>&1");
}

}  // namespace zov::test
