// The built application, run as a person would script it: headless,
// offline, with the effect it finds in the build's components folder, or
// with none.

#include "app/main_storyboard.h"
#include "platform/ui/image.h"
#include "tests/app/application_run.h"
#include "tests/app/screen_checks.h"
#include "tests/support/audio_files.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

using zov::test::AppRun;
using zov::test::exitStatus;
using zov::test::runApplication;

class ContainerSession : public testing::Test {
protected:
    // One offline session of 3 s with loop 12 (seed 1), playing with the
    // plug-in area shown, a screenshot taken while it plays; `status` is
    // what it ends with (1 where no effect is loaded).
    AppRun session(const std::string& name, const std::vector<std::string>& more = {}, int status = 0) {
        std::vector<std::string> arguments = {"--offline", "--seed", "1", "--out", (dir / (name + ".wav")).string(),
                                              "--screen", (dir / (name + ".png")).string(), "--script",
                                              "unit; play; wait 3; screen " + (dir / (name + "-playing.png")).string() +
                                                  "; stop"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        auto run = runApplication(arguments);
        EXPECT_EQ(exitStatus(run), status) << run.output.substr(0, 4000);
        return run;
    }

    zov::test::TempDir dir;
};

TEST_F(ContainerSession, PlaysTheLoopThroughTheChorusTheSameEveryTime) {
    const auto wet = session("wet");
    EXPECT_THAT(wet.output, HasSubstr("AUExtensionManager: Performed audio unit connection."));
    EXPECT_THAT(wet.output, HasSubstr("AUEnginePlayer: Audio engine starting."));
    EXPECT_THAT(wet.output, HasSubstr("Zov_Chorus: the session's sound is in " + (dir / "wet.wav").string()));
    EXPECT_THAT(wet.output, HasSubstr("Zov_Chorus: the screen is in " + (dir / "wet.png").string()));
    fs::create_directory(dir / "no effects");
    const auto dry = session("dry", {"--components", (dir / "no effects").string()}, 1);
    EXPECT_THAT(dry.output, HasSubstr("ERROR: There were no audio units found."));
    EXPECT_THAT(dry.output, HasSubstr(zov::test::kPlayedWithoutTheEffect));
    session("again");

    const auto chorused = zov::test::readAudioFile(dir / "wet.wav");
    const auto loop = zov::test::readAudioFile(dir / "dry.wav");
    const auto repeated = zov::test::readAudioFile(dir / "again.wav");
    ASSERT_EQ(chorused.channels, 2u);
    EXPECT_EQ(chorused.sampleRate, 48000.0);
    EXPECT_EQ(chorused.frames, 3 * 48000);
    ASSERT_EQ(loop.frames, chorused.frames);
    EXPECT_EQ(repeated.samples, chorused.samples) << "offline, a session gives the same samples every time";
    const auto n = static_cast<std::size_t>(loop.frames);
    for (std::uint32_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const std::span<const float> dryChannel(loop.channel(c), n);
        const std::span<const float> wetChannel(chorused.channel(c), n);
        EXPECT_GT(zov::test::rms(dryChannel), 0.02) << "the loop sounds";
        EXPECT_LT(zov::test::snrDb(dryChannel, wetChannel), 10.0) << "the chorus is heard against the dry loop";
        EXPECT_GT(zov::test::rms(wetChannel), 0.5 * zov::test::rms(dryChannel));
    }
}

TEST_F(ContainerSession, TheScreenshotShowsTheButtonsAndTheEditor) {
    session("screen");
    const auto playing = platform::ui::UIImage::fromFile((dir / "screen-playing.png").string());
    const auto stopped = platform::ui::UIImage::fromFile((dir / "screen.png").string());
    ASSERT_TRUE(playing && stopped);
    EXPECT_EQ(playing->pixelWidth(), zov::MainStoryboard::kWidth);
    EXPECT_EQ(playing->pixelHeight(), zov::MainStoryboard::kHeight);
    // Play and stop share a place; the title's ink differs between them.
    int differing = 0;
    for (int y = 12; y < 52; ++y) {
        for (int x = 152; x < 272; ++x) {
            differing += playing->pixel(x, y) != stopped->pixel(x, y) ? 1 : 0;
        }
    }
    EXPECT_GT(differing, 20) << "\"Stop\" while playing, \"Play\" after";
    // The buttons' faces on the bar, and the effect's editor over most of
    // the plug-in area below it.
    EXPECT_TRUE(zov::test::isColour(playing->pixel(20, 14), zov::MainStoryboard::kButtonColor));
    EXPECT_TRUE(zov::test::isColour(playing->pixel(500, 4), zov::MainStoryboard::kBarColor));
    EXPECT_GT(zov::test::pluginAreaDrawn(*playing), 0.5);
}

// A finger on the editor right after the unit button, before anything has
// drawn the screen: a drag up on the Effect Bypass switch turns it on, and
// the loop then plays as if there were no effect.
TEST_F(ContainerSession, AScriptedTouchWorksOnTheEditorBeforeAnythingIsDrawn) {
    const auto run = [this](const std::string& name, const std::string& touches, int status,
                            const std::vector<std::string>& more = {}) {
        std::vector<std::string> arguments = {"--offline", "--seed", "1", "--out", (dir / (name + ".wav")).string(),
                                              "--script", "unit; " + touches + "play; wait 1; stop"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        const auto result = runApplication(arguments);
        EXPECT_EQ(exitStatus(result), status) << result.output.substr(0, 4000);
        return result;
    };
    const auto touched = run("touched", "touch begin 490,370; touch move 490,314; touch end 490,314; ", 0);
    EXPECT_THAT(touched.output, HasSubstr("ZovParametricView: Current editing mode is 'value1'."));
    EXPECT_THAT(touched.output, HasSubstr("unit received parameter : address:1, value:1.000000"));
    fs::create_directory(dir / "no effects");
    const auto without = run("without", "", 1, {"--components", (dir / "no effects").string()});
    EXPECT_THAT(without.output, HasSubstr(zov::test::kPlayedWithoutTheEffect));
    const auto bypassed = zov::test::readAudioFile(dir / "touched.wav");
    const auto loop = zov::test::readAudioFile(dir / "without.wav");
    ASSERT_EQ(bypassed.frames, 48000);
    EXPECT_EQ(bypassed.samples, loop.samples) << "the effect is bypassed from the start";
}

// A script's finger presses what a person sees: the bar's Unit button, then,
// with the help screen over everything, the manual (not the editor below it)
// and the help screen's Done; after that the editor again.
TEST_F(ContainerSession, AScriptPressesWhatShowsAndClosesTheHelpScreen) {
    const std::string bypassDrag = "touch begin 490,370; touch move 490,314; touch end 490,314; ";
    const auto run = runApplication(
        {"--offline", "--seed", "1", "--out", (dir / "help.wav").string(), "--script",
         "touch begin 76,32; touch end 76,32; help; " + bypassDrag + "touch begin 972,26; touch end 972,26; " +
             bypassDrag + "play; wait 0.5; stop"});
    EXPECT_EQ(run.status, 0) << run.output.substr(0, 4000);
    const std::string help = "\nShowHelp\n";
    const std::string bypassed = "ZovParametricView: Current editing mode is 'value1'.";
    ASSERT_THAT(run.output, HasSubstr(help));
    ASSERT_THAT(run.output, HasSubstr(bypassed)) << "the Unit button showed the editor, and Done uncovered it";
    EXPECT_GT(run.output.find(bypassed), run.output.find(help));
    EXPECT_EQ(run.output.find(bypassed), run.output.rfind(bypassed)) << "the drag on the help screen missed the editor";
    EXPECT_THAT(run.output, testing::Not(HasSubstr("covered by the help screen")));
    EXPECT_THAT(run.output, HasSubstr("AUEnginePlayer: Audio engine starting."));
}

// The document pickers the preset browser opens are screens of their own,
// which a script uses as a person does, with a finger on their rows and
// buttons: Import opens a folder of the home folder, goes Up and picks a
// preset, which the editor imports; Export opens a folder and exports into
// it; Cancel closes either. After each, Play answers. The picker used to
// lay an empty screen over the window that took every touch for good.
TEST_F(ContainerSession, ThePresetBrowsersPickersPickOrCancelAndEveryControlAnswersAfter) {
    const fs::path home = dir / "home";
    const fs::path container = dir / "container";
    const fs::path factory = fs::path(ZOV_COMPONENTS_DIR) / "Riv_Eriruz_Erazudare.appex/Presets";
    // Its rows: "a folder", "My Chorus.aupreset", "notes.txt".
    fs::create_directories(home / "a folder");
    fs::copy_file(factory / "Paris Chorus.aupreset", home / "My Chorus.aupreset");
    fs::copy_file(factory / "Rome Chorus.aupreset", home / "a folder/Deep.aupreset");
    zov::test::writeFile(home / "notes.txt", "notes");

    const auto tap = [](int x, int y) {
        const std::string at = std::to_string(x) + "," + std::to_string(y);
        return "touch begin " + at + "; touch end " + at + "; ";
    };
    const std::string presets = tap(500, 118), import = tap(854, 32), exportFirst = tap(958, 136);
    const std::string cancel = tap(64, 32), up = tap(64, 78), exportHere = tap(960, 32);
    const auto row = [&](int n) { return tap(300, 136 + 56 * n); };
    const std::string playAndStop = tap(212, 32) + tap(212, 32);
    const std::string script = "unit; " +                                                          //
                               presets + import + row(0) + up + row(1) + playAndStop +             //
                               presets + import + cancel + playAndStop +                           //
                               presets + exportFirst + row(0) + exportHere + playAndStop +         //
                               presets + exportFirst + cancel + tap(212, 32) + "wait 0.2; stop";
    const auto run = runApplication({"--offline", "--seed", "1", "--out", (dir / "pickers.wav").string(), "--script",
                                     script},
                                    {}, "HOME='" + home.string() + "' ZOV_CONTAINER_HOME='" + container.string() + "' ");
    ASSERT_EQ(run.status, 0) << run.output.substr(0, 4000);
    const auto count = [&](const std::string& line) {
        std::size_t n = 0;
        for (auto at = run.output.find(line); at != std::string::npos; at = run.output.find(line, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("AUEnginePlayer: Audio engine starting."), 4u) << run.output.substr(0, 4000);
    EXPECT_EQ(count("The document picker was canceled."), 2u);
    EXPECT_EQ(count("showPresets"), 4u);

    const auto user = container / "Documents/Presets/User";
    const auto same = [](const fs::path& a, const fs::path& b) {
        return fs::exists(a) && zov::test::readFile(a) == zov::test::readFile(b);
    };
    EXPECT_TRUE(same(user / "My Chorus.aupreset", factory / "Paris Chorus.aupreset")) << "imported";
    EXPECT_TRUE(fs::exists(home / "My Chorus.aupreset")) << "the person's file stays where it was";
    EXPECT_FALSE(fs::exists(user / "Deep.aupreset"));
    EXPECT_TRUE(same(home / "a folder/Abu Dhabi Chorus.aupreset", factory / "Abu Dhabi Chorus.aupreset")) << "exported";
    EXPECT_EQ(std::distance(fs::directory_iterator(home / "a folder"), {}), 2);
}

// Folders named on the command line may be relative to where it starts,
// and --help says which ones it uses when none are named.
TEST_F(ContainerSession, FoldersAreTakenRelativeToTheCurrentFolderAndHelpNamesTheDefaults) {
    const fs::path components(ZOV_COMPONENTS_DIR);
    const auto relative = runApplication({"--offline", "--out", (dir / "relative.wav").string(), "--components",
                                          components.filename().string(), "--script", "unit"},
                                         components.parent_path());
    EXPECT_EQ(relative.status, 0) << relative.output.substr(0, 4000);
    EXPECT_THAT(relative.output, HasSubstr("AUExtensionManager: Performed audio unit connection."));
    EXPECT_THAT(relative.output, testing::Not(HasSubstr("absolute path")));

    const auto help = runApplication({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.output, HasSubstr("(default " + components.string() + ")"));
    EXPECT_THAT(help.output, HasSubstr("(default " + fs::path(ZOV_APPLICATION).parent_path().string() + ")"));
}

// The application these tests start keeps its documents, presets and
// settings in a folder of the tests' own: it installs the factory presets
// into its container folder, which is otherwise in the home of whoever runs
// the tests.
TEST_F(ContainerSession, ARunLeavesTheHomeOfWhoeverRunsTheTestsAlone) {
    const zov::test::TempDir home;
    const auto run = runApplication({"--offline", "--out", (dir / "home.wav").string(), "--script", "unit"}, {},
                                    "export HOME='" + home.str() + "'; unset XDG_DATA_HOME; ");
    EXPECT_EQ(run.status, 0) << run.output.substr(0, 4000);
    EXPECT_THAT(run.output, HasSubstr("AUExtensionManager: Performed audio unit connection."));
    EXPECT_TRUE(fs::is_empty(home.path())) << "wrote into " << home.str();
}

// As `make run` starts it without a display: the editor shown, the loop
// played in real time into the session file for --seconds, to the frame
// (the screen, written at the end, takes its time with the sound held).
TEST_F(ContainerSession, WithoutADisplayItPlaysForAWhileAndLeavesTheSoundAndTheScreen) {
    const auto sound = dir / "session.wav";
    const auto screen = dir / "screen.png";
    const auto run = runApplication({"--seconds", "0.75", "--out", sound.string(), "--screen", screen.string()});
    EXPECT_EQ(run.status, 0) << run.output.substr(0, 4000);
    EXPECT_THAT(run.output, HasSubstr("the session runs headless"));
    EXPECT_THAT(run.output, HasSubstr("AUExtensionManager: Performed audio unit connection."));
    EXPECT_THAT(run.output, HasSubstr("Zov_Chorus: the session's sound is in " + sound.string()));
    EXPECT_THAT(run.output, HasSubstr("Zov_Chorus: the screen is in " + screen.string()));
    const auto played = zov::test::readAudioFile(sound);
    ASSERT_EQ(played.channels, 2u);
    EXPECT_EQ(played.frames, 36000);
    EXPECT_GT(zov::test::rms({played.channel(0), static_cast<std::size_t>(played.frames)}), 0.02);
    const auto shown = platform::ui::UIImage::fromFile(screen.string());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->pixelWidth(), zov::MainStoryboard::kWidth);
    EXPECT_GT(zov::test::pluginAreaDrawn(*shown), 0.5) << "the editor is shown";
}

// Two plays with a pause between, a screenshot drawn in the middle of the
// first: in real time, as offline, the session's file holds both plays, the
// first first, each exactly as long as its waits, and nothing of the pause
// nor of the time the screenshot took, sample for sample what the offline
// clock renders. Without the effect, whose sweep runs on from the engine's
// start, each play's sound is the loop itself.
TEST_F(ContainerSession, TheSessionFileKeepsEveryPlayWhicheverClockDrivesTheEngine) {
    fs::create_directory(dir / "no effects");
    const std::string script = "unit; play; wait 0.6; screen " + (dir / "playing.png").string() +
                               "; wait 0.4; stop; wait 0.5; play; wait 0.9999; stop";
    const auto run = [&](const std::string& name, std::vector<std::string> more) {
        more.insert(more.end(), {"--seed", "1", "--components", (dir / "no effects").string(), "--out",
                                 (dir / name).string(), "--script", script});
        const auto result = runApplication(more);
        EXPECT_EQ(exitStatus(result), 1) << result.output.substr(0, 4000);
        EXPECT_THAT(result.output, HasSubstr("Zov_Chorus: the session's sound is in " + (dir / name).string() + "\n" +
                                             zov::test::kPlayedWithoutTheEffect));
        return zov::test::readAudioFile(dir / name);
    };
    const auto exact = run("offline.wav", {"--offline"});
    const auto played = run("twice.wav", {});
    ASSERT_EQ(exact.frames, 48000 + 47995);
    ASSERT_EQ(played.frames, exact.frames) << "every wait to the frame";
    EXPECT_TRUE(played.samples == exact.samples) << "the same sound on both clocks";
}

// A session file that cannot be written whole (a full disk) is reported and
// not claimed, the run fails, and the file that stood there stays as it was,
// with nothing left beside it: offline at once, in real time at the end.
TEST_F(ContainerSession, AFullDiskIsReportedAndTheOldFileKept) {
    zov::test::TinyFileSystem disk(dir / "disk", 64 * 1024);
    // Where nothing can be mounted, files are kept small instead (the shell's
    // limit is in blocks of 512 or 1024 bytes), as a person's limit would:
    // the signal of a write past it ends no session.
    const std::string limit = disk.mounted() ? "" : "ulimit -f 64; ";
    if (!disk.mounted()) {
        fs::create_directories(disk.path());
    }
    const auto out = (disk.path() / "session.wav").string();
    zov::test::writeFile(out, "the last session");
    for (const bool offline : {true, false}) {
        SCOPED_TRACE(offline ? "offline" : "real time");
        std::vector<std::string> arguments = {"--out", out, "--script", "unit; play; wait 2; stop"};
        if (offline) {
            arguments.push_back("--offline");
        }
        const auto run = runApplication(arguments, {}, limit);
        EXPECT_EQ(exitStatus(run), 1) << run.output.substr(0, 4000);
        EXPECT_THAT(run.output, HasSubstr("Zov_Chorus: the session's sound cannot be written to " + out + ": " +
                                          (disk.mounted() ? "No space left on device." : "File too large.")));
        EXPECT_THAT(run.output, testing::Not(HasSubstr("the session's sound is in")));
        EXPECT_EQ(zov::test::readFile(out), "the last session");
        EXPECT_EQ(std::distance(fs::directory_iterator(disk.path()), fs::directory_iterator()), 1)
            << "no part of the session is left beside it";
    }
    // A disk that takes not even the first cycle: the session failed, it did
    // not play nothing.
    fs::create_directory(dir / "first");
    const auto first = (dir / "first" / "session.wav").string();
    zov::test::writeFile(first, "the last session");
    const auto run = runApplication({"--offline", "--out", first, "--script", "unit; play; wait 1; stop"}, {},
                                    "ulimit -f 1; ");
    EXPECT_EQ(exitStatus(run), 1) << run.output.substr(0, 4000);
    EXPECT_THAT(run.output, HasSubstr("Zov_Chorus: the session's sound cannot be written to " + first + ": File too large."));
    EXPECT_EQ(zov::test::readFile(first), "the last session");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "first"), fs::directory_iterator()), 1);
}

// What stands at the paths of the screen and the sound stays what it is: a
// device or a FIFO is written into or refused, never replaced by a file.
TEST_F(ContainerSession, DevicesAndPipesAreWrittenIntoNeverReplaced) {
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    const auto piped = runApplication({"--offline", "--out", (dir / "sound.wav").string(), "--screen",
                                       (dir / "pipe.png").string(), "--script", "unit"});
    EXPECT_THAT(piped.output, HasSubstr("Zov_Chorus: the screen cannot be written: cannot write '" +
                                        (dir / "pipe.png").string() + "': No one reads from the pipe"));
    EXPECT_TRUE(fs::is_fifo(dir / "pipe.png"));

    // A reader that goes before the sound is whole (it grows in the
    // temporary folder until then): the session fails, and nothing of it is
    // left there.
    const auto pipe = (dir / "pipe.wav").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    {
        zov::test::RunningApplication app({"--offline", "--out", pipe, "--script", "unit; play; wait 1"});
        ASSERT_TRUE(app.waitFor("AUEnginePlayer: Audio engine starting.")) << app.output();
        ::close(std::exchange(reader, -1));
        const int status = app.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << app.output().substr(0, 4000);
        EXPECT_THAT(app.output(), HasSubstr("Zov_Chorus: the session's sound cannot be written to " + pipe +
                                            ": Broken pipe."));
        const std::string grown = ".partial-" + std::to_string(app.pid()) + "-";
        for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
            EXPECT_FALSE(entry.path().filename().string().starts_with(grown)) << entry.path();
        }
    }

