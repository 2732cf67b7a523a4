// What the container application's window costs at rest: the processor
// time the whole application takes, as a share of one core, and how often
// its threads wake, while its window shows the main screen, the effect's
// editor, or the editor minimised, after a play of a second and its stop,
// nothing touched. The release build's application on a virtual display
// (Xvfb) with a window manager (openbox); the time is the scheduler's own
// count of the process's threads (/proc/PID/task/*/schedstat), the
// wake-ups their context switches (/proc/PID/task/*/status), over a second
// of wall time an iteration.
//
// After a play the engine's callback thread used to look for finished
// pieces of sound 500 times a second for ever, stopped or not: 1.6 % of a
// core here, besides what the window took. It now sleeps until the render
// thread hands it something.
//
// The window used to draw its tree whole at least 4 times a second, seen
// or not, changed or not, and to wake the process 60 times a second to look
// at the window system: 13 % of a core on the main screen, 22 % with the
// editor, 31 % minimised with the editor. It now draws what changes, while
// it can be seen, and wakes when the window system sends something: what
// remains at rest is the editor's refresh tick, 25 times a second, which
// has nothing to draw.
#include "tests/support/virtual_display.h"
#include "tests/support/window_manager.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zov::test::Child;

enum class AtRest { mainScreen, editor, minimisedEditor };

std::string readAll(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What every thread of the process has taken so far: processor time in
// nanoseconds, and context switches (each a wake-up after a sleep, or a
// turn taken from it).
struct Taken {
    std::int64_t nanos = 0;
    std::int64_t switches = 0;
};

Taken taken(pid_t pid) {
    Taken total;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream stat(task.path() / "schedstat");
        std::int64_t onCpu = 0;
        if (stat >> onCpu) total.nanos += onCpu;
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:")) {
                total.switches += std::stoll(line.substr(line.find(':') + 1));
            }
        }
    }
    return total;
}

// A folder of its own under /tmp, removed with the object.
struct Folder {
    fs::path path;
    Folder() {
        char made[] = "/tmp/zov-bench-XXXXXX";
        if (::mkdtemp(made) != nullptr) path = made;
    }
    ~Folder() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

void BM_WindowAtRest(benchmark::State& state, AtRest rest) {
    if (!zov::test::onPath("Xvfb") || !zov::test::onPath("openbox") || !zov::test::onPath("xdotool")) {
        state.SkipWithError("Xvfb, openbox and xdotool are needed (scripts/install-deps installs them)");
        return;
    }
    const Folder folder;
    const fs::path& dir = folder.path;
    const zov::test::VirtualDisplay xvfb(dir, {"1600x1200x24"});
    if (xvfb.name.empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    std::optional<Child> manager;
    if (const std::string why = zov::test::startOpenbox(xvfb.name, dir, manager); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    Child app({ZOV_APPLICATION, "--interactive", "--seed", "1", "--out", (dir / "session.wav").string()},
              dir / "app.log",
              {"DISPLAY=" + xvfb.name, "WAYLAND_DISPLAY", "ZOV_CONTAINER_HOME=" + (dir / "container").string()}, true);
    const auto printed = [&](const std::string& line) {
        return zov::test::waitFor([&] { return readAll(dir / "app.log").find(line) != std::string::npos; }, 60s);
    };
    const std::string window = zov::test::run("DISPLAY=" + xvfb.name +
                                              " timeout 60 xdotool search --sync --onlyvisible --name 'Zov Chorus'");
    if (app.pid <= 0 || window.empty() || !printed("WARNING: Audio unit is nil (yet?).")) {
        state.SkipWithError("the application did not show its window");
        return;
    }
    // A play of a second into the session's file (there is no sound card),
    // then rest: what a play started must not go on after its stop.
    app.send("play");
    app.send("wait 1");
    app.send("stop");
    if (!printed("AUEnginePlayer: Audio engine stopping.")) {
        state.SkipWithError("the application did not play");
        return;
    }
    if (rest != AtRest::mainScreen) {
        app.send("unit");
    }
    app.send("screen " + (dir / "shown.png").string());
    if (!printed("Zov_Chorus: the screen is in " + (dir / "shown.png").string())) {
        state.SkipWithError("the application did not show the editor");
        return;
    }
    if (rest == AtRest::minimisedEditor) {
        zov::test::run("DISPLAY=" + xvfb.name + " timeout 60 xdotool windowminimize --sync " + window);
    }
    // What the start and the last change set going has ended.
    std::this_thread::sleep_for(2s);
    std::int64_t busy = 0;
    std::int64_t switches = 0;
    std::int64_t wall = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const Taken before = taken(app.pid);
        std::this_thread::sleep_for(1s);
        const Taken after = taken(app.pid);
        busy += after.nanos - before.nanos;
        switches += after.switches - before.switches;
        wall += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    }
    const double seconds = static_cast<double>(wall) / 1e9;
    state.counters["core_percent"] = wall > 0 ? 100.0 * static_cast<double>(busy) / static_cast<double>(wall) : 0.0;
    state.counters["wakeups_per_s"] = wall > 0 ? static_cast<double>(switches) / seconds : 0.0;
    app.send("quit");
    if (app.exitStatus(60s) != 0) {
        state.SkipWithError("the application did not end well");
    }
}

BENCHMARK_CAPTURE(BM_WindowAtRest, main_screen, AtRest::mainScreen)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WindowAtRest, editor, AtRest::editor)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WindowAtRest, minimised_editor, AtRest::minimisedEditor)
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
