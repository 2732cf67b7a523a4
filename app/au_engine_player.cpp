#include "app/au_engine_player.h"

#include "platform/audioengine/av_audio_mixer_node.h"
#include "platform/audioengine/av_audio_output_node.h"
#include "platform/audioengine/av_audio_session.h"
#include "platform/c_locale.h"
#include "platform/dispatch/mailbox.h"
#include "platform/fatal_error.h"
#include "platform/foundation/bundle.h"
#include "platform/line_sink.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace zov {

namespace ae = platform::audioengine;
using platform::printLine;

// What the effect sent to its MIDI output: the bytes that exist, at most
// three, copied during the call since they are the caller's.
struct AUEnginePlayer::MIDIOutMessage {
    std::int64_t sampleTime = 0;
    std::int64_t length = 0;
    std::uint8_t count = 0;
    std::uint8_t bytes[3] = {};
};

// The hand-over of MIDI output from the effect's render thread to the main
// queue, where the lines are printed: posting never allocates, locks or
// waits. Shared with the handler the unit keeps, which may outlive the player.
class AUEnginePlayer::MIDIOutMailbox {
public:
    MIDIOutMailbox() : box_(1024, [](const MIDIOutMessage& m) { print(m); }) {}

    bool post(const MIDIOutMessage& message) noexcept { return box_.post(message); }

private:
    static void print(const MIDIOutMessage& m) {
        if (m.length != 3) {
            printLine("AUEnginePlayer::WARNING: The MIDI data length is not as expected.");
        }
        std::string line = "AUEnginePlayer: MIDI event from audio unit at: " + std::to_string(m.sampleTime) + ", data: ";
        for (std::uint8_t i = 0; i < m.count; ++i) {
            line += (i == 0 ? "" : ", ") + std::to_string(m.bytes[i]);
        }
        printLine(line);
    }

    platform::dispatch::MainQueueMailbox<MIDIOutMessage> box_;
};

std::shared_ptr<AUEnginePlayer> AUEnginePlayer::create() { return std::shared_ptr<AUEnginePlayer>(new AUEnginePlayer()); }

AUEnginePlayer::AUEnginePlayer() : midiOut_(std::make_shared<MIDIOutMailbox>()) {
    midiOutBlock = [box = midiOut_](platform::audiounit::AUEventSampleTime sampleTime, std::uint8_t, std::int64_t length,
                                    const std::uint8_t* bytes) -> platform::audiounit::OSStatus {
        MIDIOutMessage message;
        message.sampleTime = sampleTime;
        message.length = length;
        message.count = bytes == nullptr ? 0 : static_cast<std::uint8_t>(std::clamp<std::int64_t>(length, 0, 3));
        std::memcpy(message.bytes, bytes == nullptr ? message.bytes : bytes, message.count);
        box->post(message);
        return 0;
    };
    engine->attach(player);
}

// The engine stops and joins its threads as it goes; nothing else is undone.
AUEnginePlayer::~AUEnginePlayer() = default;

std::shared_ptr<AUEnginePlayerDelegate> AUEnginePlayer::delegate() const {
    std::lock_guard lock(delegate_mutex_);
    return delegate_.lock();
}

void AUEnginePlayer::setDelegate(std::shared_ptr<AUEnginePlayerDelegate> delegate) {
    std::lock_guard lock(delegate_mutex_);
    delegate_ = std::move(delegate);
}

void AUEnginePlayer::setRandomSeed(std::uint32_t seed) {
    std::lock_guard lock(random_mutex_);
    random_.seed(seed);
}

std::shared_ptr<ae::AVAudioMixerNode> AUEnginePlayer::mainMixer() { return engine->mainMixerNode(); }

void AUEnginePlayer::connectMixerToOutput() {
    const auto output = engine->outputNode();
    engine->connect(mainMixer(), output, output->outputFormatForBus(0));
}

bool AUEnginePlayer::toggle() {
    if (!isPlaying_) {
        start();
    } else {
        stop();
    }
    return isPlaying_;
}

void AUEnginePlayer::start() {
    randomizeFile();
    stateChangeQueue.sync([this] {
        if (!isPlaying_ && startPlayingInternal()) {
            announce(true);
        }
    });
}

void AUEnginePlayer::stop() {
    stateChangeQueue.sync([this] {
        if (isPlaying_) {
            stopPlayingInternal();
            announce(false);
        }
    });
}

