#include "platform/audioengine/sound_card_output.h"

#include "platform/audioengine/sound_clock.h"
#include "platform/c_locale.h"
#include "platform/line_sink.h"
#include "platform/thread_start.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <portaudio.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace platform::audioengine {

using namespace platform::audiounit;

namespace {

// ALSA reports every device it cannot open on standard error while PortAudio
// looks for devices, and so does JACK when no JACK server runs; what matters
// is whether a device was found.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}
void quietJack(const char*) {}

// JACK is reached through PortAudio, where PortAudio was built with it: its
// reporting is set through the library PortAudio loaded, when there is one.
void quietJackReports() {
    using SetReport = void (*)(void (*)(const char*));
    for (const char* setter : {"jack_set_error_function", "jack_set_info_function"}) {
        if (const auto set = reinterpret_cast<SetReport>(::dlsym(RTLD_DEFAULT, setter))) {
            set(&quietJack);
        }
    }
}

// JACK's library gives a thread it starts a second to run before it takes
// the start for failed and frees what the thread is to use, which the
// thread then reads when it runs (SIGSEGV): PortAudio's start tries JACK,
// whose library starts a thread first, even where no JACK server runs, and
// on a busy machine a new thread may not run within that second. Each
// thread JACK starts is running before JACK's second begins.
struct JackThreadStart {
    void* (*function)(void*);
    void* argument;
    std::promise<void> running;
};

// Not noexcept: JACK ends its threads by cancelling them, which unwinds
// through here.
void* runJackThread(void* handed) {
    std::unique_ptr<JackThreadStart> start(static_cast<JackThreadStart*>(handed));
    void* (*const function)(void*) = start->function;
    void* const argument = start->argument;
    start->running.set_value();
    start.reset();
    return function(argument);
}

// As pthread_create(), returning once the thread runs.
int startRunningJackThread(pthread_t* thread, const pthread_attr_t* attributes, void* (*function)(void*),
                           void* argument) noexcept {
    try {
        auto start = std::make_unique<JackThreadStart>(JackThreadStart{function, argument, {}});
        std::future<void> running = start->running.get_future();
        const int failed = ::pthread_create(thread, attributes, &runJackThread, start.get());
        if (failed != 0) {
            return failed;
        }
        start.release();  // the thread's now
        running.wait();
        return 0;
    } catch (const std::exception&) {
        return EAGAIN;  // as pthread_create() says it lacks what a thread needs
    }
}

void startJackThreadsRunning() {
    using Creator = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    using SetCreator = void (*)(Creator);
    if (const auto set = reinterpret_cast<SetCreator>(::dlsym(RTLD_DEFAULT, "jack_set_thread_creator"))) {
        set(&startRunningJackThread);
    }
}

enum class PortAudioStart { ready, unavailable, refusedAThread };

// PortAudio is started once for the process and left running: hosts open
// and close streams many times, and its start-up scans every device. It is
// not started while the system makes no thread (the user at their limit of
// threads, say), which is said and tried again at the next ask: PulseAudio's
// library, which its start opens through ALSA's plugin, takes a thread it
// was refused for one running, and then waits for ever for it to hear from
// a server.
PortAudioStart startPortAudio() {
    static std::mutex lock;
    static bool started = false;
    static bool ready = false;
    const std::lock_guard<std::mutex> held(lock);
    if (!started) {
        std::error_code why;
        if (!platform::aThreadStarts(why)) {
            platform::reportRefusedThread("PortAudio", why);
            return PortAudioStart::refusedAThread;
        }
        started = true;
        snd_lib_error_set_handler(&quietAlsa);
        quietJackReports();
        startJackThreadsRunning();
        ready = Pa_Initialize() == paNoError;
    }
    return ready ? PortAudioStart::ready : PortAudioStart::unavailable;
}

bool portAudioReady() {
    return startPortAudio() == PortAudioStart::ready;
}

// A stream of the default device through PortAudio.
class PortAudioStream final : public SoundCardStream {
public:
    PortAudioStream() = default;
    PortAudioStream(const PortAudioStream&) = delete;
    PortAudioStream& operator=(const PortAudioStream&) = delete;
    ~PortAudioStream() override {
        if (stream_ != nullptr) {
            Pa_CloseStream(stream_);
        }
    }

