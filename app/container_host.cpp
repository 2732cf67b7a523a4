#include "app/container_host.h"

#include "platform/audioengine/audio_output.h"
#include "platform/audioengine/av_audio_file.h"
#include "platform/audioengine/sound_clock.h"
#include "platform/audioengine/sound_hold.h"
#include "platform/audiounit/audio_component_loader.h"
#include "platform/c_locale.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/run_loop.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/data_file.h"
#include "platform/line_sink.h"
#include "platform/thread_start.h"
#include "platform/ui/application.h"
#include "platform/ui/system_browser.h"
#include "platform/ui/view_snapshot.h"

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace zov {

namespace ae = platform::audioengine;
using platform::audioengine::SoundHold;
using platform::dispatch::DispatchQueue;
using platform::dispatch::RunLoop;
using platform::foundation::URL;
using platform::printLine;

namespace {

// How long a session waits at most for the search for the effect
// to end: only an effect that hangs as it starts takes that long.
constexpr double kSettleSeconds = 120.0;
// The rate of the file it renders into, which is the file output's.
constexpr double kOfflineSampleRate = ae::kFileOutputSampleRate;
constexpr platform::audiounit::AUAudioFrameCount kOfflineCycle = 512;

// A folder named on the command line, taken from the current folder when it
// is relative: the folders are used by path long after the launch, and the
// loader of effects reads no folder it cannot name absolutely.
std::string absoluteFolder(const std::string& folder) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(folder, ec);
    return ec ? folder : absolute.lexically_normal().string();
}

// Whether two names lead to one file: the same path once links are
// followed, or, where both exist, the same file under two names.
bool sameFile(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec)) {
        return true;
    }
    const auto resolved = [](const std::string& name) {
        std::error_code failed;
        const auto path = fs::weakly_canonical(fs::absolute(name, failed), failed);
        return failed ? fs::absolute(name, failed).lexically_normal() : path;
    };
    return resolved(a) == resolved(b);
}

// Whether the machine has a sound card to play on.
bool soundCardCanPlay() {
    return ae::chooseAudioOutput(ae::AudioOutputDestination::soundCard, ae::defaultSoundDevice()) ==
           ae::AudioOutputChoice::soundCard;
}

}  // namespace

std::unique_ptr<ContainerHost> ContainerHost::create(LaunchOptions options, std::string& error) {
    std::vector<SessionCommand> script;
    if (options.script) {
        auto parsed = parseSessionScript(*options.script, error);
        if (!parsed) {
            return nullptr;
        }
        script = std::move(*parsed);
    }
    // A screenshot written where the sound goes would replace it, or be
    // replaced by it.
    std::vector<std::string> screens;
    if (options.screen) {
        screens.push_back(*options.screen);
    }
    for (const auto& command : script) {
        if (command.kind == SessionCommand::Kind::screen) {
            screens.push_back(command.file);
        }
    }
    for (const auto& screen : screens) {
        if (sameFile(screen, options.out)) {
            error = "the screenshot " + screen + " would be written where the sound goes (--out " + options.out +
                    "); name another file for one of them";
            return nullptr;
        }
    }
    return std::unique_ptr<ContainerHost>(new ContainerHost(std::move(options), std::move(script), std::move(screens)));
}

ContainerHost::ContainerHost(LaunchOptions options, std::vector<SessionCommand> script,
                             std::vector<std::string> screens)
    : options_(std::move(options)), pending_(script.begin(), script.end()), screens_(std::move(screens)) {}

