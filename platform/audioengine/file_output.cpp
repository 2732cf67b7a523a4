#include "platform/audioengine/audio_output.h"
#include "platform/audioengine/output_file.h"
#include "platform/audioengine/sound_clock.h"
#include "platform/audioengine/sound_hold.h"
#include "platform/dispatch/mailbox.h"
#include "platform/dispatch/wakeup.h"
#include "platform/thread_start.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace platform::audioengine {

using namespace platform::audiounit;

namespace {

// How long the disk may keep the writer waiting before cycles are lost:
// 1024 cycles of 512 frames, about 11 s at 48 kHz (4 MiB).
constexpr std::size_t kBufferedCycles = 1024;

struct Testing {
    std::mutex mutex;
    std::size_t bufferedCycles = kBufferedCycles;
    std::function<void()> beforeWrite;
    std::function<void()> onHandOver;
};

Testing& testing() {
    static Testing settings;
    return settings;
}

// Stands in for a sound card where there is none: a thread renders cycle
// after cycle at the pace of real time and hands them to a writer thread,
// which appends them to the output file (it stays open when the output
// stops; see OutputFile). The rendering thread never waits for the disk: a
// write the disk holds up delays the file, not the clock, so the file holds
// every cycle the clock rendered, or says how many it lost. A while that
// the rendering thread itself is held up (the process stopped, or starved
// of processor time) is let go by, as a sound card lets it go, and told to
// the sound clock (see soundClockNow()): rendered later in a burst, it would
// come after whatever the host did meanwhile, and a burst outruns the
// handlers that schedule what follows. Its host may hold it (see SoundHold):
// it then renders up to the frame it is held at, in a cycle cut short where
// needed, and nothing more until the hold moves; that while is let go by in
// the same way.
class FileOutput final : public AudioOutput, private OutputFile::Feeder {
public:
    explicit FileOutput(std::string path)
        : path_(std::move(path)), format_(*AVAudioFormat::standardFormat(kFileOutputSampleRate, 2)) {}
    ~FileOutput() override { stop(); }

    const AVAudioFormat& format() const override { return format_; }
    AUAudioFrameCount framesPerCycle() const override { return kOutputFramesPerCycle; }

    bool start(Render render, void* context, Error& error) override {
        if (Error failure; !OutputFile::shared().open(path_, true, failure)) {
            error = {"NSOSStatusErrorDomain", -1,
                     "The output file '" + path_ + "' cannot be written: " + failure.localizedDescription};
            return false;
        }
        // The cycles on their way to the disk take megabytes: without them
        // the output cannot start, as without its threads.
        try {
            std::lock_guard lock(testing().mutex);
            cycles_ = std::make_unique<dispatch::RealtimeMailbox<Cycle>>(testing().bufferedCycles);
            before_write_ = testing().beforeWrite;
            on_hand_over_ = testing().onHandOver;
        } catch (const std::bad_alloc&) {
            cycles_.reset();
            error = {"NSOSStatusErrorDomain", -1,
                     "The output file '" + path_ +
                         "' cannot be written: there is not enough memory for the sound on its way to it"};
            return false;
        }
        handing_over_ = false;
        handed_over_ = false;
        running_ = true;
        writing_ = true;
        if (auto writer = platform::startThread("AVAudioEngine", [this] { write(); })) {
            writer_ = std::move(*writer);
        } else {
            return cannotStart(error);
        }
        // The sound starts now, however late the rendering thread gets going.
        const auto started = std::chrono::steady_clock::now();
        const bool keepsClock = SoundClock::claim();
        if (keepsClock) {
            SoundClock::renderedUntil(started);
        }
        if (auto renderer = platform::startThread(
                "AVAudioEngine", [this, render, context, started, keepsClock] { run(render, context, started, keepsClock); })) {
            renderer_ = std::move(*renderer);
        } else {
            if (keepsClock) {
                SoundClock::release(started);
            }
            return cannotStart(error);
        }
        OutputFile::shared().attach(this);
        return true;
    }

    // The cycle in progress is the last; the writer writes all that was
    // rendered before the output counts as stopped.
    void stop() override {
        running_ = false;
        SoundHold::wake();
        if (renderer_.joinable()) {
            renderer_.join();
        }
        writing_ = false;
        writer_wake_.signal();
        if (writer_.joinable()) {
            writer_.join();
            OutputFile::shared().detach(this);
        }
        cycles_.reset();
    }

private:
    // A start that got no thread (the system's limit on threads; the line
    // has said so) plays nothing: what it started ends.
    bool cannotStart(Error& error) {
        running_ = false;
        writing_ = false;
        writer_wake_.signal();
        if (writer_.joinable()) {
            writer_.join();
        }
        cycles_.reset();
        error = {"NSOSStatusErrorDomain", -1,
                 "The output file '" + path_ + "' cannot be written: its threads cannot be started"};
        return false;
    }

    struct Cycle {
        AUAudioFrameCount frames = 0;  // fewer than a whole cycle where a hold cut it
        float left[kOutputFramesPerCycle];
        float right[kOutputFramesPerCycle];
    };