    bool start(const AVAudioFormat& format, Fill fill, Ended ended, void* user, Error& error) override {
        fill_ = fill;
        ended_ = ended;
        user_ = user;
        channels_ = format.channelCount();
        PaError rc = portAudioReady() ? paNoError : paNotInitialized;
        if (rc == paNoError) {
            rc = Pa_OpenDefaultStream(&stream_, 0, static_cast<int>(channels_), paFloat32 | paNonInterleaved,
                                      format.sampleRate(), kOutputFramesPerCycle, &PortAudioStream::callback, this);
        }
        if (rc == paNoError) {
            rc = Pa_SetStreamFinishedCallback(stream_, &PortAudioStream::finished);
        }
        if (rc == paNoError) {
            rc = Pa_StartStream(stream_);
        }
        if (rc != paNoError) {
            if (stream_ != nullptr) {
                Pa_CloseStream(stream_);
                stream_ = nullptr;
            }
            error = {"PortAudio", rc, Pa_GetErrorText(rc)};
            return false;
        }
        return true;
    }

    void abort() override {
        if (stream_ != nullptr) {
            Pa_AbortStream(stream_);
        }
    }

private:
    static int callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags flags, void* self) {
        auto* stream = static_cast<PortAudioStream*>(self);
        return stream->fill_(stream->user_, static_cast<float* const*>(output), stream->channels_, frames,
                             (flags & paOutputUnderflow) != 0)
                   ? paContinue
                   : paComplete;
    }
    static void finished(void* self) {
        auto* stream = static_cast<PortAudioStream*>(self);
        stream->ended_(stream->user_);
    }

    PaStream* stream_ = nullptr;
    Fill fill_ = nullptr;
    Ended ended_ = nullptr;
    void* user_ = nullptr;
    std::uint32_t channels_ = 0;
};

std::chrono::milliseconds milliseconds(double seconds) {
    return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000.0));
}

// "3 s", "0.5 s", in every locale.
std::string secondsText(double seconds) { return shortestDecimal(seconds) + " s"; }

// A bound the environment sets, or `standard`.
double boundFromEnvironment(const char* variable, double standard) {
    const char* text = std::getenv(variable);
    if (text == nullptr || *text == '\0') {
        return standard;
    }
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text, text + std::strlen(text), value);
    if (ec != std::errc() || *end != '\0' || !(value >= 0.05 && value <= 86400.0)) {
        printLine("AVAudioEngine: WARNING: " + std::string(variable) + "='" + text +
                  "' is no number of seconds from 0.05 to 86400, so " + secondsText(standard) + " it is.");
        return standard;
    }
    return value;
}

// The streams asked to stop that have not yet ended, nor been given up as
// stalled. A stream that ends still has the device, and its watcher is
// still in PortAudio, which takes no calls from two threads at once: the
// next stream starts once none is left. Never destroyed: a watcher may reach
// it as the process ends.
struct StoppingStreams {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;

    static StoppingStreams& shared() {
        static auto* const streams = new StoppingStreams;
        return *streams;
    }
    // False when some are left at `deadline`.
    bool noneLeftBy(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex);
        return changed.wait_until(lock, deadline, [this] { return count == 0; });
    }
    void add() {
        std::lock_guard lock(mutex);
        ++count;
    }
    void remove() {
        {
            std::lock_guard lock(mutex);
            --count;
        }
        changed.notify_all();
    }
};

