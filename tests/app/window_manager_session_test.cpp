// How a window session ends as people run it, under a window manager: a
// window that another program destroys (xdotool windowclose, which is
// XDestroyWindow) ends it as a close does, under openbox and under i3, and
// a window session that played nothing says so, however it ends.

#include "platform/audioengine/audio_output.h"
#include "tests/app/window_managers.h"
#include "tests/support/wait_bounds.h"
#include "tests/app/windowed_application.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace window_manager_session {

namespace ae = platform::audioengine;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zov::test::onPath;
using zov::test::WindowedApplication;

// Where a sound card plays the sound, no file is written, and nothing is
// said of one.
bool soundIntoTheFile() {
    return ae::chooseAudioOutput(ae::AudioOutputDestination::automatic, ae::defaultSoundDevice()) ==
           ae::AudioOutputChoice::file;
}

// A play whose first half second is in the file: the screenshot after the
// wait is taken once the wait's sound has been rendered.
void playHalfASecond(WindowedApplication& session) {
    const auto shot = session.dir / "played.png";
    session.app->send("play; wait 0.5; screen " + shot.string());
    ASSERT_TRUE(session.waitForLine("Zov_Chorus: the screen is in " + shot.string(), 1));
}

// The window destroyed by another program, under a window manager that has
// framed it: the session ends as a close does, with the line that says the
// window was lost, its sound (or that there was none) in --out. SDL's
// destroy of the window used to wait for ever for word that it was hidden,
// which the window system never gives of a window that is gone.
TEST(WindowUnderAManager, AWindowAnotherProgramDestroysEndsTheSessionAsACloseDoes) {
    if (!onPath("Xvfb") || !onPath("xdotool")) {
        GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/install-deps installs them)";
    }
    for (const std::string manager : {"openbox", "i3"}) {
        for (const bool played : {true, false}) {
            SCOPED_TRACE(manager + (played ? ", after a play" : ", nothing played"));
            WindowedApplication session;
            std::optional<zov::test::Child> openbox;
            std::optional<zov::test::I3> i3;
            if (manager == "openbox") {
                if (!onPath("openbox")) {
                    GTEST_SKIP() << "openbox is needed (scripts/install-deps installs it)";
                }
                ASSERT_TRUE(zov::test::startWindowManager(session, openbox));
            } else {
                i3.emplace(session);
                if (!i3->why.empty()) {
                    GTEST_SKIP() << i3->why;
                }
            }
            ASSERT_TRUE(session.start());
            if (played) {
                playHalfASecond(session);
            }
            session.xdotool("windowclose " + std::to_string(session.window));
            const auto status = session.app->exitStatus();
            ASSERT_TRUE(status.has_value()) << "the session still runs " << zov::test::secondsText(zov::test::patience())
                                            << " s after its window was destroyed; its threads:\n"
                                            << zov::test::whatItsThreadsDo(session.app->pid) << session.log();
            EXPECT_EQ(*status, 0) << session.log();
            const std::string log = session.log();
            EXPECT_NE(log.find("Zov_Chorus: the window was lost (the window system reported an error: "),
                      std::string::npos)
                << log;
            EXPECT_EQ(log.find("X Error"), std::string::npos) << log;
            const auto out = session.dir / "session.wav";
            if (soundIntoTheFile()) {
                EXPECT_NE(log.find(played ? "Zov_Chorus: the session's sound is in " + out.string()
                                          : "Zov_Chorus: nothing was played, so nothing was written to " +
                                                out.string() + "."),
                          std::string::npos)
                    << log;
                EXPECT_EQ(fs::exists(out), played);
            }
        }
    }
}

// A window session that played nothing says so where its sound would have
// gone into --out, as a headless one does, and leaves the file there as it
// was: ended by `quit`, closed as the window manager asks a window to
// close, or its display lost (which fails the run). It used to say nothing.
TEST(WindowSessionThatPlayedNothing, SaysSoAsAHeadlessSessionDoes) {
    if (!onPath("Xvfb") || !onPath("xdotool")) {
        GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/install-deps installs them)";
    }
    if (!soundIntoTheFile()) {
        GTEST_SKIP() << "a sound card plays the window's sound here: no file is written, and nothing said of one";
    }
    enum class Ending { quit, closed, displayLost };
    for (const Ending ending : {Ending::quit, Ending::closed, Ending::displayLost}) {
        SCOPED_TRACE(static_cast<int>(ending));
        WindowedApplication session;
        const auto out = session.dir / "session.wav";
        zov::test::writeFile(out, "the last session");
        ASSERT_TRUE(session.start());
        switch (ending) {
            case Ending::quit:
                session.app->send("quit");
                break;
            case Ending::closed:
                ASSERT_TRUE(zov::test::askToClose(session.display, session.window));
                break;
            case Ending::displayLost:
                ASSERT_EQ(::kill(session.xvfb.server->pid, SIGTERM), 0);
                break;
        }
        EXPECT_EQ(session.app->exitStatus(), ending == Ending::displayLost ? 1 : 0) << session.log();
        EXPECT_NE(session.log().find("Zov_Chorus: nothing was played, so nothing was written to " + out.string() + "."),
                  std::string::npos)
            << session.log();
        EXPECT_EQ(zov::test::readFile(out), "the last session");
    }
}

}  // namespace window_manager_session