bool ContainerHost::configure(std::string& error) {
    if (options_.components) {
        platform::audiounit::AudioComponentLoader::setComponentsFolder(absoluteFolder(*options_.components));
    }
    // The application's bundle; the effect keeps its own.
    if (options_.resources) {
        if (::setenv("ZOV_MAIN_BUNDLE", absoluteFolder(*options_.resources).c_str(), 1) != 0) {
            error = "the resources folder cannot be given to the application (" +
                    std::string(std::strerror(errno)) + ").";
            return false;
        }
    }
    platform::ui::UIApplication::shared().setURLOpener([browser = options_.browser](const URL& url) {
        printLine("Zov_Chorus: the maker's web page is at " + url.absoluteString());
        if (!browser) {
            return false;
        }
        std::string why;
        const bool opened = platform::ui::openInSystemBrowser(url, &why);
        if (!opened) {
            printLine("Zov_Chorus: the browser cannot open it: " + why);
        }
        return opened;
    });
    // Now, while the process runs this one thread: the main screen starts
    // the search for the effect on other threads as soon as it loads.
    if (!options_.offline) {
        platform::ui::DesktopWindow::connect();
    }
    return true;
}

int ContainerHost::run(const std::shared_ptr<platform::ui::UIWindow>& window) {
    window_ = window;
    screen_ = std::dynamic_pointer_cast<ViewController>(window->rootViewController());
    if (!screen_ || !screen_->enginePlayer()) {
        printLine("Zov_Chorus: the main screen is missing.");
        return 1;
    }
    if (options_.seed) {
        screen_->enginePlayer()->setRandomSeed(*options_.seed);
    }
    if (!screenshotsCanBeWritten()) {
        return 1;
    }
    // By a script, a typed command or a person's click alike.
    for (const auto& button : {screen_->buttonUnit, screen_->playButton}) {
        button->addTarget([this](platform::ui::UIControl&) { effectAsked_ = true; },
                          platform::ui::UIControlEvent::touchUpInside);
    }
    return options_.offline ? runOffline() : runRealTime();
}

// The screenshots a session is asked for up front are known to be possible
// before anything plays, as its sound is: one that fails at the end fails
// the session and takes its sound with it.
bool ContainerHost::screenshotsCanBeWritten() const {
    for (const auto& screen : screens_) {
        if (platform::foundation::Error error; !platform::foundation::canWriteAtomically(URL::fileURL(screen), &error)) {
            printLine("Zov_Chorus: the screen cannot be written: cannot write '" + screen +
                      "': " + error.localizedDescription);
            return false;
        }
    }
    return true;
}

// A headless session without commands shows the editor and plays for a
// while; in a window the person decides. A while of no time plays nothing:
// the real-time clock, once started, would render a cycle before the end
// came, where the offline clock renders none.
void ContainerHost::playWhenNothingIsAsked() {
    if (options_.script || options_.interactive) {
        return;
    }
    SessionCommand unit, play, wait;
    unit.kind = SessionCommand::Kind::unit;
    play.kind = SessionCommand::Kind::play;
    wait.kind = SessionCommand::Kind::wait;
    wait.seconds = options_.seconds;
    pending_ = {unit};
    if (options_.seconds > 0.0) {
        pending_.insert(pending_.end(), {play, wait});
    }
}

int ContainerHost::runOffline() {
    const auto engine = screen_->enginePlayer()->engine;
    const auto format = *platform::audiounit::AVAudioFormat::standardFormat(kOfflineSampleRate, 2);
    platform::Error error;
    if (!engine->enableManualRenderingMode(ae::AVAudioEngineManualRenderingMode::offline, format, kOfflineCycle,
                                           &error)) {
        printLine("Zov_Chorus: the engine cannot render offline: " + error.localizedDescription);
        return 1;
    }
    // The file is the one the real-time clock writes, of the same kind.
    offlineFile_ = ae::AVAudioFile::forWriting(URL::fileURL(options_.out), ae::outputFileSettings(options_.out), &error);
    if (!offlineFile_) {
        cannotWriteTheSound(error);
        return 1;
    }
    // Time moves with the rendered frames: the screen's timers fire as
    // often as the sound says.
    platform::dispatch::Clock::useManual(platform::dispatch::Clock::nowNanos());
    settle();
    playWhenNothingIsAsked();
    const auto runAll = [this] {
        while (!pending_.empty() && !quitting_ && !soundFailed_) {
            const SessionCommand command = pending_.front();
            pending_.pop_front();
            if (command.kind == SessionCommand::Kind::wait) {
                renderOffline(command.seconds);
            } else {
                execute(command);
                RunLoop::main().runUntilIdle();
            }
        }
    };
    runAll();
    // Typed commands run as they are read; their waits render.
    LineReader typed(STDIN_FILENO);
    while (options_.interactive && !quitting_ && !soundFailed_) {
        const auto line = typed.next();
        if (!line) {
            break;
        }
        if (line->tooLong) {
            sayLineSkipped();
        } else if (queueTypedLine(line->text)) {
            runAll();
        }
    }
    const bool finished = finish();
    platform::dispatch::Clock::useReal();
    return finished ? 0 : 1;
}

