// The engine at rest after a play: each of its threads sleeps until it is
// given work, so once the play has stopped none of them wakes.

#include "platform/audioengine/audio_output.h"
#include "platform/audioengine/av_audio_engine.h"
#include "platform/audioengine/av_audio_file.h"
#include "platform/audioengine/av_audio_mixer_node.h"
#include "platform/audioengine/av_audio_player_node.h"
#include "tests/support/audio_files.h"
#include "tests/support/event.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thread_rest.h"
#include "tests/support/wait_bounds.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>

namespace engine_at_rest {

namespace ae = platform::audioengine;
using platform::audiounit::AVAudioFormat;
using platform::foundation::URL;
using namespace std::chrono_literals;

// How long a look for a quiet moment lasts, and how long the threads are
// given to come to rest: long enough for a busy machine to let the last of
// them go to sleep, where a thread that looks on a clock (every few
// milliseconds) never has a quiet window.
constexpr auto kQuietWindow = 200ms;
constexpr auto kRestBoundOnAQuietMachine = 10s;

// In real time, into a file: a loop of 10 ms at the engine's rate and one at
// another (which a thread of the player's converts), played until a few
// passes have been reported, then stopped as the application stops it, the
// player first. The threads the engine and the player started stay, and
// sleep: a window comes in which not one of them runs.
TEST(EngineAtRest, NoThreadOfTheEngineWakesOnceAPlayHasStopped) {
    const zov::test::TempDir dir;
    // The threads that were there before; the test's own looks on a clock.
    std::set<pid_t> before;
    for (const auto& [tid, count] : zov::test::contextSwitches(::getpid())) {
        before.insert(tid);
    }
    ae::AudioOutputSettings::setCurrent({ae::AudioOutputDestination::file, (dir / "played.wav").string()});
    {
        ae::AVAudioEngine engine;
        const auto player = std::make_shared<ae::AVAudioPlayerNode>();
        engine.attach(player);
        engine.connect(player, engine.mainMixerNode(), *AVAudioFormat::standardFormat(48000.0, 2));
        for (const double rate : {48000.0, 44100.0}) {
            SCOPED_TRACE(rate);
            const auto path = dir / ("loop" + std::to_string(static_cast<int>(rate)) + ".wav");
            zov::test::writeAudioFile(path, zov::test::sineSamples(rate, 2, static_cast<std::int64_t>(rate / 100), 300.0, 0.5f));
            const auto loop = ae::AVAudioFile::forReading(URL::fileURL(path.string()));
            ASSERT_TRUE(loop);
            zov::test::Event played;
            std::atomic<int> passes{0};
            player->scheduleFile(loop, std::nullopt, ae::AVAudioPlayerNodeSchedulingOptions::loops, [&] {
                if (++passes == 5) {
                    played.set();
                }
            });
            ASSERT_TRUE(engine.startAndReturnError());
            player->play();
            ASSERT_TRUE(played.wait());
            player->stop();
            engine.stop();
            engine.waitForCompletionHandlers();

            std::set<pid_t> leftOut = before;
            leftOut.insert(static_cast<pid_t>(::syscall(SYS_gettid)));
            const auto restBound = zov::test::scaledBound(kRestBoundOnAQuietMachine);
            const auto woke = zov::test::wakeupsUntilAtRest(::getpid(), leftOut, kQuietWindow, restBound);
            std::string which;
            for (const auto& [tid, count] : woke) {
                which += " thread " + std::to_string(tid) + ": " + std::to_string(count) + ";";
            }
            EXPECT_TRUE(woke.empty()) << "threads of the engine that woke in every "
                                      << std::chrono::milliseconds(kQuietWindow).count()
                                      << " ms for " << zov::test::secondsText(restBound) << " s, the last time:" << which;
        }
    }
    ae::AudioOutputSettings::setCurrent({});
    ae::finishOutputFile();
}

}  // namespace engine_at_rest