// As the process ends, the streams asked to stop get their time to end, as
// they would have before: a stream cut off in the middle of its end leaves
// the device's library half-way (ALSA's file plugin asserts then). One that
// has stalled is not waited for beyond the time it was given.
struct StreamsEndBeforeTheProcess {
    StreamsEndBeforeTheProcess() = default;
    StreamsEndBeforeTheProcess(const StreamsEndBeforeTheProcess&) = delete;
    StreamsEndBeforeTheProcess& operator=(const StreamsEndBeforeTheProcess&) = delete;
    ~StreamsEndBeforeTheProcess() {
        const auto deadline = std::chrono::steady_clock::now() + milliseconds(SoundCardBounds::current().stopSeconds + 1.0);
        StoppingStreams::shared().noneLeftBy(deadline);
    }
};

// What an output, its device's thread and the thread that watches the
// stream share. It lives as long as the last of them: a device may hold its
// stream long after the output has gone.
struct SoundCardLink {
    std::string device;
    AudioOutput::Ended ended;
    SoundCardBounds bounds;

    // The device's side: it renders through the output while attached.
    AudioOutput::Render render = nullptr;
    void* context = nullptr;
    std::atomic<bool> attached{false};
    std::atomic<bool> rendering{false};
    std::atomic<std::uint64_t> underruns{0};
    std::atomic<std::uint64_t> buffers{0};  // taken by the device, attached or not
    // The sound clock, kept by the device's thread while attached, when this
    // output keeps it: when the sound rendered so far runs out (steady-clock
    // ticks).
    bool keepsClock = false;
    double sampleRate = 0.0;
    std::atomic<SoundClock::Clock::rep> soundDue{0};

    // The watcher's side.
    enum class Start { pending, started, failed };
    std::mutex mutex;
    std::condition_variable changed;
    Start start = Start::pending;
    Error startError;
    bool stopAsked = false;
    bool streamEnded = false;
    bool settled = false;   // the stream has ended, or was given up as stalled
    bool stopping = false;  // counted in StoppingStreams until settled
    std::uint64_t underrunsSaid = 0;  // the watcher's

    // The device's thread. Renders nothing once detached, and ends the
    // stream then.
    static bool fill(void* user, float* const* channels, std::uint32_t channelCount, unsigned long frames,
                     bool underflow) noexcept {
        auto& link = *static_cast<SoundCardLink*>(user);
        if (underflow) {
            link.underruns.fetch_add(1, std::memory_order_relaxed);
        }
        link.buffers.fetch_add(1, std::memory_order_relaxed);
        // Paired with detach(): whichever comes first, the other sees it.
        link.rendering.store(true);
        const bool attached = link.attached.load();
        if (attached) {
            renderSoundCardCycle(link.render, link.context, channels, channelCount, frames);
            if (link.keepsClock) {
                link.countSound(frames);
            }
        } else {
            for (std::uint32_t c = 0; c < channelCount; ++c) {
                std::memset(channels[c], 0, frames * sizeof(float));
            }
        }
        link.rendering.store(false);
        return attached;
    }

