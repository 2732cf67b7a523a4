// The application at rest after a play: stopped, nothing typed, its
// threads sleep until something happens. Its engine's callback thread used
// to look for finished sound every 2 ms for ever after the first play, and
// its main loop woke ten times a second.

#include "tests/app/application_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thread_rest.h"
#include "tests/support/wait_bounds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace session_at_rest {

using namespace std::chrono_literals;

// How long a look for a quiet moment lasts, and how long the threads are
// given to come to rest after the stop: a thread that wakes on a clock
// never has a quiet window, and a busy machine lets the last of the
// others go to sleep within seconds.
constexpr auto kQuietWindow = 200ms;
constexpr auto kRestBoundOnAQuietMachine = 10s;

// Headless, typed commands: a play of half a second and its stop. Without
// the effect no thread of the application wakes at all; with it, only the
// main thread, for the editor's refresh timer (25 ticks a second, which
// the editor keeps for as long as it lives).
TEST(SessionAtRest, NoThreadWakesOnceAPlayHasStoppedButTheEditorsTimer) {
    const zov::test::TempDir dir;
    for (const bool effect : {false, true}) {
        SCOPED_TRACE(effect ? "with the effect" : "without the effect");
        std::vector<std::string> arguments = {"--interactive", "--seed", "1", "--out", (dir / "session.wav").string()};
        if (!effect) {
            arguments.insert(arguments.end(), {"--components", (dir / "no effects").string()});
        }
        zov::test::RunningApplication app(arguments, true);
        ASSERT_TRUE(app.waitFor(effect ? "WARNING: Audio unit is nil (yet?)." : "ERROR: There were no audio units found."))
            << app.output();
        app.type("play; wait 0.5; stop\n");
        ASSERT_TRUE(app.waitFor("AUEnginePlayer: Audio engine stopping.")) << app.output();
        const std::set<pid_t> leftOut = effect ? std::set<pid_t>{app.pid()} : std::set<pid_t>{};
        const auto restBound = zov::test::scaledBound(kRestBoundOnAQuietMachine);
        const auto woke = zov::test::wakeupsUntilAtRest(app.pid(), leftOut, kQuietWindow, restBound);
        std::string which;
        for (const auto& [tid, count] : woke) {
            which += " thread " + std::to_string(tid) + (tid == app.pid() ? " (main)" : "") + ": " +
                     std::to_string(count) + ";";
        }
        EXPECT_TRUE(woke.empty()) << "threads that woke in every " << kQuietWindow.count() << " ms for "
                                  << zov::test::secondsText(restBound) << " s, the last time:" << which;
        app.endInput();
        app.wait();
    }
}

}  // namespace session_at_rest
