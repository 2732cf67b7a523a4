// The sound card output against a stand-in of a device's stream, which
// takes buffers at the pace of a device's clock and stalls, fails or runs
// out of sound when the test says so; and PortAudio itself, in a process of
// its own, on a device made of ALSA's plugins.

#include "platform/audioengine/sound_card_output.h"
#include "platform/line_sink.h"
#include "tests/platform/audioengine/held_output.h"
#include "tests/support/child_process.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace ae = platform::audioengine;
using namespace std::chrono_literals;
using platform::audiounit::AUAudioFrameCount;
using platform::audiounit::AudioBufferList;

// A generous bound for what happens at once: only a machine that hangs
// takes so long.
constexpr auto kLongAgo = 60s;

// The device behind the stand-in stream, as the test drives it. Its thread
// takes a buffer every cycle of 512 frames at 48 kHz. A stalled device holds
// its thread after the buffer it took, as a write into a device that takes
// no more does; aborting its stream waits for that thread, as PortAudio's
// abort does.
struct Device {
    std::mutex mutex;
    std::condition_variable changed;
    bool holdStart = false;  // start() does not return until this is false
    bool stalled = false;
    bool inStall = false;
    bool fail = false;
    int underflows = 0;  // how many of the next buffers come late
    std::uint64_t buffers = 0;
    bool ended = false;
    bool closed = false;
    // A device that takes one stream at a time refuses another while one is
    // open, as a sound card without mixing does ("device busy"). Its last
    // buffers play out over `drainBuffers` more cycles once a stream's last
    // fill has said so, before the stream ends.
    bool exclusive = false;
    int drainBuffers = 0;
    int open = 0;
    int mostOpen = 0;

    // Waits until `done` holds, at most kLongAgo.
    bool waitUntil(const std::function<bool()>& done) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kLongAgo, done);
    }
    void set(const std::function<void()>& change) {
        {
            std::lock_guard lock(mutex);
            change();
        }
        changed.notify_all();
    }
};

class StandInStream final : public ae::SoundCardStream {
public:
    explicit StandInStream(std::shared_ptr<Device> device) : device_(std::move(device)) {}
    ~StandInStream() override {
        abort();
        device_->set([this] {
            device_->closed = true;
            device_->open -= opened_ ? 1 : 0;
        });
    }