void ContainerHost::renderOffline(double seconds) {
    const auto player = screen_->enginePlayer();
    const auto engine = player->engine;
    const auto buffer = platform::audiounit::AVAudioPCMBuffer::create(engine->hardwareFormat(), kOfflineCycle);
    auto left = static_cast<std::int64_t>(std::llround(seconds * kOfflineSampleRate));
    while (left > 0) {
        const auto frames = static_cast<platform::audiounit::AUAudioFrameCount>(std::min<std::int64_t>(left, kOfflineCycle));
        if (engine->isRunning() &&
            engine->renderOffline(frames, *buffer) == ae::AVAudioEngineManualRenderingStatus::success &&
            !offlineFile_->write(*buffer)) {
            // A file with a hole is no session's sound: the session ends here
            // and the file says why when it is closed.
            soundFailed_ = true;
            return;
        }
        left -= frames;
        platform::dispatch::Clock::advance(frames / kOfflineSampleRate);
        // A pass that ended in this cycle is counted and scheduled again
        // before the next one, as it would be in time on a sound card.
        engine->waitForCompletionHandlers();
        player->stateChangeQueue.sync([] {});
        RunLoop::main().runUntilIdle();
    }
}

int ContainerHost::runRealTime() {
    // A window is shown where a display answers; without a sound card a
    // session that plays for --seconds runs headless, as it would without a
    // display, and leaves its sound and screen behind; one driven by
    // commands keeps the window, its sound into the file.
    const bool commands = options_.script || options_.interactive;
    std::string why;
    bool card = false;
    if (!platform::ui::DesktopWindow::connect(&why)) {
        printLine("Zov_Chorus: " + why + "; the session runs headless.");
    } else if (card = soundCardCanPlay(); !card && !commands) {
        printLine("Zov_Chorus: there is a display but no sound card to play on, so the session runs headless for " +
                  platform::shortestDecimal(options_.seconds) + " s, its sound into " + options_.out + ".");
    } else if (desktop_ = platform::ui::DesktopWindow::open(window_, "Zov Chorus", &why); !desktop_) {
        printLine("Zov_Chorus: " + why + "; the session runs headless.");
    } else if (!card) {
        printLine("Zov_Chorus: there is no sound card to play on, so the window's sound goes into " + options_.out + ".");
    } else if (options_.secondsGiven) {
        printLine("Zov_Chorus: --seconds " + platform::shortestDecimal(options_.seconds) +
                  " is for a session without a window: this one lasts until the window is closed or `quit`.");
    }
    soundIntoFile_ = !(desktop_ && card);
    ae::AudioOutputSettings::setCurrent(
        {soundIntoFile_ ? ae::AudioOutputDestination::file : ae::AudioOutputDestination::soundCard, options_.out});
    // Known before anything plays, as offline: the engine's start would
    // otherwise be the first to hear of it.
    if (platform::Error error; !ae::prepareOutputFile(error)) {
        cannotWriteTheSound(error);
        return 1;
    }
    // Nothing plays before the first wait, however long the commands
    // before it take.
    holdSound();
    // A sound card that fails or goes away, or an engine that cannot start
    // (a sound server gone or stuck), ends the session as a window that goes
    // away does.
    const auto soundLost = [this](const std::string& what) {
        return [this, what](const platform::Error& why) {
            if (!quitting_) {
                printLine("Zov_Chorus: " + what + " (" + why.localizedDescription +
                          "); the session ends as if the window were closed.");
                deviceLost_ = true;
                quit();
            }
        };
    };
    const auto player = screen_->enginePlayer();
    player->engine->setOutputEndedHandler(soundLost("the sound device was lost"));
    player->setEngineStartFailedHandler(soundLost("the audio engine cannot start"));
    if (desktop_) {
        desktop_->pumpFromRunLoop([this] { quit(); });
    }
    // In a window as headless, the commands start with the effect there, or
    // known to be missing: a script's `unit; quit` that ran before the
    // search ended found the effect still loading and failed the session.
    // The window is pumped meanwhile, and a close ends the wait.
    settle();
    if (!desktop_) {
        playWhenNothingIsAsked();
    }
    if (options_.interactive && !quitting_) {
        readStandardInput();
    }
    if (runPending()) {
        RunLoop::main().run();
    }
    if (desktop_) {
        desktop_->stopPumping();
    }
    using Ending = platform::ui::DesktopWindow::Ending;
    const auto ending = desktop_ ? desktop_->ending() : Ending::open;
    if (ending == Ending::windowLost || ending == Ending::displayLost) {
        printLine(std::string("Zov_Chorus: the ") + (ending == Ending::displayLost ? "display" : "window") +
                  " was lost (" + desktop_->endingReason() + "); the session ends as if the window were closed.");
    }
    const bool finished = finish();
    player->engine->setOutputEndedHandler({});
    player->setEngineStartFailedHandler({});
    // A start that failed fails the session even where a quit came before
    // its handler did ("play; quit").
    const bool engineFailed = player->failedStarts() > 0;
    return finished && ending != Ending::displayLost && !deviceLost_ && !engineFailed ? 0 : 1;
}

