#pragma once

#include "app/command_input.h"
#include "app/launch_options.h"
#include "app/session_script.h"
#include "app/view_controller.h"
#include "platform/error.h"
#include "platform/ui/desktop_window.h"
#include "platform/ui/window.h"

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace zov {

// How the container application reaches a person, or a script:
//   - with a display and a sound card, the main screen shows in a desktop
//     window (mouse presses and drags are touches) and the sound goes to
//     the sound card; the session lasts until the window is closed or
//     `quit` (--seconds has no use there, and a line says so);
//   - with a display and no sound card, a session without commands runs
//     headless, as below, for --seconds, and says why; one with commands
//     (--script, --interactive) shows the window, its sound into the --out
//     file, and says that;
//   - without a display it runs headless: the sound plays in real time into
//     the --out file, for --seconds unless a script says otherwise;
//   - offline, it runs headless and renders the sound as fast as it goes,
//     with the main queue served between cycles of the engine and time
//     moving with the rendered frames, so two runs give the same file.
// The script's commands run in turn, then those typed on standard input
// (--interactive); in real time a wait is counted on the sound clock (see
// soundClockNow()), so what follows it comes where it belongs in the sound
// however long the process was held up. Where the sound goes into the file
// in real time, it is held while commands run and a wait lets it go on for
// as many frames as it asks (see SoundHold), so that the file holds what
// the session asked, to the frame, as offline; it runs freely only while
// the session waits for a person (a typed line, the window). A headless
// session without either presses the unit and play buttons and plays for
// --seconds; a window waits for the person. The screenshot (--screen) is
// taken at the end, with the sound held. On both clocks the sound file is
// of the kind its name asks for, written beside --out and moved there only
// when whole; a file that cannot be written ends the session before it
// plays (offline, also at the first write that fails), and so does a
// screenshot named up front that cannot be; a sound whose name was taken
// meanwhile by what it may not replace is kept beside it under a free name.
// A session fails when its sound or a screenshot cannot be written, a
// play found nothing to play, or a play went through the effect while the
// engine could not allocate it (silent); a session that fails, or plays nothing,
// leaves --out as it was. A session that pressed the unit or play button
// when no effect could be loaded fails as well, its sound kept, and says
// that the sound was made without the effect. A window that the window
// system loses (destroyed under the application, or its display gone), or
// a sound card that fails or goes away, or an engine that cannot start,
// ends the session as a close does, its sound kept; a lost display or
// sound card still fails the run.
// Main thread.
class ContainerHost {
public:
    // The script is parsed at once; none, with the reason in `error`, when
    // it holds a command that does not parse, or a screenshot would be
    // written where the sound goes.
    static std::unique_ptr<ContainerHost> create(LaunchOptions options, std::string& error);

    // Before the application starts: the components and resources folders,
    // where the maker's web page goes (its address printed, and handed to
    // the desktop's browser with --browser), and, unless offline, the
    // display the window will show on. False, with the reason in `error`,
    // where the environment cannot take the resources folder.
    bool configure(std::string& error);
    // As the application's host: runs the session with the key window,
    // whose root is the main screen. The process's exit status.
    int run(const std::shared_ptr<platform::ui::UIWindow>& window);

private:
    ContainerHost(LaunchOptions options, std::vector<SessionCommand> script, std::vector<std::string> screens);

    void playWhenNothingIsAsked();
    int runOffline();
    int runRealTime();
    // Waits for the search for the effect to end, the effect in the engine
    // or none found, and for its editor to be embedded, so a script starts
    // with it there; or for the session to end meanwhile (a window closed).
    void settle();
    // Runs the pending commands up to the next wait; false after `quit`.
    bool runPending();
    // A wait of `seconds`: in frames of the file output where it plays (see
    // SoundHold), else on the sound clock.
    void startWait(double seconds);
    // Runs the pending commands on once the sound clock has come to `until`.
    void waitForSound(std::chrono::steady_clock::time_point until);
    // Runs them on once the file output has rendered `until` frames; a wait
    // whose engine stops meanwhile (a person's stop in a window) lasts its
    // rest on the sound clock.
    void waitForFrames(std::int64_t until);
    // The sound into the file in real time holds while the host runs
    // commands, and goes on while it waits for a person.
    void holdSound() const;
    void letSoundRun() const;
    void execute(const SessionCommand& command);
    void press(const std::shared_ptr<platform::ui::UIButton>& button, const char* name);
    void touch(const SessionCommand& command);
    void screenshot(const std::string& file);
    // Renders `seconds` of sound offline into the session file, serving the
    // main queue and the player's loop bookkeeping after every cycle.
    void renderOffline(double seconds);
    void readStandardInput();
    // A typed line's commands join the pending ones; a line that is no
    // script is said and false.
    bool queueTypedLine(const std::string& line);
    void sayLineSkipped();
    void quit();
    // Takes the screenshot, then finishes the sound, or drops it when the
    // session failed or played nothing, and says which; false when the
    // session failed (see above).
    bool finish();
    bool finishSound();
    // Whether the session asked for the effect (pressed the unit or play
    // button) when none was loaded; says so.
    bool missedTheEffect() const;
    bool screenshotsCanBeWritten() const;
    // The sound was not put at --out; `keptAt`, where not empty, is where
    // it was kept instead.
    void cannotWriteTheSound(const platform::Error& error, const std::string& keptAt = {}) const;

    LaunchOptions options_;
    std::deque<SessionCommand> pending_;
    std::vector<std::string> screens_;  // the screenshots named up front: --screen and the script's
    std::shared_ptr<platform::ui::UIWindow> window_;
    std::shared_ptr<ViewController> screen_;
    std::unique_ptr<platform::ui::DesktopWindow> desktop_;
    std::shared_ptr<platform::audioengine::AVAudioFile> offlineFile_;
    bool soundFailed_ = false;  // offline: a write failed; nothing more is rendered
    bool failed_ = false;       // a screenshot failed, or a play found nothing to play
    bool waiting_ = false;
    bool quitting_ = false;
    bool deviceLost_ = false;  // the sound card failed or went away, or the engine could not start
    bool inputOpen_ = false;
    bool soundIntoFile_ = false;  // in real time, the sound goes into the --out file
    bool effectAsked_ = false;    // the unit or play button was pressed
    std::unique_ptr<CommandInput> input_;  // --interactive, on the real-time clock
};

}  // namespace zov