    // The device's thread, after a buffer of `frames` it takes: the sound
    // rendered until then runs out `frames` later. A buffer asked for later
    // than that (beyond kSoundHeldUpAfter) follows a while the device had
    // none to play, for this process was held up or starved: the device let
    // the while go by, and the sound clock leaves it out.
    void countSound(unsigned long frames) noexcept {
        using Clock = SoundClock::Clock;
        const auto now = Clock::now();
        auto due = soundDueTime();
        if (const auto late = now - due; late > kSoundHeldUpAfter) {
            SoundClock::heldUp(late);
            due = now;
        }
        due += std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(frames) / sampleRate));
        soundDue.store(due.time_since_epoch().count(), std::memory_order_relaxed);
        SoundClock::renderedUntil(due);
    }
    SoundClock::Clock::time_point soundDueTime() const noexcept {
        return SoundClock::Clock::time_point(SoundClock::Clock::duration(soundDue.load(std::memory_order_relaxed)));
    }

    static void streamEndedBy(void* user) noexcept {
        auto& link = *static_cast<SoundCardLink*>(user);
        {
            std::lock_guard lock(link.mutex);
            link.streamEnded = true;
        }
        link.changed.notify_all();
    }

    // No cycle renders through the output once this returns: the one in
    // progress, which never waits, is waited for; the device is not.
    void detach() {
        attached.store(false);
        while (rendering.load()) {
            std::this_thread::yield();
        }
    }

    // The output's stop.
    void askToStop() {
        std::lock_guard lock(mutex);
        stopAsked = true;
        stopping = !settled;
        if (stopping) {
            StoppingStreams::shared().add();
        }
    }

    // The watcher is done with the device, or gives up on it.
    void settle() {
        std::lock_guard lock(mutex);
        settled = true;
        if (std::exchange(stopping, false)) {
            StoppingStreams::shared().remove();
        }
    }

    // The watcher, `lock` held, while the stream plays: until it is asked to
    // stop or ends by itself, or the device has taken no sound for its
    // silent bound (true). Says the underruns as they come.
    bool watchWhilePlaying(std::unique_lock<std::mutex>& lock) {
        using Clock = std::chrono::steady_clock;
        const auto look = milliseconds(std::min(kSoundCardLookSeconds, bounds.silentSeconds / 4.0));
        auto looked = Clock::now();
        auto said = looked;
        Clock::duration silent{};
        std::uint64_t taken = buffers.load(std::memory_order_relaxed);
        while (!stopAsked && !streamEnded) {
            changed.wait_for(lock, look, [this] { return stopAsked || streamEnded; });
            lock.unlock();
            const auto now = Clock::now();
            if (const std::uint64_t took = buffers.load(std::memory_order_relaxed); took != taken) {
                taken = took;
                silent = {};
            } else if (now - looked < 2 * look) {
                // A look that comes much later than asked follows a while
                // this process was held up, the device's thread with it:
                // that while is no device's.
                silent += now - looked;
            }
            looked = now;
            if (now - said >= milliseconds(kSoundCardUnderrunReportSeconds)) {
                sayUnderruns();
                said = now;
            }
            lock.lock();
            if (silent >= milliseconds(bounds.silentSeconds) && !stopAsked) {
                return true;
            }
        }
        return false;
    }

    // The underruns since the last time they were told of, in one line.
    void sayUnderruns() {
        const std::uint64_t count = underruns.load(std::memory_order_relaxed);
        if (count > underrunsSaid) {
            const std::uint64_t fresh = count - underrunsSaid;
            printLine("AVAudioEngine: WARNING: The sound device '" + device + "' ran out of sound " +
                      std::to_string(fresh) + (fresh == 1 ? " time" : " times") +
                      ": the sound did not come as fast as it played.");
            underrunsSaid = count;
        }
    }

    // The watcher: starts the stream, tells the output how that went, and
    // watches the stream until it is stopped, ends by itself, or the device
    // takes no sound for its silent bound; then ends it. It may wait
    // for the device for as long as the device holds it: no one waits for
    // the watcher.
    static void watch(std::shared_ptr<SoundCardLink> link, std::unique_ptr<SoundCardStream> stream,
                      AVAudioFormat format) {
        Error error;
        const bool started = stream->start(format, &SoundCardLink::fill, &SoundCardLink::streamEndedBy, link.get(), error);
        std::unique_lock lock(link->mutex);
        link->start = started ? Start::started : Start::failed;
        link->startError = error;
        link->changed.notify_all();
        if (!started) {
            lock.unlock();
            link->settle();
            return;
        }
        const bool tookNone = link->watchWhilePlaying(lock);
        if (!link->stopAsked) {
            lock.unlock();
            // A device that is said to be gone plays no more of the output's
            // sound, though it may take some again before its stream ends.
            link->detach();
            const Error failure{"PortAudio", paUnanticipatedHostError,
                                "The sound device '" + link->device + "' stopped taking sound: " +
                                    (tookNone ? "it took none for " + secondsText(link->bounds.silentSeconds)
                                              : std::string("it failed or went away"))};
            printLine("AVAudioEngine: ERROR: " + failure.localizedDescription + ".");
            if (link->ended) {
                link->ended(failure);
            }
        } else {
            const bool ended = link->changed.wait_for(lock, milliseconds(link->bounds.stopSeconds),
                                                      [&] { return link->streamEnded; });
            lock.unlock();
            if (!ended) {
                printLine("AVAudioEngine: ERROR: The sound device '" + link->device + "' stalled: it took no sound for " +
                          secondsText(link->bounds.stopSeconds) + " after playback stopped, so its stream was aborted.");
                link->settle();
            }
        }
        stream->abort();
        stream.reset();
        link->sayUnderruns();
        link->settle();
    }
};

