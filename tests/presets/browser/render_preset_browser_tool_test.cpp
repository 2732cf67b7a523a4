// The tool that renders the preset browser for a person to look at, run as
// a person runs it.

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

zov::test::ProgramRun runTool(const std::string& arguments, const fs::path& from) {
    return zov::test::runProgram("cd '" + from.string() + "' && '" + std::string(ZOV_RENDER_PRESET_BROWSER) + "' " +
                                 arguments);
}

// --home names a container folder as the application's folders are named: a
// relative one from the current folder; one that does not exist is refused,
// not made.
TEST(RenderPresetBrowserTool, TakesARelativeHomeFromTheCurrentFolderAndRefusesOneThatIsNotThere) {
    zov::test::TempDir dir;
    zov::test::writeFile(dir / "home" / "Documents" / "Presets" / "Factory" / "Warm.aupreset", "<plist/>");
    fs::create_directories(dir / "empty" / "Documents" / "Presets" / "Factory");

    const auto relative = runTool("-o relative.png --home home", dir.path());
    const auto absolute = runTool("-o absolute.png --home '" + (dir / "home").string() + "'", dir.path());
    const auto empty = runTool("-o empty.png --home empty", dir.path());
    for (const auto& run : {relative, absolute, empty}) {
        EXPECT_EQ(run.status, 0) << run.output;
    }
    EXPECT_EQ(zov::test::readFile(dir / "relative.png"), zov::test::readFile(dir / "absolute.png"));
    EXPECT_NE(zov::test::readFile(dir / "relative.png"), zov::test::readFile(dir / "empty.png"))
        << "the folder's preset is shown";

    const auto missing = runTool("-o missing.png --home nowhere", dir.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.output, "zov_render_preset_browser: --home nowhere is no folder\n");
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    EXPECT_FALSE(fs::exists(dir / "missing.png"));
}

}  // namespace
