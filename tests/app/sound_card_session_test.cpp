// The application in a window with a sound card: a virtual display, and a
// device made of ALSA's plugins for the application's process alone, whose
// sound goes into a pipe that the test reads at the pace of a device's clock,
// as a sound card plays. What the application sent the device is looked at
// sample for sample; the device stalls and goes away when the test says so.

#include "platform/audioengine/sound_card_output.h"
#include "platform/ui/image.h"
#include "tests/app/application_run.h"
#include "tests/app/screen_checks.h"
#include "tests/app/windowed_application.h"
#include "tests/support/audio_files.h"
#include "tests/support/virtual_display.h"
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasSubstr;
using zov::test::Child;
using zov::test::VirtualDisplay;

constexpr double kDeviceRate = 48000.0;
constexpr std::size_t kFrameBytes = 2 * sizeof(float);
constexpr std::int64_t kTickFrames = 512;  // what the device takes at a time

// ALSA's default device, for the process that gets the configuration: the
// plug plugin hands whatever it is given over as 32-bit float stereo at
// 48 kHz to the file plugin, which writes it into `pipe` (and passes it on
// to the null device, which takes anything at once).
std::string deviceConfiguration(const fs::path& pipe) {
    return "pcm.!default {\n"
           "    type plug\n"
           "    slave { pcm \"file\" rate 48000 format FLOAT_LE channels 2 }\n"
           "}\n"
           "pcm.file {\n"
           "    type file\n"
           "    slave.pcm \"null\"\n"
           "    file \"" + pipe.string() + "\"\n"
           "    format \"raw\"\n"
           "}\n"
           "pcm.null { type null }\n";
}