class SoundCardOutput final : public AudioOutput {
public:
    SoundCardOutput(const SoundDevice& device, std::unique_ptr<SoundCardStream> stream, SoundCardBounds bounds)
        : device_(device.name),
          bounds_(bounds),
          format_(*AVAudioFormat::standardFormat(device.defaultSampleRate,
                                                 static_cast<std::uint32_t>(std::min(device.maximumOutputChannels, 2)))),
          stream_(std::move(stream)) {}
    SoundCardOutput(const SoundCardOutput&) = delete;
    SoundCardOutput& operator=(const SoundCardOutput&) = delete;
    ~SoundCardOutput() override { stop(); }

    const AVAudioFormat& format() const override { return format_; }
    AUAudioFrameCount framesPerCycle() const override { return kOutputFramesPerCycle; }

    // The stream starts on its watcher's thread, once the streams stopped
    // before it have ended or been given up; a device that takes longer
    // than its start bound for both fails the start, and its stream
    // ends there whenever the device lets it.
    bool start(Render render, void* context, Error& error) override {
        if (!stream_) {
            error = {"PortAudio", paInternalError, "A sound card output starts once"};
            return false;
        }
        static StreamsEndBeforeTheProcess streamsEnd;
        const auto deadline = std::chrono::steady_clock::now() + milliseconds(bounds_.startSeconds);
        if (!StoppingStreams::shared().noneLeftBy(deadline)) {
            error = startTimedOut();
            return false;
        }
        link_ = std::make_shared<SoundCardLink>();
        link_->device = device_;
        link_->ended = endedHandler();
        link_->bounds = bounds_;
        link_->render = render;
        link_->context = context;
        // The sound is due from now on, however late the device takes it.
        link_->sampleRate = format_.sampleRate();
        link_->soundDue.store(SoundClock::Clock::now().time_since_epoch().count());
        link_->keepsClock = SoundClock::claim();
        if (link_->keepsClock) {
            SoundClock::renderedUntil(link_->soundDueTime());
        }
        link_->attached.store(true);
        // Handed over only to a thread that runs: without one the stream
        // stays here, unstarted, and the start fails.
        auto handed = std::make_shared<std::unique_ptr<SoundCardStream>>(std::move(stream_));
        auto watcher = platform::startThread("AVAudioEngine", [link = link_, handed, format = format_] {
            SoundCardLink::watch(link, std::move(*handed), format);
        });
        if (!watcher) {
            stream_ = std::move(*handed);
            link_.reset();
            error = {"PortAudio", paInternalError,
                     "The sound device '" + device_ + "' cannot be started: its thread cannot be started"};
            return false;
        }
        watcher->detach();
        std::unique_lock lock(link_->mutex);
        link_->changed.wait_until(lock, deadline, [this] { return link_->start != SoundCardLink::Start::pending; });
        if (link_->start == SoundCardLink::Start::started) {
            return true;
        }
        error = link_->start == SoundCardLink::Start::failed ? link_->startError : startTimedOut();
        lock.unlock();
        stop();
        return false;
    }