void AUEnginePlayer::announce(bool playing) {
    platform::dispatch::DispatchQueue::main().async([self = shared_from_this(), playing] {
        printLine(playing ? "AUEnginePlayer: Audio engine starting." : "AUEnginePlayer: Audio engine stopping.");
        if (const auto d = self->delegate()) {
            d->onPlayerStateChanged(playing);
        }
    });
}

void AUEnginePlayer::randomizeFile() {
    int n = 0;
    {
        std::lock_guard lock(random_mutex_);
        n = std::uniform_int_distribution<int>(1, 80)(random_);
    }
    const auto url = platform::foundation::Bundle::main().url(std::to_string(n), "m4a");
    std::lock_guard lock(mutex_);
    fileURL = url;
    if (!url) {
        printLine("AUEnginePlayer::ERROR: The audio file '" + std::to_string(n) +
                  ".m4a' was not found inside the resource folder for the app.");
        return;
    }
    load(*url);
    printLine(fileURL->path());
    engine->prepare();
}

void AUEnginePlayer::load(const platform::foundation::URL& url) {
    std::lock_guard lock(mutex_);
    loopCount_ = 0;
    printLine("AUEnginePlayer: Audio file at '" + url.path() + "' was selected for loading into the player.");
    fileURL = url;
    platform::Error error;
    auto opened = ae::AVAudioFile::forReading(url, &error);
    // The player plays what it holds in memory: a file it could not hold or
    // play (no sound, a rate beyond conversion, too long) is refused here
    // like one that does not open, and the loop goes on with the one before.
    if (opened && !opened->samples(&error)) {
        opened.reset();
    }
    if (!opened) {
        printLine("AUEnginePlayer::ERROR: Could not create AVAudioFile instance for URL '" + url.absoluteString() +
                  "'. error: " + error.localizedDescription + ".");
        return;
    }
    file = std::move(opened);
    if (const auto d = delegate()) {
        d->onFileSelect(fileURL->path());
    }
    const auto mixer = mainMixer();
    if (activeAVAudioUnit) {
        if (isPlaying_) {
            stopPlayer();
        }
        engine->disconnectNodeInput(mixer);
        printLine("AUEnginePlayer: Player was (temporarily) disconnecting from the main mixer.");
        engine->disconnectNodeInput(activeAVAudioUnit);
        printLine("AUEnginePlayer: Audio unit was (temporarily) disconnecting from the player.");
        // In the format the file plays in, not one the engine would take
        // from the player as it stands (44.1 kHz, or the last file's rate):
        // the file was converted to that on its way into the effect and back
        // by the mixer, and a loop whose length was no whole number of frames
        // there clicked at every seam.
        const auto format = unitLinkFormat();
        engine->connect(player, activeAVAudioUnit, format);
        printLine(std::to_string(file->processingFormat().channelCount()));
        printLine("AUEnginePlayer: Audio unit re-connecting to the player.");
        engine->connect(activeAVAudioUnit, mixer, format);
        printLine("AUEnginePlayer: Audio unit re-connectingto the main mixer.");
        if (isPlaying_) {
            player->play();
            noteWhetherTheEffectRenders();
        }
    } else {
        if (isPlaying_) {
            stopPlayer();
        }
        engine->disconnectNodeInput(mixer);
        engine->connect(player, mixer, file->processingFormat());
        printLine("AUEnginePlayer: The player was connected to the mainMixerNode.");
        if (isPlaying_) {
            player->play();
        }
    }
}

void AUEnginePlayer::setSessionActive(bool active) {
    auto& session = ae::AVAudioSession::sharedInstance();
    platform::Error error;
    if (!session.setCategory(ae::AVAudioSessionCategoryPlayback, ae::AVAudioSessionModeDefault, 0, &error) ||
        !session.setActive(active, 0, &error)) {
        platform::fatalError(std::string("AUEnginePlayer::ERROR: Could not set audio session active ") +
                             (active ? "true" : "false") + ". system error: " + error.localizedDescription + ".");
    }
    printLine("AUEnginePlayer: Audio session was set active.");
}

void AUEnginePlayer::setEngineStartFailedHandler(std::function<void(const platform::Error&)> handler) {
    std::lock_guard lock(delegate_mutex_);
    engineStartFailed_ = std::move(handler);
}