    bool start(const platform::audiounit::AVAudioFormat& format, Fill fill, Ended ended, void* user,
               platform::Error& error) override {
        device_->waitUntil([this] { return !device_->holdStart; });
        {
            std::lock_guard lock(device_->mutex);
            if (device_->exclusive && device_->open > 0) {
                error = {"stand-in", -1, "Device or resource busy"};
                return false;
            }
            opened_ = true;
            device_->mostOpen = std::max(device_->mostOpen, ++device_->open);
        }
        thread_ = std::thread([this, fill, ended, user, channels = format.channelCount()] {
            std::vector<float> left(512), right(512);
            float* buffers[] = {left.data(), right.data()};
            auto due = std::chrono::steady_clock::now();
            for (;;) {
                bool underflow = false;
                {
                    std::lock_guard lock(device_->mutex);
                    if (aborted_ || device_->fail) {
                        break;
                    }
                    underflow = device_->underflows > 0;
                    device_->underflows -= underflow ? 1 : 0;
                }
                const bool more = fill(user, buffers, channels, 512, underflow);
                {
                    std::unique_lock lock(device_->mutex);
                    ++device_->buffers;
                    device_->changed.notify_all();
                    device_->inStall = device_->stalled;
                    device_->changed.notify_all();
                    device_->changed.wait(lock, [this] { return !device_->stalled; });
                    device_->inStall = false;
                }
                // Held up past its next cycle (on a busy machine), it lets
                // the while go by, as a card whose buffer holds a cycle does:
                // a burst of buffers to make up for it would take the
                // output's sound ahead of the device's clock.
                due = std::max(due, std::chrono::steady_clock::now()) + std::chrono::microseconds(10'667);
                if (!more) {
                    for (int n = 0; n < device_->drainBuffers; ++n) {
                        std::this_thread::sleep_until(due);
                        due += std::chrono::microseconds(10'667);
                    }
                    break;
                }
                std::this_thread::sleep_until(due);
            }
            device_->set([this] { device_->ended = true; });
            ended(user);
        });
        return true;
    }

    void abort() override {
        device_->set([this] { aborted_ = true; });
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    std::shared_ptr<Device> device_;
    bool aborted_ = false;  // under the device's mutex
    bool opened_ = false;
    std::thread thread_;
};

// Counts the cycles the output renders, and whether one came after the
// output was stopped.
struct Renderer {
    std::atomic<std::uint64_t> cycles{0};

    static platform::audiounit::AUAudioUnitStatus render(void* self, AUAudioFrameCount frames,
                                                         AudioBufferList* list) noexcept {
        static_cast<Renderer*>(self)->cycles.fetch_add(1);
        for (std::uint32_t c = 0; c < list->mNumberBuffers; ++c) {
            std::fill_n(static_cast<float*>(list->mBuffers[c].mData), frames, 0.25f);
        }
        return 0;
    }
};

const ae::SoundDevice kCard{"stand-in", 2, 48000.0};

// Bounds that the tests of devices that stall set: short, so as not to wait
// as long as a person's device may take, and long enough that a stand-in
// device that plays is never taken for a stalled one on a busy machine.
const ae::SoundCardBounds kShortBounds{.startSeconds = 1.5, .stopSeconds = 0.75, .silentSeconds = 1.0};

std::unique_ptr<ae::AudioOutput> outputWithShortBounds(const std::shared_ptr<Device>& device) {
    return ae::makeSoundCardOutput(kCard, std::make_unique<StandInStream>(device), kShortBounds);
}

// The lines printed so far that hold `part`.
std::vector<std::string> linesWith(const platform::LineCapture& lines, const std::string& part) {
    std::vector<std::string> found;
    for (const auto& line : lines.lines()) {
        if (line.find(part) != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

// Waits until a line holding `part` has been printed.
bool waitForLine(const platform::LineCapture& lines, const std::string& part) {
    const auto until = std::chrono::steady_clock::now() + kLongAgo;
    while (linesWith(lines, part).empty()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Whether `call` returns within kLongAgo (it is left running when not).
bool returns(std::function<void()> call) {
    auto done = std::async(std::launch::async, std::move(call));
    return done.wait_for(kLongAgo) == std::future_status::ready;
}

// Stopped, a device that takes sound ends its stream on its own thread
// without a word; one that has stalled is not waited for: the stop returns
// all the same, nothing renders through the output afterwards, and once
// the device has had its stop bound to end, a line says it stalled
// and its stream is aborted, which ends when the device lets go.
TEST(SoundCardOutput, AStopNeverWaitsForTheDeviceAndAStalledOneIsSaid) {
    for (const bool stall : {false, true}) {
        SCOPED_TRACE(stall ? "stalled" : "taking sound");
        platform::LineCapture lines;
        const auto device = std::make_shared<Device>();
        auto output = outputWithShortBounds(device);
        Renderer renderer;
        platform::Error error;
        ASSERT_TRUE(output->start(&Renderer::render, &renderer, error)) << error.localizedDescription;
        ASSERT_TRUE(device->waitUntil([&] { return device->buffers >= 4; }));
        if (stall) {
            device->set([&] { device->stalled = true; });
            ASSERT_TRUE(device->waitUntil([&] { return device->inStall; }));
        }
        ASSERT_TRUE(returns([&] { output->stop(); })) << "the stop waited for the device";
        const std::uint64_t rendered = renderer.cycles.load();
        if (stall) {
            EXPECT_TRUE(waitForLine(lines, "stalled"));
            EXPECT_EQ(linesWith(lines, "stalled"),
                      std::vector<std::string>{"AVAudioEngine: ERROR: The sound device 'stand-in' stalled: it took no "
                                               "sound for 0.75 s after playback stopped, so its stream was aborted."});
            EXPECT_FALSE(device->closed) << "the device holds its stream";
            device->set([&] { device->stalled = false; });
        }
        EXPECT_TRUE(device->waitUntil([&] { return device->closed; })) << "the stream ends and is closed";
        EXPECT_EQ(renderer.cycles.load(), rendered) << "nothing renders once the output has stopped";
        EXPECT_TRUE(device->ended);
        if (!stall) {
            EXPECT_TRUE(lines.lines().empty());
        }
        output.reset();
    }
}

// A stopped stream ends on a thread of its own while the device plays out
// what it holds; the next output's stream opens the device only once that
// has ended, so a device that takes one stream at a time is free again by
// then, and the two are never open at once.
TEST(SoundCardOutput, TheNextStreamStartsOnceTheStoppedOneHasEnded) {
    const auto device = std::make_shared<Device>();
    device->exclusive = true;
    device->drainBuffers = 20;  // about 0.2 s
    Renderer renderer;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto output = ae::makeSoundCardOutput(kCard, std::make_unique<StandInStream>(device));
        platform::Error error;
        ASSERT_TRUE(output->start(&Renderer::render, &renderer, error)) << error.localizedDescription;
        const std::uint64_t taken = [&] {
            std::lock_guard lock(device->mutex);
            return device->buffers;
        }();
        ASSERT_TRUE(device->waitUntil([&] { return device->buffers >= taken + 2; }));
        output->stop();
    }
    EXPECT_TRUE(device->waitUntil([&] { return device->open == 0; }));
    EXPECT_EQ(device->mostOpen, 1);
}

// A stream stopped on a device that has stalled holds the next start only
// until it is given up as stalled: the start then goes on, within its own
// bound.
TEST(SoundCardOutput, AStalledStreamHoldsTheNextStartUntilItIsGivenUp) {
    platform::LineCapture lines;
    const auto device = std::make_shared<Device>();
    Renderer renderer;
    platform::Error error;
    auto first = outputWithShortBounds(device);
    ASSERT_TRUE(first->start(&Renderer::render, &renderer, error)) << error.localizedDescription;
    ASSERT_TRUE(device->waitUntil([&] { return device->buffers >= 4; }));
    device->set([&] { device->stalled = true; });
    ASSERT_TRUE(device->waitUntil([&] { return device->inStall; }));
    first->stop();
    auto second = outputWithShortBounds(device);
    bool started = false;
    ASSERT_TRUE(returns([&] { started = second->start(&Renderer::render, &renderer, error); }));
    EXPECT_TRUE(started) << error.localizedDescription;
    EXPECT_EQ(linesWith(lines, "stalled").size(), 1u) << "the second stream started while the first had neither ended nor been given up";
    device->set([&] { device->stalled = false; });
    second->stop();
    EXPECT_TRUE(device->waitUntil([&] { return device->open == 0; }));
}

// A device that does not start within its start bound fails the
// start, which says so; the stream ends whenever the device lets it start,
// without ever rendering through the output.
TEST(SoundCardOutput, ADeviceThatDoesNotStartFailsTheStartInTime) {
    const auto device = std::make_shared<Device>();
    device->holdStart = true;
    auto output = outputWithShortBounds(device);
    Renderer renderer;
    platform::Error error;
    bool started = true;
    ASSERT_TRUE(returns([&] { started = output->start(&Renderer::render, &renderer, error); }));
    EXPECT_FALSE(started);
    EXPECT_EQ(error.localizedDescription, "The sound device 'stand-in' did not start within 1.5 s: it stalled");
    device->set([&] { device->holdStart = false; });
    EXPECT_TRUE(device->waitUntil([&] { return device->closed; }));
    EXPECT_EQ(renderer.cycles.load(), 0u);
}

// A device that fails or goes away while it plays ends its stream by
// itself; one that stops taking sound (a sound server killed or stuck under
// the library that reaches it, which may say nothing) is found once it has
// taken none for its silent bound. Either way the output tells its
// owner once, with a line, renders no more, and ends the stream.
TEST(SoundCardOutput, ADeviceThatEndsOrTakesNoMoreSoundWhileItPlaysIsToldOfOnce) {
    struct Case {
        const char* name;
        std::function<void(Device&)> happen;
        std::string why;
    };
    const Case cases[] = {
        {"it fails", [](Device& d) { d.fail = true; },
         "The sound device 'stand-in' stopped taking sound: it failed or went away"},
        {"it takes no more sound", [](Device& d) { d.stalled = true; },
         "The sound device 'stand-in' stopped taking sound: it took none for 1 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::LineCapture lines;
        const auto device = std::make_shared<Device>();
        auto output = outputWithShortBounds(device);
        std::mutex told_mutex;
        std::vector<std::string> told;
        output->setEndedHandler([&](const platform::Error& why) {
            std::lock_guard lock(told_mutex);
            told.push_back(why.localizedDescription);
        });
        Renderer renderer;
        platform::Error error;
        ASSERT_TRUE(output->start(&Renderer::render, &renderer, error));
        ASSERT_TRUE(device->waitUntil([&] { return device->buffers >= 4; }));
        device->set([&] { c.happen(*device); });
        ASSERT_TRUE(waitForLine(lines, "stopped taking sound"));
        const std::uint64_t rendered = renderer.cycles.load();
        // A stalled device lets go of its stream once it takes sound again.
        device->set([&] { device->stalled = false; });
        EXPECT_TRUE(device->waitUntil([&] { return device->closed; }));
        {
            std::lock_guard lock(told_mutex);
            EXPECT_EQ(told, std::vector<std::string>{c.why});
        }
        EXPECT_EQ(linesWith(lines, "AVAudioEngine:"), std::vector<std::string>{"AVAudioEngine: ERROR: " + c.why + "."});
        EXPECT_LE(renderer.cycles.load(), rendered + 1) << "at most the buffer the device was taking";
        output->stop();
        EXPECT_EQ(linesWith(lines, "stalled"), std::vector<std::string>{}) << "an ended stream is no stalled one";
    }
}

// A device whose buffers come late (here one held for 300 ms, as a process
// stopped by a signal holds the device's thread) had no sound to play for
// that while and let it go by: the sound clock leaves the while out, so a
// host timed by it waits that much longer; while the buffer is held, the
// clock goes no further than what was rendered. A while of 300 ms is far
// from one in which the device would count as taking no sound.
TEST(SoundCardOutput, ADeviceHeldUpLetsTheWhileGoByAndTheSoundClockLeavesItOut) {
    platform::LineCapture lines;
    const auto device = std::make_shared<Device>();
    auto output = ae::makeSoundCardOutput(kCard, std::make_unique<StandInStream>(device));
    zov::test::HeldRenderer renderer;
    zov::test::expectAHeldCycleLeftOutOfTheSoundClock(*output, renderer);
    output->stop();
    EXPECT_TRUE(device->waitUntil([&] { return device->closed; }));
    EXPECT_EQ(linesWith(lines, "stopped taking sound"), std::vector<std::string>{});
}

// Buffers the device took after it had run out of sound are counted on the
// device's thread and said in a line with their count, each once, as the
// output plays and when it stops.
TEST(SoundCardOutput, UnderrunsAreCountedAndEachSaidOnce) {
    platform::LineCapture lines;
    const auto device = std::make_shared<Device>();
    auto output = ae::makeSoundCardOutput(kCard, std::make_unique<StandInStream>(device));
    Renderer renderer;
    platform::Error error;
    ASSERT_TRUE(output->start(&Renderer::render, &renderer, error));
    device->set([&] { device->underflows = 7; });
    ASSERT_TRUE(device->waitUntil([&] { return device->underflows == 0; }));
    output->stop();
    EXPECT_TRUE(device->waitUntil([&] { return device->closed; }));
    const std::regex counted(R"(AVAudioEngine: WARNING: The sound device 'stand-in' ran out of sound (\d+) times?: the )"
                             R"(sound did not come as fast as it played\.)");
    const auto said = [&] {
        int count = 0;
        for (const auto& line : linesWith(lines, "ran out of sound")) {
            std::smatch m;
            EXPECT_TRUE(std::regex_match(line, m, counted)) << line;
            count += m.empty() ? 0 : std::stoi(m[1]);
        }
        return count;
    };
    // The watcher says the last of them as the stream closes.
    const auto until = std::chrono::steady_clock::now() + kLongAgo;
    while (said() < 7 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(said(), 7);
}

// The process's bounds come from its environment, read once: a test of a
// device that stalls sets them short for the application it starts. A value
// that is no number of seconds in the range is said, and the usual bound
// kept. In a process of its own, which has not read them yet.
class BoundsFromTheEnvironment : public testing::Test {
    void TestBody() override {
        ::setenv("ZOV_SOUND_CARD_START_SECONDS", "0.5", 1);
        ::setenv("ZOV_SOUND_CARD_STOP_SECONDS", "2,5", 1);
        ::setenv("ZOV_SOUND_CARD_SILENT_SECONDS", "0.01", 1);
        platform::LineCapture lines;
        const auto bounds = ae::SoundCardBounds::current();
        EXPECT_EQ(bounds.startSeconds, 0.5);
        EXPECT_EQ(bounds.stopSeconds, 2.0);
        EXPECT_EQ(bounds.silentSeconds, 3.0);
        EXPECT_EQ(lines.lines(),
                  (std::vector<std::string>{"AVAudioEngine: WARNING: ZOV_SOUND_CARD_STOP_SECONDS='2,5' is no number of "
                                            "seconds from 0.05 to 86400, so 2 s it is.",
                                            "AVAudioEngine: WARNING: ZOV_SOUND_CARD_SILENT_SECONDS='0.01' is no number "
                                            "of seconds from 0.05 to 86400, so 3 s it is."}));
        ::setenv("ZOV_SOUND_CARD_START_SECONDS", "9", 1);
        EXPECT_EQ(ae::SoundCardBounds::current().startSeconds, 0.5) << "read once";
    }
};
const bool boundsRole = zov::test::registerChildRole<BoundsFromTheEnvironment>("BoundsFromTheEnvironment");

TEST(SoundCardBounds, TheEnvironmentSetsThemOnce) {
    zov::test::ChildProcess child("BoundsFromTheEnvironment", {});
    child.go();
    EXPECT_TRUE(child.finished());
}

// ALSA's configuration at `path` whose default device takes any sound and
// keeps none.
void writeNullDevice(const std::filesystem::path& path) {
    std::ofstream(path) << "pcm.!default { type file slave.pcm \"null\" file \"/dev/null\" format \"raw\" }\n"
                           "pcm.null { type null }\n";
}

// PortAudio reaches the device through ALSA, and tries JACK first where
// PortAudio was built with it: neither library's probing lines reach
// standard error. In a process of its own, so that PortAudio starts there,
// on a device of ALSA's plugins made for that process alone.
class QuietStart : public testing::Test {
    void TestBody() override {
        const std::string dir = zov::test::childArguments().at(0);
        const std::string errors = dir + "/stderr.txt";
        ::setenv("ALSA_CONFIG_PATH", (dir + "/asound.conf").c_str(), 1);
        const int file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(file, 0);
        const int saved = ::dup(STDERR_FILENO);
        ::dup2(file, STDERR_FILENO);
        const auto device = ae::defaultSoundDevice();
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        ::close(file);
        EXPECT_EQ(zov::test::readFile(errors), "");
        ASSERT_TRUE(device);
        EXPECT_EQ(device->name, "default");
    }
};
const bool quietStartRole = zov::test::registerChildRole<QuietStart>("QuietStart");

TEST(SoundDevice, FindingTheDevicePrintsNothingOfItsOwn) {
    zov::test::TempDir dir;
    writeNullDevice(dir / "asound.conf");
    zov::test::ChildProcess child("QuietStart", {dir.str()});
    child.go();
    EXPECT_TRUE(child.finished());
}

// PortAudio's start tries JACK, whose library starts a thread even where no
// JACK server runs, and frees what the thread uses where it has not run
// within a second: the thread ended the process (SIGSEGV) as it ran, on a
// machine too busy to run it sooner. Here every new thread of the process
// runs 2.5 s late; it finds the device and ends well.
TEST(SoundDevice, FindingTheDeviceHoldsWhereNewThreadsRunLate) {
    zov::test::TempDir dir;
    writeNullDevice(dir / "asound.conf");
    const auto run = zov::test::runProgram("ALSA_CONFIG_PATH=" + zov::test::shellQuoted(dir / "asound.conf") + " " +
                                           zov::test::shellQuoted(ZOV_LATE_THREAD_DEVICE));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("the device: default\n"), std::string::npos) << run.output;
}

}  // namespace
