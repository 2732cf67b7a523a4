// The built application, run as a person would script it: headless,
// offline, with the effect it finds in the build's components folder, or
// with none.

#include "app/main_storyboard.h"
#include "platform/ui/image.h"
#include "tests/app/screen_checks.h"
#include "tests/support/audio_files.h"
#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

struct AppRun {
    int status = -1;
    std::string output;
};

// Runs the application with `arguments` (quoted here, none holds a quote),
// without a display, in the working folder `from` when one is given.
AppRun runApplication(const std::vector<std::string>& arguments, const fs::path& from = {}) {
    std::string command = from.empty() ? "" : "cd '" + from.string() + "' && ";
    command += "env -u DISPLAY -u WAYLAND_DISPLAY '" + std::string(ZOV_APPLICATION) + "'";
    for (const auto& argument : arguments) {
        command += " '" + argument + "'";
    }
    command += " 2>&1 < /dev/null";
    AppRun run;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
        run.output.append(buffer, n);
    }
    run.status = ::pclose(pipe);
    return run;
}

class ContainerSession : public testing::Test {
protected:
    // One offline session of 3 s with loop 12 (seed 1), playing with the
    // plug-in area shown, a screenshot taken while it plays.
    AppRun session(const std::string& name, const std::vector<std::string>& more = {}) {
        std::vector<std::string> arguments = {"--offline", "--seed", "1", "--out", (dir / (name + ".wav")).string(),
                                              "--screen", (dir / (name + ".png")).string(), "--script",
                                              "unit; play; wait 3; screen " + (dir / (name + "-playing.png")).string() +
                                                  "; stop"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        auto run = runApplication(arguments);
        EXPECT_EQ(run.status, 0) << run.output.substr(0, 4000);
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
    const auto dry = session("dry", {"--components", (dir / "no effects").string()});
    EXPECT_THAT(dry.output, HasSubstr("ERROR: There were no audio units found."));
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
    const auto run = [this](const std::string& name, const std::string& touches,
                            const std::vector<std::string>& more = {}) {
        std::vector<std::string> arguments = {"--offline", "--seed", "1", "--out", (dir / (name + ".wav")).string(),
                                              "--script", "unit; " + touches + "play; wait 1; stop"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        const auto result = runApplication(arguments);
        EXPECT_EQ(result.status, 0) << result.output.substr(0, 4000);
        return result;
    };
    const auto touched = run("touched", "touch begin 490,370; touch move 490,314; touch end 490,314; ");
    EXPECT_THAT(touched.output, HasSubstr("ZovParametricView: Current editing mode is 'value1'."));
    EXPECT_THAT(touched.output, HasSubstr("unit received parameter : address:1, value:1.000000"));
    fs::create_directory(dir / "no effects");
    run("without", "", {"--components", (dir / "no effects").string()});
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

// As `make run` starts it without a display: the editor shown, the loop
// played in real time into the session file for --seconds, the screen
// written at the end.
TEST_F(ContainerSession, WithoutADisplayItPlaysForAWhileAndLeavesTheSoundAndTheScreen) {
    const auto sound = dir / "session.wav";
    const auto screen = dir / "screen.png";
    const auto run = runApplication({"--seconds", "1", "--out", sound.string(), "--screen", screen.string()});
    EXPECT_EQ(run.status, 0) << run.output.substr(0, 4000);
    EXPECT_THAT(run.output, HasSubstr("the session runs headless"));
    EXPECT_THAT(run.output, HasSubstr("AUExtensionManager: Performed audio unit connection."));
    EXPECT_THAT(run.output, HasSubstr("Zov_Chorus: the session's sound is in " + sound.string()));
    EXPECT_THAT(run.output, HasSubstr("Zov_Chorus: the screen is in " + screen.string()));
    const auto played = zov::test::readAudioFile(sound);
    ASSERT_EQ(played.channels, 2u);
    EXPECT_GT(played.frames, 0.9 * 48000);
    EXPECT_GT(zov::test::rms({played.channel(0), static_cast<std::size_t>(played.frames)}), 0.02);
    const auto shown = platform::ui::UIImage::fromFile(screen.string());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->pixelWidth(), zov::MainStoryboard::kWidth);
    EXPECT_GT(zov::test::pluginAreaDrawn(*shown), 0.5) << "the editor is shown";
}

}  // namespace