bool AUEnginePlayer::startPlayingInternal() {
    setSessionActive(true);
    {
        std::lock_guard lock(mutex_);
        if (!file) {
            ++silentStarts_;
        }
    }
    scheduleEffectLoop();
    {
        std::lock_guard lock(mutex_);
        connectMixerToOutput();
    }
    platform::Error error;
    if (!engine->startAndReturnError(&error)) {
        // A sound server that has gone or stalled is no reason to end the
        // application by a signal: the failure is said, playback stays
        // stopped with nothing scheduled, and the owner decides.
        isPlaying_ = false;
        ++failedStarts_;
        stopPlayer();
        printLine("AUEnginePlayer::ERROR: Could not start audio engine. error: " + error.localizedDescription + ".");
        platform::dispatch::DispatchQueue::main().async([self = shared_from_this(), error] {
            std::function<void(const platform::Error&)> handler;
            {
                std::lock_guard lock(self->delegate_mutex_);
                handler = self->engineStartFailed_;
            }
            if (handler) {
                handler(error);
            }
        });
        return false;
    }
    player->play();
    isPlaying_ = true;
    ++startedPlays_;
    std::lock_guard lock(mutex_);
    noteWhetherTheEffectRenders();
    return true;
}

void AUEnginePlayer::noteWhetherTheEffectRenders() {
    if (!activeAVAudioUnit || !file) {
        return;
    }
    if (const auto failure = activeAVAudioUnit->renderFailure()) {
        // The effect is linked at the loop's own rate.
        std::lock_guard lock(delegate_mutex_);
        effectRenderFailure_ = "at " + platform::shortestDecimal(file->processingFormat().sampleRate()) +
                               " Hz (" + failure->localizedDescription + ")";
        ++effectRenderFailures_;
    }
}

std::string AUEnginePlayer::effectRenderFailure() const {
    std::lock_guard lock(delegate_mutex_);
    return effectRenderFailure_;
}

void AUEnginePlayer::stopPlayingInternal() {
    stopPlayer();
    engine->stop();
    isPlaying_ = false;
    setSessionActive(false);
}

void AUEnginePlayer::stopPlayer() {
    std::lock_guard lock(mutex_);
    player->stop();
    loopScheduled_ = false;
}

void AUEnginePlayer::scheduleEffectLoop() {
    std::lock_guard lock(mutex_);
    if (!file) {
        printLine("AUEnginePlayer::ERROR: `file` parameter must not be nil.");
        return;
    }
    // The player plays the file over and over itself, each pass on the frame
    // after the one before, however short: a pass scheduled only once the
    // one before it was reported done, through two other threads, came late
    // for a loop shorter than that trip, and left a gap. So the next pass
    // is in place already when a pass is reported, and the file is scheduled
    // again only where the player dropped it (a stop, a new file).
    if (loopScheduled_) {
        return;
    }
    loopScheduled_ = true;
    // The handler comes on the engine's callback thread, for each pass and
    // for the one a stop drops; the bookkeeping belongs on the state queue,
    // where a stop in progress finishes first. A look queued there already
    // takes this pass with the others.
    auto passEnded = [weak = weak_from_this(), passes = loopPasses_] {
        passes->heard.fetch_add(1);
        if (passes->lookQueued.exchange(true)) {
            return;
        }
        auto self = weak.lock();
        if (!self) {
            return;
        }
        try {
            self->stateChangeQueue.async([weak] {
                auto player = weak.lock();
                if (player) {
                    player->lookAtPasses();
                }
                releaseOnMainQueue(std::move(player));
            });
        } catch (const std::system_error&) {
            // No thread for the state queue (it has said so): the next pass
            // asks again.
            passes->lookQueued.store(false);
        }
        releaseOnMainQueue(std::move(self));
    };
    player->scheduleFile(file, std::nullopt, ae::AVAudioPlayerNodeSchedulingOptions::loops, std::move(passEnded));
}

void AUEnginePlayer::lookAtPasses() {
    // Down before the count is taken: a pass heard after it queues a look
    // of its own.
    loopPasses_->lookQueued.store(false);
    const std::int64_t heard = loopPasses_->heard.exchange(0);
    if (heard == 0 || !isPlaying_) {
        return;
    }
    loopPasses_->counted.fetch_add(heard);
    if (!loopPasses_->reportQueued.exchange(true)) {
        platform::dispatch::DispatchQueue::main().async([weak = weak_from_this()] {
            if (const auto p = weak.lock()) {
                p->reportLoops();
            }
        });
    }
    scheduleEffectLoop();
}