    // The rendering thread: allocates, locks and writes nothing.
    void run(Render render, void* context, std::chrono::steady_clock::time_point started, bool keepsClock) {
        auto due = started;
        Cycle rendered;
        while (running_) {
            const std::uint32_t seen = SoundHold::generation();
            const AUAudioFrameCount frames = SoundHold::allowed(kOutputFramesPerCycle);
            if (frames == 0) {
                if (running_) {
                    SoundHold::waitForChange(seen);
                }
            } else {
                AudioBufferList list;
                list.mNumberBuffers = 2;
                list.mBuffers[0] = {1, static_cast<std::uint32_t>(frames * sizeof(float)), rendered.left};
                list.mBuffers[1] = {1, static_cast<std::uint32_t>(frames * sizeof(float)), rendered.right};
                if (render(context, frames, &list) != 0) {
                    std::memset(rendered.left, 0, frames * sizeof(float));
                    std::memset(rendered.right, 0, frames * sizeof(float));
                } else {
                    // The renderer may have pointed the list at memory of its own.
                    std::memmove(rendered.left, list.mBuffers[0].mData, frames * sizeof(float));
                    std::memmove(rendered.right, list.mBuffers[1].mData, frames * sizeof(float));
                }
                rendered.frames = frames;
                cycles_->post(rendered);
                writer_wake_.signal();
                // Counted once it is on its way to the file: a host that sees
                // it there may finish the file.
                SoundHold::didRender(frames);
                due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(frames / kFileOutputSampleRate));
                if (keepsClock) {
                    SoundClock::renderedUntil(due);
                }
                std::this_thread::sleep_until(due);
            }
            if (const auto late = std::chrono::steady_clock::now() - due; late > kSoundHeldUpAfter) {
                due += late;
                if (keepsClock) {
                    SoundClock::heldUp(late);
                }
            }
        }
        if (keepsClock) {
            SoundClock::release(due);
        }
    }

    // The writer: takes what was rendered, oldest first, until the output
    // stops and nothing is left, or until the file is finished without it.
    // It sleeps until the rendering thread hands it a cycle, or it is asked
    // to finish or to end.
    void write() {
        const auto buffer = AVAudioPCMBuffer::create(format_, kOutputFramesPerCycle);
        float* const* out = buffer->floatChannelData();
        Cycle cycle;
        for (;;) {
            // Counted in as a sleeper before the look: what comes after it
            // wakes the sleep below.
            const std::uint32_t seen = writer_wake_.prepare();
            const bool last = !writing_;
            const bool handing = handing_over_;
            bool handed = handed_over_;
            while (cycles_->take(cycle)) {
                if (handed) {
                    continue;  // the file is finished; the clock plays on
                }
                if (before_write_) {
                    before_write_();
                }
                buffer->setFrameLength(cycle.frames);
                std::memcpy(out[0], cycle.left, cycle.frames * sizeof(float));
                std::memcpy(out[1], cycle.right, cycle.frames * sizeof(float));
                OutputFile::shared().write(*buffer);
            }
            if ((handing || last) && !handed) {
                countLostCycles();
                std::lock_guard lock(hand_over_mutex_);
                handed_over_ = true;
                handed_over_changed_.notify_all();
            }
            if (last) {
                writer_wake_.cancel();
                return;
            }
            if (cycles_->empty() && writing_ && !(handing_over_ && !handed_over_)) {
                writer_wake_.sleep(seen);
            } else {
                writer_wake_.cancel();
            }
        }
    }

    void countLostCycles() {
        if (cycles_->dropped() > 0) {
            OutputFile::shared().fail({"NSOSStatusErrorDomain", -1,
                                       "The disk did not take the sound as fast as it played: " +
                                           std::to_string(cycles_->dropped() * kOutputFramesPerCycle) +
                                           " frames were lost"});
        }
    }

    void handOver() override {
        if (on_hand_over_) {
            on_hand_over_();
        }
        std::unique_lock lock(hand_over_mutex_);
        handing_over_ = true;
        writer_wake_.signal();
        handed_over_changed_.wait(lock, [this] { return handed_over_.load(); });
    }

    std::string path_;
    AVAudioFormat format_;
    std::unique_ptr<dispatch::RealtimeMailbox<Cycle>> cycles_;
    std::function<void()> before_write_;
    std::function<void()> on_hand_over_;
    std::atomic<bool> running_{false};
    std::atomic<bool> writing_{false};
    dispatch::Wakeup writer_wake_;  // the rendering thread's, the stop's and the hand-over's
    // The file is being finished: the writer writes what is there, counts
    // what was lost, says so, and from then on writes nothing.
    std::mutex hand_over_mutex_;
    std::condition_variable handed_over_changed_;
    std::atomic<bool> handing_over_{false};
    std::atomic<bool> handed_over_{false};
    std::thread renderer_;
    std::thread writer_;
};

}  // namespace

std::unique_ptr<AudioOutput> makeFileOutput(std::string path) { return std::make_unique<FileOutput>(std::move(path)); }

void FileOutputTesting::setBufferedCycles(std::size_t cycles) {
    std::lock_guard lock(testing().mutex);
    testing().bufferedCycles = cycles == 0 ? kBufferedCycles : cycles;
}

void FileOutputTesting::setBeforeWrite(std::function<void()> gate) {
    std::lock_guard lock(testing().mutex);
    testing().beforeWrite = std::move(gate);
}

void FileOutputTesting::setOnHandOver(std::function<void()> asked) {
    std::lock_guard lock(testing().mutex);
    testing().onHandOver = std::move(asked);
}

}  // namespace platform::audioengine