void ContainerHost::settle() {
    // The end of the search, not a time: a loaded machine may take long to
    // start the effect, and a search that found none ends at once.
    const auto manager = screen_->extensionManager();
    RunLoop::main().runUntil([this, &manager] { return quitting_ || !manager || manager->hasFinishedStartingUp(); },
                             kSettleSeconds);
    // The editor that the effect's arrival asked for.
    RunLoop::main().runUntilIdle();
}

bool ContainerHost::runPending() {
    if (!waiting_ && !quitting_) {
        holdSound();
    }
    while (!pending_.empty() && !waiting_ && !quitting_) {
        const SessionCommand command = pending_.front();
        pending_.pop_front();
        if (command.kind == SessionCommand::Kind::wait) {
            startWait(command.seconds);
        } else {
            execute(command);
        }
    }
    // Typed commands are read as they are run: a writer ahead of the session
    // waits on the pipe.
    if (inputOpen_ && input_ && pending_.empty() && !waiting_ && !quitting_) {
        input_->next();
    }
    // Headless, the session ends with its commands.
    if (!desktop_ && pending_.empty() && !waiting_ && !inputOpen_) {
        quit();
    }
    // Waiting for a person, the sound goes on as they hear the time pass.
    if (pending_.empty() && !waiting_ && !quitting_) {
        letSoundRun();
    }
    return !quitting_;
}

void ContainerHost::holdSound() const {
    if (soundIntoFile_) {
        SoundHold::holdHere();
    }
}

void ContainerHost::letSoundRun() const {
    if (soundIntoFile_) {
        SoundHold::release();
    }
}

// Into the file, a wait lets the sound go on from where it is held for as
// many frames as it asks, and no more: the file then holds what the waits
// asked, to the frame. Where no engine plays, nothing is rendered, and the
// wait lasts its time on the sound clock, which is the steady clock then.
void ContainerHost::startWait(double seconds) {
    waiting_ = true;
    if (soundIntoFile_ && screen_->enginePlayer()->engine->isRunning()) {
        const std::int64_t held = SoundHold::limit();
        const std::int64_t from = std::max(held == SoundHold::kFree ? 0 : held, SoundHold::rendered());
        const std::int64_t until = from + std::llround(seconds * ae::kFileOutputSampleRate);
        SoundHold::holdAt(until);
        waitForFrames(until);
        return;
    }
    letSoundRun();
    waitForSound(ae::soundClockNow() +
                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds)));
}