    // Returns at once: the stream ends on its watcher's thread.
    void stop() override {
        if (!link_) {
            return;
        }
        // Asked before the output detaches, so that the stream's end that
        // follows is not taken for a failing device.
        link_->askToStop();
        link_->detach();
        if (link_->keepsClock) {
            SoundClock::release(link_->soundDueTime());
        }
        link_->changed.notify_all();
        link_.reset();
    }

private:
    Error startTimedOut() const {
        return {"PortAudio", paTimedOut,
                "The sound device '" + device_ + "' did not start within " + secondsText(bounds_.startSeconds) +
                    ": it stalled"};
    }

    std::string device_;
    SoundCardBounds bounds_;
    AVAudioFormat format_;
    std::unique_ptr<SoundCardStream> stream_;
    std::shared_ptr<SoundCardLink> link_;
};

}  // namespace

void renderSoundCardCycle(AudioOutput::Render render, void* context, float* const* channels, std::uint32_t channelCount,
                          unsigned long frames) noexcept {
    channelCount = std::min(channelCount, kAudioBufferListCapacity);
    for (unsigned long done = 0; done < frames;) {
        const auto n = static_cast<AUAudioFrameCount>(std::min<unsigned long>(frames - done, kOutputFramesPerCycle));
        AudioBufferList list;
        list.mNumberBuffers = channelCount;
        for (std::uint32_t c = 0; c < channelCount; ++c) {
            list.mBuffers[c] = {1, static_cast<std::uint32_t>(n * sizeof(float)), channels[c] + done};
        }
        if (render(context, n, &list) != 0) {
            for (std::uint32_t c = 0; c < channelCount; ++c) {
                std::memset(channels[c] + done, 0, n * sizeof(float));
            }
        } else {
            // A renderer may have pointed the list at memory of its own.
            for (std::uint32_t c = 0; c < channelCount; ++c) {
                if (list.mBuffers[c].mData != channels[c] + done && list.mBuffers[c].mData != nullptr) {
                    std::memcpy(channels[c] + done, list.mBuffers[c].mData, n * sizeof(float));
                }
            }
        }
        done += n;
    }
}

// What was found once PortAudio started, kept for the process: where its
// start was refused a thread, nothing is kept, and the next ask tries again.
std::optional<SoundDevice> defaultSoundDevice() {
    static std::mutex lock;
    static bool found = false;
    static std::optional<SoundDevice> device;
    const std::lock_guard<std::mutex> held(lock);
    if (!found) {
        const PortAudioStart start = startPortAudio();
        if (start == PortAudioStart::refusedAThread) {
            return std::nullopt;
        }
        found = true;
        const PaDeviceIndex index = start == PortAudioStart::ready ? Pa_GetDefaultOutputDevice() : paNoDevice;
        const PaDeviceInfo* info = index == paNoDevice ? nullptr : Pa_GetDeviceInfo(index);
        if (info != nullptr) {
            device =
                SoundDevice{info->name != nullptr ? info->name : "", info->maxOutputChannels, info->defaultSampleRate};
        }
    }
    return device;
}

SoundCardBounds SoundCardBounds::current() {
    static const SoundCardBounds bounds = [] {
        SoundCardBounds read;
        read.startSeconds = boundFromEnvironment("ZOV_SOUND_CARD_START_SECONDS", read.startSeconds);
        read.stopSeconds = boundFromEnvironment("ZOV_SOUND_CARD_STOP_SECONDS", read.stopSeconds);
        read.silentSeconds = boundFromEnvironment("ZOV_SOUND_CARD_SILENT_SECONDS", read.silentSeconds);
        return read;
    }();
    return bounds;
}

std::unique_ptr<AudioOutput> makeSoundCardOutput(const SoundDevice& device, std::unique_ptr<SoundCardStream> stream,
                                                 SoundCardBounds bounds) {
    return std::make_unique<SoundCardOutput>(device, std::move(stream), bounds);
}

std::unique_ptr<AudioOutput> makeSoundCardOutput(const SoundDevice& device) {
    return makeSoundCardOutput(device, std::make_unique<PortAudioStream>());
}

}  // namespace platform::audioengine
