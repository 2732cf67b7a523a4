// The built application where the system starts no thread for it (a user
// at their limit of processes and threads, a full pids cgroup), nor a
// process.

#include "tests/app/application_run.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thread_limit.h"
#include "tests/support/virtual_display.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

struct Ended {
    int status = -1;
    std::string output;
};

// The application as the user the sessions run as reaches it, with what
// it is started with: for a test run as the superuser that is nobody (see
// NoNewThreads), who may not reach the build where it lies.
struct Application {
    fs::path program = ZOV_APPLICATION;
    fs::path components = ZOV_COMPONENTS_DIR;
    std::vector<std::string> environment;
};

// Runs `application` with `arguments`, in a process held to no new
// threads (see NoNewThreads), with `home` as its home, container folder and
// runtime folder, and `variables` ("NAME=value": the display it is to
// reach, say). The person's own are not its: PulseAudio's plugin for ALSA,
// which PortAudio's start opens, keeps where its server would listen in the
// runtime folder, and without one makes a folder in the temporary folder
// and a link to it in the home, the person's where HOME is not set.
Ended runWithoutThreads(const Application& application, const std::vector<std::string>& arguments,
                        const fs::path& home, std::vector<std::string> variables) {
    int out[2];
    if (::pipe(out) != 0) {
        return {};
    }
    std::vector<std::string> words = {application.program.string(), "--components",
                                      application.components.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // The leak checker looks at the process from a thread of its own,
    // which it cannot have here.
    variables.insert(variables.end(),
                     {"HOME=" + home.string(), "ZOV_CONTAINER_HOME=" + home.string(),
                      "XDG_RUNTIME_DIR=" + home.string(), "ASAN_OPTIONS=detect_leaks=0", "PATH=/usr/bin:/bin"});
    variables.insert(variables.end(), application.environment.begin(), application.environment.end());
    std::vector<char*> environment;
    for (auto& variable : variables) {
        environment.push_back(variable.data());
    }
    environment.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int nothing = ::open("/dev/null", O_RDONLY);
        ::dup2(nothing, STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        const zov::test::NoNewThreads limit;
        if (!limit.active()) {
            std::fprintf(stderr, "no limit: %s\n", limit.why().c_str());
            ::_exit(100);
        }
        ::execve(argv[0], argv.data(), environment.data());
        ::_exit(101);
    }
    ::close(out[1]);
    Ended ended;
    // One held for ever (by a display, say) fails the case, not the run.
    const auto patience = zov::test::patience();
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd output{out[0], POLLIN, 0};
        const int ready = ::poll(&output, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            ::kill(pid, SIGKILL);
            ended.output += "\n(it had not ended within " + zov::test::secondsText(patience) + " s, and was killed)";
            break;
        }
        char buffer[4096];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        ended.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    ::waitpid(pid, &ended.status, 0);
    return ended;
}

// The search for the effect, the engine's callback thread, the loop's
// bookkeeping and the reader of typed commands each wanted a thread: the
// application used to end with an uncaught std::system_error (SIGABRT,
// exit 134) and leave its half-written sound beside --out. What wants a
// thread now fails with a line, and the session fails as one that cannot
// write its sound does. Text is laid out by a library that ends the
// process (GLib's fatal error, SIGTRAP) where it gets no thread for its
// fonts: a window that would draw it runs the session headless, and a
// screenshot fails, each with its line. No child process can ask a display
// either: it is asked in the application's own, within its bound.
TEST(SessionWithoutThreads, FailsWithALineExitOneAndLeavesNothingBesideTheOutput) {
    Application application;
    if (zov::test::canActAsOtherUsers()) {
        const auto& build = zov::test::applicationForOthers();
        if (!build.why().empty()) {
            GTEST_SKIP() << build.why();
        }
        application = {build(ZOV_APPLICATION), build(ZOV_COMPONENTS_DIR), build.environment()};
    }
    // The displays, which the user the application runs as may reach.
    zov::test::TempDir displayFolder;
    ASSERT_TRUE(zov::test::NoNewThreads::handOver(displayFolder.path()));
    // Xvfb as xvfb-run starts it, the session alone on it: it resets as its
    // last client leaves.
    std::optional<zov::test::VirtualDisplay> xvfb;
    if (zov::test::onPath("Xvfb")) {
        xvfb.emplace(displayFolder.path(), std::vector<std::string>{"1280x1024x24"},
                     zov::test::VirtualDisplay::Resets::whenTheLastClientLeaves);
        ASSERT_FALSE(xvfb->name.empty()) << zov::test::readFile(displayFolder / "xvfb.log");
    }
    const zov::test::SilentXServer silentServer;
    ASSERT_FALSE(silentServer.name.empty());
    const zov::test::SilentSocket silentCompositor(displayFolder / "wayland-silent");
    ASSERT_TRUE(silentCompositor.listening);
    zov::test::SilentSocket fullCompositor(displayFolder / "wayland-full");
    ASSERT_TRUE(fullCompositor.listening);
    ASSERT_TRUE(fullCompositor.fillQueue());
    const zov::test::SilentSocket soundServer(displayFolder / "sound-server");
    ASSERT_TRUE(soundServer.listening);
    for (const fs::path& socket :
         {silentServer.socket->path, silentCompositor.path, fullCompositor.path, soundServer.path}) {
        ASSERT_TRUE(zov::test::NoNewThreads::handOver(socket)) << socket;
    }
    struct Case {
        const char* name;
        std::vector<std::string> arguments;  // "SCREEN": a screenshot beside --out
        std::string refused;  // the line of one part that needed a thread
        std::vector<std::string> variables = {};  // the display to reach
        bool onXvfb = false;
    };
    // A display that never answers is given a short while, which one that
    // answers keeps on this machine.
    const auto silence = zov::test::scaledBound(std::chrono::seconds(1));
    const std::string silent = zov::test::displayAnswerBound(silence);
    const std::string late =
        " (it has not answered within " + zov::test::secondsText(silence) + " s); the session runs headless.";
    const Case cases[] = {
        {"offline",
         {"--offline", "--seed", "1", "--script", "unit; play; wait 1; stop"},
         "DispatchQueue 'global': a thread cannot be started: Resource temporarily unavailable."},
        // A headless session in real time plays into the file from threads
        // of its own: its engine cannot start.
        {"real time",
         {"--seconds", "1", "--seed", "1"},
         "AUEnginePlayer::ERROR: Could not start audio engine. error: The engine's callback thread cannot be started."},
        // In real time, commands are read on a thread of their own; without
        // it the input ends at once.
        {"typed", {"--interactive"}, "Zov_Chorus: a thread cannot be started: Resource temporarily unavailable."},
        // The display answers. The connection it answered on used to be
        // closed before SDL made its own, which then came in the server's
        // reset: the session said that no display answered.
        {"a window",
         {"--seed", "1", "--script", "unit; play; wait 1; quit"},
         "Zov_Chorus: the window cannot be drawn into: a thread cannot be started: Resource temporarily unavailable; "
         "the session runs headless.",
         {"DISPLAY=" + (xvfb ? xvfb->name : std::string())},
         true},
        // With a PulseAudio server to reach (where its plugin for ALSA is
        // installed), the sound card's start, which opens the plugin, waited
        // for ever: PulseAudio's library took the thread it was refused for
        // one running, and waited on it for the server's answer. Whether
        // the server answers matters not: nothing would hear it.
        {"a window, with a sound server",
         {"--seed", "1", "--script", "unit; play; wait 1; quit"},
         "Zov_Chorus: the window cannot be drawn into: a thread cannot be started: Resource temporarily unavailable; "
         "the session runs headless.",
         {"DISPLAY=" + (xvfb ? xvfb->name : std::string()), "PULSE_SERVER=unix:" + soundServer.path.string()},
         true},
        // Asked in the process, as in a child of it: the server answers.
        {"a screen the server does not have",
         {"--seconds", "1", "--seed", "1"},
         "Zov_Chorus: no window can be shown: DISPLAY=" + (xvfb ? xvfb->name : std::string()) +
             ".5 answers, but Xlib cannot open it, and SDL's video driver \"",
         {"DISPLAY=" + (xvfb ? xvfb->name : std::string()) + ".5"},
         true},
        {"a screenshot offline",
         {"--offline", "--seconds", "1", "--seed", "1", "--screen", "SCREEN"},
         "Zov_Chorus: the screen cannot be written: a thread cannot be started: Resource temporarily unavailable"},
        {"a screenshot in real time",
         {"--seconds", "1", "--seed", "1", "--screen", "SCREEN"},
         "Zov_Chorus: the screen cannot be written: a thread cannot be started: Resource temporarily unavailable"},
        // A display that takes the connection and never answers used to hold
        // the application for ever, before its first line.
        {"an X server that never answers",
         {"--seconds", "1", "--seed", "1"},
         "Zov_Chorus: no display answers at DISPLAY=" + silentServer.name + late,
         {"DISPLAY=" + silentServer.name, silent}},
        {"a compositor that never answers",
         {"--seconds", "1", "--seed", "1"},
         "Zov_Chorus: no display answers at WAYLAND_DISPLAY=" + silentCompositor.path.string() + late,
         {"WAYLAND_DISPLAY=" + silentCompositor.path.string(), silent}},
        // The connection itself waited for ever.
        {"a compositor whose queue of connections is full",
         {"--seconds", "1", "--seed", "1"},
         "Zov_Chorus: no display answers at WAYLAND_DISPLAY=" + fullCompositor.path.string() + late,
         {"WAYLAND_DISPLAY=" + fullCompositor.path.string(), silent}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.onXvfb && !xvfb) {
            std::printf("Case \"%s\" skipped: Xvfb is needed (scripts/install-deps installs it).\n", c.name);
            continue;
        }
        zov::test::TempDir dir;
        const fs::path home = dir / "home";
        const fs::path out = dir / "out";
        fs::create_directories(home);
        fs::create_directories(out);
        zov::test::writeFile(out / "session.wav", "the sound of an earlier session");
        for (const fs::path& path : {dir.path(), home, out, out / "session.wav"}) {
            ASSERT_TRUE(zov::test::NoNewThreads::handOver(path)) << path;
        }
        std::vector<std::string> arguments = {"--out", (out / "session.wav").string()};
        for (const auto& argument : c.arguments) {
            arguments.push_back(argument == "SCREEN" ? (out / "screen.png").string() : argument);
        }

        const auto ended = runWithoutThreads(application, arguments, home, c.variables);
        ASSERT_TRUE(WIFEXITED(ended.status)) << ended.status << "\n" << ended.output.substr(0, 4000);
        ASSERT_NE(WEXITSTATUS(ended.status), 100) << ended.output;
        EXPECT_EQ(WEXITSTATUS(ended.status), 1) << ended.output.substr(0, 4000);
        EXPECT_THAT(ended.output, HasSubstr(c.refused));
        EXPECT_THAT(ended.output, HasSubstr("Zov_Chorus: the session failed, so " + (out / "session.wav").string() +
                                            " is left as it was."));
        EXPECT_THAT(ended.output, testing::Not(HasSubstr("terminate called")));
        EXPECT_THAT(ended.output, testing::Not(HasSubstr("Fatal error")));
        EXPECT_THAT(ended.output, testing::Not(HasSubstr("GLib-ERROR")));
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(out)) {
            left.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(left, std::vector<std::string>{"session.wav"}) << "nothing beside --out";
        EXPECT_EQ(zov::test::readFile(out / "session.wav"), "the sound of an earlier session");
    }
}

}  // namespace