// A wait lasts as long in the sound as it says: a while that the output was
// held up and did not render (the process stopped, or starved) does not
// count, so what comes after the wait comes where it belongs in the sound.
void ContainerHost::waitForSound(std::chrono::steady_clock::time_point until) {
    const std::chrono::duration<double> left = until - ae::soundClockNow();
    if (left.count() > 0.0) {
        DispatchQueue::main().asyncAfter(left.count(), [this, until] { waitForSound(until); });
        return;
    }
    waiting_ = false;
    runPending();
}

void ContainerHost::waitForFrames(std::int64_t until) {
    const std::int64_t left = until - SoundHold::rendered();
    if (left > 0) {
        const double seconds = static_cast<double>(left) / ae::kFileOutputSampleRate;
        if (screen_->enginePlayer()->engine->isRunning()) {
            DispatchQueue::main().asyncAfter(seconds, [this, until] { waitForFrames(until); });
        } else {
            letSoundRun();
            waitForSound(ae::soundClockNow() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                   std::chrono::duration<double>(seconds)));
        }
        return;
    }
    waiting_ = false;
    runPending();
}

void ContainerHost::execute(const SessionCommand& command) {
    using Kind = SessionCommand::Kind;
    switch (command.kind) {
        case Kind::unit:
            press(screen_->buttonUnit, "unit");
            break;
        case Kind::play:
            press(screen_->playButton, "play");
            break;
        case Kind::stop:
            press(screen_->stopButton, "stop");
            break;
        case Kind::help:
            press(screen_->buttonHelp, "help");
            break;
        case Kind::info:
            press(screen_->buttonInfo, "info");
            break;
        case Kind::touch:
            touch(command);
            break;
        case Kind::screen:
            screenshot(command.file);
            break;
        case Kind::wait:
            break;
        case Kind::quit:
            quit();
            break;
    }
}

// As a person would: a button that is not shown, or is covered by the help
// screen, cannot be pressed.
void ContainerHost::press(const std::shared_ptr<platform::ui::UIButton>& button, const char* name) {
    if (screen_->presentedViewController()) {
        printLine(std::string("Zov_Chorus: the ") + name + " button is covered by the help screen.");
    } else if (button->isHidden()) {
        printLine(std::string("Zov_Chorus: the ") + name + " button is not shown.");
    } else {
        button->press();
    }
}

// A finger on the screen, at a point of the main screen: it presses whatever
// shows there, the help screen over the main screen included.
void ContainerHost::touch(const SessionCommand& command) {
    const auto point = command.point;
    switch (command.phase) {
        case SessionCommand::Phase::begin:
            window_->touchDown(point);
            break;
        case SessionCommand::Phase::move:
            window_->touchMove(point);
            break;
        case SessionCommand::Phase::end:
            window_->touchUp(point);
            break;
    }
}

void ContainerHost::screenshot(const std::string& file) {
    std::string error;
    if (sameFile(file, options_.out)) {
        error = file + " is where the session's sound goes";
    } else if (platform::ui::writePNG(*window_, file, 1.0, &error)) {
        printLine("Zov_Chorus: the screen is in " + file);
        return;
    }
    printLine("Zov_Chorus: the screen cannot be written: " + error);
    failed_ = true;
}

// Commands typed on standard input, one a line, run as they come; the end
// of the input ends a headless session. runPending() asks for each line once
// the commands before it have run.
void ContainerHost::readStandardInput() {
    inputOpen_ = true;
    input_ = std::make_unique<CommandInput>(
        STDIN_FILENO,
        [this](const std::string& line) {
            queueTypedLine(line);
            runPending();
        },
        [this] {
            sayLineSkipped();
            runPending();
        },
        [this] {
            inputOpen_ = false;
            runPending();
        });
}

bool ContainerHost::queueTypedLine(const std::string& line) {
    std::string error;
    auto commands = parseSessionScript(line, error);
    if (!commands) {
        printLine("Zov_Chorus: " + error);
        return false;
    }
    pending_.insert(pending_.end(), commands->begin(), commands->end());
    return true;
}