// The device: reads the pipe at the pace of its clock, 512 frames a tick,
// and keeps what it read. It never waits for the application: a tick that
// finds too little takes what is there (a late tick of a sound card), and
// the ticks it lost are not made up in a burst. It can stop taking sound
// (stall) and go away (close the pipe).
class PipeSoundDevice {
public:
    explicit PipeSoundDevice(const fs::path& folder)
        : pipe_(folder / "device.pipe"), configuration_(folder / "asound.conf") {
        configure(deviceConfiguration(pipe_));
        if (::mkfifo(pipe_.c_str(), 0600) != 0) {
            return;
        }
        // Opened before the application writes, so that its open does not wait.
        fd_ = ::open(pipe_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // A small pipe keeps the writer close to the device's clock.
        ::fcntl(fd_, F_SETPIPE_SZ, 16384);
        capacity_ = ::fcntl(fd_, F_GETPIPE_SZ);
        clock_ = std::thread([this] { tick(); });
    }
    ~PipeSoundDevice() {
        stopping_ = true;
        if (clock_.joinable()) {
            clock_.join();
        }
        goAway();
    }
    PipeSoundDevice(const PipeSoundDevice&) = delete;
    PipeSoundDevice& operator=(const PipeSoundDevice&) = delete;

    bool ready() const { return fd_ >= 0; }
    std::string environment() const { return "ALSA_CONFIG_PATH=" + configuration_.string(); }

    // Interleaved stereo, as the application sent it.
    std::vector<float> samples() {
        std::lock_guard lock(mutex_);
        std::vector<float> out(bytes_.size() / sizeof(float));
        if (!out.empty()) {
            std::memcpy(out.data(), bytes_.data(), out.size() * sizeof(float));
        }
        return out;
    }
    std::int64_t frames() {
        std::lock_guard lock(mutex_);
        return static_cast<std::int64_t>(bytes_.size() / kFrameBytes);
    }
    // Frames from the first that is not silent.
    std::int64_t framesHeard() {
        const auto all = samples();
        const auto first = std::find_if(all.begin(), all.end(), [](float s) { return s != 0.0f; });
        return static_cast<std::int64_t>((all.end() - first) / 2);
    }

    // Takes no more sound; what the application writes fills the pipe.
    void stall() { stalled_ = true; }
    // Takes sound again after a stall, from the next tick on.
    void resume() { stalled_ = false; }
    // Whether the pipe is full: the application's write waits.
    bool full() const { return queued() > capacity_ - PIPE_BUF; }
    // Whether the device has read all that was written into the pipe.
    bool drained() const { return queued() == 0; }
    // The device refuses to open from now on, as a sound server does that
    // has gone: ALSA reads its configuration again when it changes.
    void refuse() { configure("pcm.!default { type empty slave.pcm \"gone\" }\n"); }
    // The device does not start from now on, as a sound server that is stuck:
    // its next open waits for the reader of a pipe that has none. A stream
    // stopped before plays out into the pipe read as before.
    void stick() {
        const auto stuck = configuration_.parent_path() / "stuck.pipe";
        ::mkfifo(stuck.c_str(), 0600);
        configure(deviceConfiguration(stuck));
    }
    // The device goes, as an unplugged card does: the application's writes fail.
    void goAway() {
        std::lock_guard lock(mutex_);
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    // ALSA's configuration becomes `text`, as a new file: ALSA tells a
    // changed one by its file and the second it was last written, so one
    // written over in the second it was read would be taken as unchanged.
    void configure(const std::string& text) {
        const auto next = configuration_.parent_path() / "asound.conf.next";
        std::ofstream(next) << text;
        fs::rename(next, configuration_);
    }

    // Bytes in the pipe that the device has not read; -1 where that is not known.
    int queued() const {
        int bytes = 0;
        return ::ioctl(fd_, FIONREAD, &bytes) == 0 ? bytes : -1;
    }

    void tick() {
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(kTickFrames / kDeviceRate));
        auto due = std::chrono::steady_clock::now();
        std::vector<char> buffer(kTickFrames * kFrameBytes * 4);
        std::size_t owed = 0;  // bytes the clock asked for and the pipe did not yet give
        while (!stopping_) {
            std::this_thread::sleep_until(due += period);
            if (const auto now = std::chrono::steady_clock::now(); now > due + 4 * period) {
                due = now;  // the test's own thread was held up; a device lets the time go
            }
            if (stalled_) {
                continue;
            }
            owed = std::min<std::size_t>(owed + kTickFrames * kFrameBytes, buffer.size());
            std::lock_guard lock(mutex_);
            if (fd_ < 0) {
                continue;
            }
            const ssize_t got = ::read(fd_, buffer.data(), owed);
            if (got > 0) {
                bytes_.insert(bytes_.end(), buffer.data(), buffer.data() + got);
                owed -= static_cast<std::size_t>(got);
            }
        }
    }

    fs::path pipe_;
    fs::path configuration_;
    int fd_ = -1;
    int capacity_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> stalled_{false};
    std::mutex mutex_;
    std::vector<char> bytes_;
    std::thread clock_;
};

// The longest run of frames in which both channels are exactly 0, between
// the first frame heard and the last.
std::int64_t longestSilence(const std::vector<float>& interleaved) {
    const auto frames = static_cast<std::int64_t>(interleaved.size() / 2);
    const auto silent = [&](std::int64_t n) { return interleaved[2 * n] == 0.0f && interleaved[2 * n + 1] == 0.0f; };
    std::int64_t first = 0;
    while (first < frames && silent(first)) ++first;
    std::int64_t last = frames;
    while (last > first && silent(last - 1)) --last;
    std::int64_t longest = 0;
    std::int64_t run = 0;
    for (std::int64_t n = first; n < last; ++n) {
        run = silent(n) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// The application in a window on a display of its own, playing on the
// test's device; commands go to its standard input.
class SoundCardSession : public testing::Test {
protected:
    void SetUp() override {
        if (!zov::test::onPath("Xvfb")) {
            GTEST_SKIP() << "Xvfb is needed (scripts/install-deps installs it)";
        }
        ASSERT_FALSE(xvfb.name.empty()) << zov::test::readFile(dir / "xvfb.log");
        ASSERT_TRUE(device->ready());
    }

    // Starts the application, with the effect or, playing the loop itself,
    // without, and waits for the search for the effect to end. `more` are
    // further options, `environment` what it is run with besides the
    // display and the device (short bounds for the device, say). A bound
    // on the device's start or silence that the test does not set is as long
    // as the tests wait for what comes: a busy machine may hold the test's
    // device, or the application, for seconds, which only a test of a device
    // that stalls or does not start is about. (The bound on a stop is what a
    // session that ends waits for a device gone: it stays.)
    void start(bool effect, const std::vector<std::string>& more = {}, std::vector<std::string> environment = {}) {
        for (const std::string bound : {"ZOV_SOUND_CARD_START_SECONDS", "ZOV_SOUND_CARD_SILENT_SECONDS"}) {
            if (std::none_of(environment.begin(), environment.end(),
                             [&](const std::string& variable) { return variable.starts_with(bound + "="); })) {
                environment.push_back(zov::test::boundSetting(bound, zov::test::patience()));
            }
        }
        std::vector<std::string> arguments = {ZOV_APPLICATION, "--interactive", "--seed", "1", "--out",
                                              (dir / "session.wav").string()};
        if (!effect) {
            fs::create_directories(dir / "no effects");
            arguments.insert(arguments.end(), {"--components", (dir / "no effects").string()});
        }
        arguments.insert(arguments.end(), more.begin(), more.end());
        environment.insert(environment.end(), {"DISPLAY=" + xvfb.name, device->environment()});
        app.emplace(arguments, dir / "app.log", environment, true);
        ASSERT_GT(app->pid, 0);
        ASSERT_TRUE(printed(effect ? "WARNING: Audio unit is nil (yet?)." : "ERROR: There were no audio units found."))
            << log();
        ASSERT_THAT(log(), testing::Not(HasSubstr("the session runs headless"))) << "the window shows";
    }
    // A loop of 1 s at the demo loops' rate, so that its seams come soon.
    std::vector<std::string> shortLoop() {
        zov::test::writeAudioFile(dir / "loop.wav", zov::test::sineSamples(44100.0, 2, 44100, 220.0, 0.4f));
        return {"--resources", zov::test::demoLoopsOf(dir / "loop.wav").string()};
    }

    // For the next case of a table: the application ended, a device of its own.
    void restart() {
        app.reset();
        const auto folder = dir / ("device" + std::to_string(++restarts_));
        fs::create_directory(folder);
        device = std::make_unique<PipeSoundDevice>(folder);
        ASSERT_TRUE(device->ready());
    }

    std::string log() const { return zov::test::readFile(dir / "app.log"); }
    bool printed(const std::string& line, std::chrono::milliseconds timeout = zov::test::patience()) const {
        return zov::test::waitFor([&] { return log().find(line) != std::string::npos; }, timeout);
    }
    // Plays until the device has heard `seconds` of sound.
    void playFor(double seconds) {
        app->send("play");
        ASSERT_TRUE(printed("AUEnginePlayer: Audio engine starting.")) << log();
        ASSERT_TRUE(zov::test::waitFor([&] {
            return device->framesHeard() >= static_cast<std::int64_t>(seconds * kDeviceRate);
        })) << device->frames()
            << " frames\n"
            << log();
    }

    zov::test::TempDir dir;
    VirtualDisplay xvfb{dir.path()};
    std::unique_ptr<PipeSoundDevice> device = std::make_unique<PipeSoundDevice>(dir.path());
    int restarts_ = 0;
    std::optional<Child> app;
};

// Played on a sound card, a demo loop starts over with no silence of the
// application's own at the seams: the next pass is in place before the card
// asks for it. Without the effect, whose voices would fill a gap with what
// they delayed, the device hears the loop itself (and the session, which
// played without the effect, fails). The session's lines are the
// application's only: neither ALSA's nor JACK's probing lines show.
TEST_F(SoundCardSession, TheLoopStartsOverOnTheCardWithoutAGap) {
    start(false, shortLoop());
    playFor(2.5);  // two seams
    app->send("quit");
    EXPECT_EQ(app->exitStatus(), 1) << log();
    const auto heard = device->samples();
    const std::int64_t longest = longestSilence(heard);
    std::printf("The device heard %.2f s; the longest silence between sounds: %lld frames.\n",
                static_cast<double>(heard.size() / 2) / kDeviceRate, static_cast<long long>(longest));
    EXPECT_LE(longest, 512) << "no silence longer than an output cycle";
    const std::string said = log();
    EXPECT_THAT(said, testing::Not(HasSubstr("jack")));
    EXPECT_THAT(said, testing::Not(HasSubstr("Cannot connect to server")));
    EXPECT_THAT(said, testing::Not(HasSubstr("ALSA lib")));
    EXPECT_THAT(said, HasSubstr(zov::test::kPlayedWithoutTheEffect));
    EXPECT_THAT(said, testing::Not(HasSubstr("the session's sound is in"))) << "the card plays it; no file is written";
}

// A device that stops taking sound holds the application's writes; stopped
// then, the stream is left to end on a thread of its own (given 1 s here on
// a quiet machine, scaledBound()): the window goes
// on answering (here a screenshot asked for on standard input), a line says
// the device stalled, and the application quits as asked while the device
// still holds its stream.
TEST_F(SoundCardSession, AStalledDeviceNeitherFreezesTheWindowNorHoldsTheQuit) {
    const auto stop = zov::test::scaledBound(1s);
    start(true, {}, {zov::test::boundSetting("ZOV_SOUND_CARD_STOP_SECONDS", stop)});
    playFor(1.0);
    device->stall();
    ASSERT_TRUE(zov::test::waitFor([&] { return device->full(); })) << "the application's writes wait";
    app->send("stop");
    app->send("screen " + (dir / "while stalled.png").string());
    EXPECT_TRUE(printed("Zov_Chorus: the screen is in " + (dir / "while stalled.png").string())) << log();
    EXPECT_TRUE(printed("AVAudioEngine: ERROR: The sound device 'default' stalled: it took no sound for " +
                        zov::test::secondsText(stop) + " s after playback stopped, so its stream was aborted."))
        << log();
    app->send("quit");
    EXPECT_EQ(app->exitStatus(), 0) << log();
}

// A device that goes away while it plays, as an unplugged card does, or
// stops taking sound, as one whose sound server was killed or is stuck: a
// line says so (the second once the device has taken none for its bound,
// 1.5 s here on a quiet machine), and the session ends as a window that goes away ends it,
// failing.
TEST_F(SoundCardSession, ADeviceThatGoesAwayOrTakesNoMoreSoundIsSaidAndEndsTheSession) {
    struct Case {
        const char* name;
        void (PipeSoundDevice::*happen)();
        std::string why;
    };
    const auto silence = zov::test::scaledBound(1500ms);
    const Case cases[] = {
        {"goes away", &PipeSoundDevice::goAway,
         "The sound device 'default' stopped taking sound: it failed or went away"},
        {"takes no more sound", &PipeSoundDevice::stall,
         "The sound device 'default' stopped taking sound: it took none for " + zov::test::secondsText(silence) + " s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != &cases[0]) {
            restart();
        }
        start(true, {}, {zov::test::boundSetting("ZOV_SOUND_CARD_SILENT_SECONDS", silence)});
        playFor(1.0);
        ((*device).*c.happen)();
        EXPECT_EQ(app->exitStatus(), 1) << log();
        EXPECT_THAT(log(), HasSubstr("AVAudioEngine: ERROR: " + c.why + ".\n"));
        EXPECT_THAT(log(), HasSubstr("Zov_Chorus: the sound device was lost (" + c.why +
                                     "); the session ends as if the window were closed.\n"));
    }
}

// An engine that cannot start, its device refusing to open (its sound server
// gone between two plays) or not starting in time (stuck; 5 s here on a
// quiet machine, which the first play's start must keep), ends the session
// as a lost sound card does: a line says why, the window closes, the exit
// status is 1 and no signal ends the process. A quit that comes with the
// play ends the session before it hears why, failing all the same.
TEST_F(SoundCardSession, AnEngineThatCannotStartEndsTheSessionAsALostDeviceDoes) {
    struct Case {
        const char* name;
        void (PipeSoundDevice::*happen)();
        std::string why;  // PortAudio's own words where empty
        bool quitAtOnce = false;
        std::vector<std::string> environment = {};
    };
    const auto startBound = zov::test::scaledBound(5s);
    const Case cases[] = {
        {"refuses to open", &PipeSoundDevice::refuse, ""},
        {"does not start in time",
         &PipeSoundDevice::stick,
         "The sound device 'default' did not start within " + zov::test::secondsText(startBound) + " s: it stalled",
         false,
         {zov::test::boundSetting("ZOV_SOUND_CARD_START_SECONDS", startBound)}},
        {"refuses to open, and the session is quit with the play", &PipeSoundDevice::refuse, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != &cases[0]) {
            restart();
        }
        start(false, {}, c.environment);
        playFor(0.5);
        app->send("stop");
        ASSERT_TRUE(printed("AUEnginePlayer: Audio engine stopping.")) << log();
        ((*device).*c.happen)();
        app->send(c.quitAtOnce ? "play; quit" : "play");
        EXPECT_EQ(app->exitStatus(), 1) << log();
        const std::string said = log();
        EXPECT_THAT(said, HasSubstr("AUEnginePlayer::ERROR: Could not start audio engine. error: " + c.why));
        if (!c.quitAtOnce) {
            EXPECT_THAT(said, HasSubstr("Zov_Chorus: the audio engine cannot start (" + c.why));
            EXPECT_THAT(said, HasSubstr("); the session ends as if the window were closed.\n"));
        }
        EXPECT_THAT(said, testing::Not(HasSubstr("Fatal error")));
        EXPECT_EQ(said.find("AUEnginePlayer: Audio engine starting."), said.rfind("AUEnginePlayer: Audio engine starting."))
            << "the second play did not start";
    }
}

// A window session held up (SIGSTOP, as Ctrl-Z or a debugger does) for longer
// than a device may take no sound in the middle of a wait: the wait counts
// the sound the card played, so the card gets the whole wait's sound after
// the hold, and the hold is taken neither for a device that took no sound
// nor for the end of the wait. The session plays the loop without the
// effect, which fails it all the same. The device takes none from a little
// before the hold (two of the session's looks at it) to its end: the
// session's first look after the hold finds that it took none since the
// look before, as when a device stops as the session is held up. (Had it
// taken sound between that look and the hold, that look would find it had,
// and a hold counted as a device that took none went unseen.) The bound,
// 5 s here on a quiet machine, is a second shorter than the hold and longer
// than the silence before it and than a busy two-core machine was seen to
// keep the sound from flowing again after it (more than 1.5 s).
TEST_F(SoundCardSession, AWindowSessionHeldUpPlaysItsWaitsWhole) {
    constexpr double kWait = 3.0;
    const auto silence = zov::test::scaledBound(5s);
    const auto hold = silence + 1s;
    start(false, {}, {zov::test::boundSetting("ZOV_SOUND_CARD_SILENT_SECONDS", silence)});
    app->send("play; wait 3; quit");
    ASSERT_TRUE(printed("AUEnginePlayer: Audio engine starting.")) << log();
    ASSERT_TRUE(zov::test::waitFor([&] { return device->framesHeard() >= static_cast<std::int64_t>(kDeviceRate / 2); }))
        << log();
    device->stall();
    ASSERT_TRUE(zov::test::waitFor([&] { return device->full(); })) << "the application's writes wait";
    std::this_thread::sleep_for(std::chrono::duration<double>(2 * platform::audioengine::kSoundCardLookSeconds));
    ASSERT_EQ(::kill(app->pid, SIGSTOP), 0);
    std::this_thread::sleep_for(hold);
    ASSERT_EQ(::kill(app->pid, SIGCONT), 0);
    device->resume();
    EXPECT_EQ(app->exitStatus(), 1) << log();
    EXPECT_THAT(log(), HasSubstr(zov::test::kPlayedWithoutTheEffect));
    EXPECT_THAT(log(), testing::Not(HasSubstr("stopped taking sound")));
    // What is left in the pipe reaches the device.
    ASSERT_TRUE(zov::test::waitFor([&] { return device->drained(); }));
    const auto heard = device->samples();
    const double seconds = static_cast<double>(device->framesHeard()) / kDeviceRate;
    std::printf(
        "Held up for %s s inside a wait of %.0f s, the device heard %.2f s; the longest silence between "
        "sounds: %lld frames.\n",
        zov::test::secondsText(hold).c_str(), kWait, seconds, static_cast<long long>(longestSilence(heard)));
    // All the wait's sound but what the device and its pipe hold at a time.
    EXPECT_GE(seconds, kWait - 0.5);
}

// With a display and no sound card (a virtual machine, a container with X,
// remote X; see noSoundCard()), a session that plays for --seconds, as
// `make run` starts it, runs headless for them, says so and leaves its
// sound and screen, to the frame; one that takes commands keeps its window,
// and says that its sound goes into the --out file, where a wait of it
// plays to the frame as well.
TEST_F(SoundCardSession, WithADisplayAndNoSoundCardTheSoundGoesIntoTheFile) {
    const std::string noCard = zov::test::noSoundCard(dir.path());
    const auto out = dir / "session.wav";
    const auto screen = dir / "screen.png";
    {
        Child headless({ZOV_APPLICATION, "--seconds", "0.5", "--out", out.string(), "--screen", screen.string()},
                       dir / "headless.log", {"DISPLAY=" + xvfb.name, noCard}, false);
        EXPECT_EQ(headless.exitStatus(), 0) << zov::test::readFile(dir / "headless.log");
        const std::string said = zov::test::readFile(dir / "headless.log");
        EXPECT_THAT(said, HasSubstr("Zov_Chorus: there is a display but no sound card to play on, so the session runs "
                                    "headless for 0.5 s, its sound into " + out.string() + ".\n"));
        EXPECT_THAT(said, HasSubstr("Zov_Chorus: the screen is in " + screen.string()));
        EXPECT_THAT(said, HasSubstr("Zov_Chorus: the session's sound is in " + out.string()));
        EXPECT_EQ(zov::test::readAudioFile(out).frames, 24000);
        const auto shown = platform::ui::UIImage::fromFile(screen.string());
        ASSERT_TRUE(shown);
        EXPECT_GT(zov::test::pluginAreaDrawn(*shown), 0.5) << "the editor is shown";
    }
    fs::remove(out);
    Child windowed({ZOV_APPLICATION, "--interactive", "--out", out.string()}, dir / "window.log",
                   {"DISPLAY=" + xvfb.name, noCard}, true);
    ASSERT_TRUE(zov::test::waitFor([&] {
        return zov::test::readFile(dir / "window.log").find("WARNING: Audio unit is nil (yet?).") != std::string::npos;
    }));
    windowed.send("unit; play; wait 0.5; quit");
    EXPECT_EQ(windowed.exitStatus(), 0) << zov::test::readFile(dir / "window.log");
    const std::string said = zov::test::readFile(dir / "window.log");
    EXPECT_THAT(said, HasSubstr("Zov_Chorus: there is no sound card to play on, so the window's sound goes into " +
                                out.string() + ".\n"));
    EXPECT_THAT(said, testing::Not(HasSubstr("runs headless")));
    EXPECT_EQ(zov::test::readAudioFile(out).frames, 24000);
}

// Where the window shows with a sound card, --seconds (which `make run`
// passes) has no use: the session lasts until the window is closed, and a
// line says so instead of leaving it unsaid.
TEST_F(SoundCardSession, SecondsInAWindowWithASoundCardAreSaidToHaveNoUse) {
    Child windowed({ZOV_APPLICATION, "--seconds", "3", "--out", (dir / "session.wav").string()}, dir / "app.log",
                   {"DISPLAY=" + xvfb.name, device->environment()}, false);
    EXPECT_TRUE(printed("Zov_Chorus: --seconds 3 is for a session without a window: this one lasts until the window "
                        "is closed or `quit`."))
        << log();
    EXPECT_TRUE(printed("WARNING: Audio unit is nil (yet?).")) << log();
    EXPECT_FALSE(windowed.exitStatus(0s)) << "the window stays";
}

}  // namespace