    if (!zov::test::makeCharacterDevice(dir / "full.wav", 1, zov::test::kFullDevice) ||
        !zov::test::makeCharacterDevice(dir / "null.png", 1, zov::test::kNullDevice)) {
        GTEST_SKIP() << "device nodes cannot be made here";
    }
    const auto run = runApplication({"--offline", "--out", (dir / "full.wav").string(), "--screen",
                                     (dir / "null.png").string(), "--script", "unit; play; wait 0.5"});
    EXPECT_EQ(exitStatus(run), 1) << run.output.substr(0, 4000);
    EXPECT_THAT(run.output, HasSubstr("Zov_Chorus: the screen is in " + (dir / "null.png").string()));
    EXPECT_THAT(run.output, HasSubstr("Zov_Chorus: the session's sound cannot be written to " +
                                      (dir / "full.wav").string() + ": No space left on device."));
    EXPECT_TRUE(fs::is_character_file(dir / "full.wav"));
    EXPECT_TRUE(fs::is_character_file(dir / "null.png"));
}

// An --out that cannot be written ends the run before anything plays,
// plainly and with one exit status, whichever clock would drive the engine
// (no longer a crash at exit now and then: the search for the effect is
// finished before the process ends). A name of a kind no writer takes is
// told which ones are written.
TEST_F(ContainerSession, AnOutputThatCannotBeWrittenIsSaidPlainly) {
    struct Case {
        std::string out;
        std::string reason;
    };
    // Where no file can be made, inside the test's own folder.
    const Case cases[] = {
        {(dir / "missing" / "x.wav").string(), "No such file or directory."},
        {(dir / "x.txt").string(),
         "Audio files are written as .wav, .aif, .aiff, .caf, .flac, .ogg, .m4a, .mp4 or .mp3 only."},
        {(dir / "folder.wav").string(), "Is a directory."},
    };
    fs::create_directory(dir / "folder.wav");
    for (const bool offline : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE((offline ? "offline " : "real time ") + c.out);
            std::vector<std::string> arguments = {"--out", c.out, "--script", "unit; play; wait 1"};
            if (offline) {
                arguments.push_back("--offline");
            }
            const auto run = runApplication(arguments);
            EXPECT_EQ(exitStatus(run), 1) << run.output.substr(0, 4000);
            EXPECT_THAT(run.output, HasSubstr("Zov_Chorus: the session's sound cannot be written to " + c.out + ": " +
                                              c.reason));
            EXPECT_THAT(run.output, testing::Not(HasSubstr("Audio engine starting")));
            EXPECT_THAT(run.output, testing::Not(HasSubstr("Fatal error")));
        }
    }
}

// A session that plays nothing says so and leaves the file at --out as it
// was, whichever clock drives it, scripted or for no time at all.
TEST_F(ContainerSession, ASessionThatPlaysNothingSaysSoAndReplacesNothing) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"offline", {"--offline", "--script", "unit; wait 0.5"}},
        {"real time", {"--script", "unit; wait 0.5"}},
        {"offline, no time", {"--offline", "--seconds", "0"}},
        {"real time, no time", {"--seconds", "0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = dir / c.name;
        fs::create_directory(folder);
        const auto out = folder / "old.wav";
        zov::test::writeFile(out, "the last session");
        auto arguments = c.arguments;
        arguments.insert(arguments.end(), {"--out", out.string()});
        const auto run = runApplication(arguments);
        EXPECT_EQ(run.status, 0) << run.output.substr(0, 4000);
        EXPECT_THAT(run.output, HasSubstr("Zov_Chorus: nothing was played, so nothing was written to " + out.string() + "."));
        EXPECT_THAT(run.output, testing::Not(HasSubstr("the session's sound is in")));
        EXPECT_EQ(zov::test::readFile(out), "the last session");
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1) << "nothing left beside it";
    }
}

}  // namespace