void ContainerHost::sayLineSkipped() {
    printLine("Zov_Chorus: a typed line longer than " + std::to_string(CommandInput::kLongestLineBytes) +
              " bytes was skipped");
}

void ContainerHost::quit() {
    quitting_ = true;
    RunLoop::main().stop();
}

bool ContainerHost::finish() {
    // The screenshot takes its time; the sound is what the session asked.
    holdSound();
    if (options_.screen) {
        screenshot(*options_.screen);
    }
    if (const auto silent = screen_->enginePlayer()->silentStarts(); silent > 0) {
        printLine("Zov_Chorus: " + std::string(silent == 1 ? "a play" : "plays") +
                  " found no demo loop that can be played in " +
                  platform::foundation::Bundle::main().bundlePath() + ", so the session played silence.");
        failed_ = true;
    }
    // The loop went through an effect that could not render, and was silent
    // there: the sound is not what the session asked for.
    if (const auto player = screen_->enginePlayer(); player->effectRenderFailures() > 0) {
        printLine("Zov_Chorus: the effect cannot render " + player->effectRenderFailure() +
                  ", so the session played silence in its place.");
        failed_ = true;
    }
    // Something of the session could not be done for want of a thread (its
    // line said what).
    if (platform::refusedThreadStarts() > 0) {
        printLine("Zov_Chorus: the session failed: a thread it needed could not be started.");
        failed_ = true;
    }
    const bool finished = finishSound() && !failed_;
    return !missedTheEffect() && finished;
}

bool ContainerHost::missedTheEffect() const {
    const auto manager = screen_->extensionManager();
    if (!effectAsked_ || (manager && manager->hasLoadedEffect())) {
        return false;
    }
    const bool played = screen_->enginePlayer()->hasPlayed();
    printLine(std::string("Zov_Chorus: ") +
              (manager && !manager->hasFinishedStartingUp() ? "the effect was still loading when the session ended"
                                                            : "no effect could be loaded") +
              (played ? ", so the session's sound was made without the effect." : ", so the plug-in area stayed empty."));
    return true;
}

bool ContainerHost::finishSound() {
    // What a failed session played is not what was asked for: the file
    // that stood there stays as it was.
    if (failed_) {
        bool written = true;
        if (offlineFile_) {
            offlineFile_->discard();
        } else {
            // The sound went to the sound card where there is one: there is
            // no file to speak of.
            written = ae::discardOutputFile().opened || soundIntoFile_;
        }
        if (written) {
            printLine("Zov_Chorus: the session failed, so " + options_.out + " is left as it was.");
        }
        return false;
    }
    std::int64_t frames = 0;
    if (offlineFile_) {
        frames = offlineFile_->length();
        platform::Error error;
        if (frames == 0 && !soundFailed_) {
            offlineFile_->discard();
        } else if (!offlineFile_->close(&error)) {
            cannotWriteTheSound(error, offlineFile_->keptPath());
            return false;
        }
    } else {
        const auto written = ae::finishOutputFile();
        // The sound went to the sound card where there is one: there is no
        // file to speak of. Where it would have gone into --out, a window
        // that played nothing says so as a headless session does.
        if (!written.opened && !soundIntoFile_) {
            return true;
        }
        if (written.error) {
            cannotWriteTheSound(*written.error, written.keptAt);
            return false;
        }
        frames = written.frames;
    }
    // On both clocks, a session that played nothing replaces nothing.
    printLine(frames > 0 ? "Zov_Chorus: the session's sound is in " + options_.out
                         : "Zov_Chorus: nothing was played, so nothing was written to " + options_.out + ".");
    return true;
}

void ContainerHost::cannotWriteTheSound(const platform::Error& error, const std::string& keptAt) const {
    printLine("Zov_Chorus: the session's sound cannot be written to " + options_.out + ": " +
              error.localizedDescription + (keptAt.empty() ? "." : "; it is kept in " + keptAt + "."));
}

}  // namespace zov