void AUEnginePlayer::reportLoops() {
    loopPasses_->reportQueued.store(false);
    for (std::int64_t passes = loopPasses_->counted.exchange(0); passes > 0; --passes) {
        reportLoop();
    }
}

void AUEnginePlayer::releaseOnMainQueue(std::shared_ptr<AUEnginePlayer> player) {
    if (player) {
        platform::dispatch::DispatchQueue::main().async([player = std::move(player)] {});
    }
}

void AUEnginePlayer::reportLoop() {
    if (const auto d = delegate()) {
        d->onLoop(loopCount_);
    }
    const std::int64_t count = ++loopCount_;
    std::string path;
    {
        std::lock_guard lock(mutex_);
        path = fileURL ? fileURL->path() : "nil";
    }
    printLine("AUEnginePlayer: Current audio file '" + path + "' looped: " + std::to_string(count) + ".");
}

platform::audiounit::AVAudioFormat AUEnginePlayer::unitLinkFormat() const {
    const auto format = file->processingFormat();
    const auto channels = static_cast<std::int64_t>(format.channelCount());
    const auto capabilities = activeAVAudioUnit->auAudioUnit()->channelCapabilities();
    bool takes = !capabilities;
    // Pairs of input and output counts; a negative count takes any.
    for (std::size_t i = 0; capabilities && i + 1 < capabilities->size(); i += 2) {
        const std::int64_t in = (*capabilities)[i];
        const std::int64_t out = (*capabilities)[i + 1];
        takes = takes || ((in < 0 || in == channels) && (out < 0 || out == channels));
    }
    return takes ? format : *platform::audiounit::AVAudioFormat::standardFormat(format.sampleRate(), 2);
}

void AUEnginePlayer::resetAudioLoop() {
    if (file) {
        engine->connect(player, mainMixer(), file->processingFormat());
    } else {
        printLine("AUEnginePlayer: ERROR: There is a problem with the audio file processing format.");
    }
}

void AUEnginePlayer::connect(std::shared_ptr<ae::AVAudioUnit> avAudioUnit, std::function<void()> completion) {
    printLine(avAudioUnit ? "AUEnginePlayer: A new audio unit will be connected."
                          : "AUEnginePlayer::WARNING: Function connect() with argument 'nil' causes disconnection.");
    {
        std::lock_guard lock(mutex_);
        const auto mixer = mainMixer();
        bool reset = false;
        if (activeAVAudioUnit) {
            engine->disconnectNodeInput(activeAVAudioUnit);
            engine->disconnectNodeInput(mixer);
            resetAudioLoop();
            engine->detach(activeAVAudioUnit);
            printLine("AUEnginePlayer: Audio unit was disconnecting and detaching.");
            activeAVAudioUnit = nullptr;
            reset = true;
        }
        activeAVAudioUnit = avAudioUnit;
        connectMixerToOutput();
        if (isPlaying_) {
            player->pause();
        }
        if (!avAudioUnit) {
            if (!reset) {
                resetAudioLoop();
            }
        } else {
            const auto unit = avAudioUnit->auAudioUnit();
            if (!unit->MIDIOutputNames().empty()) {
                printLine("AUEnginePlayer: The audio unit reports MIDI output names. Assigning a handling block.");
                unit->setMIDIOutputEventBlock(midiOutBlock);
            }
            engine->attach(avAudioUnit);
            printLine("AUEnginePlayer: Audio unit was attached.");
            engine->disconnectNodeInput(mixer);
            if (file) {
                const auto format = unitLinkFormat();
                engine->connect(player, avAudioUnit, format);
                printLine("AUEnginePlayer: Audio Unit was connected to the player.");
                engine->connect(avAudioUnit, mixer, format);
                printLine("AUEnginePlayer: Audio Unit was connected to the main mixer.");
            } else {
                printLine("AUEnginePlayer::ERROR: There was a problem with the file processing format or the file is nil (yet).");
            }
        }
        // The end of the rewiring: play on, then tell the caller (outside the
        // lock, so the caller may start or stop playback from there).
        if (isPlaying_) {
            player->play();
            noteWhetherTheEffectRenders();
        }
    }
    if (completion) {
        completion();
    }
    if (!avAudioUnit) {
        printLine("AUEnginePlayer: The audio unit was set to 'nil'.");
    }
}

void AUEnginePlayer::disconnect() {
    connect(nullptr, [] { printLine("AUEnginePlayer: Performed audio unit disconnection."); });
}

void AUEnginePlayer::finalize() {
    stop();
    disconnect();
}

}  // namespace zov
