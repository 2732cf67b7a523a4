// The tool that renders the preset browser for a person to look at, run as
// a person runs it.

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// `environment` ("NAME=value ") goes before the tool's name.
zov::test::ProgramRun runTool(const std::string& arguments, const fs::path& from, const std::string& environment = "") {
    return zov::test::runProgram("cd '" + from.string() + "' && " + environment + "'" +
                                 std::string(ZOV_RENDER_PRESET_BROWSER) + "' " + arguments);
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

// Without --home the tool keeps its container in the folder for temporary
// files. A TMPDIR that is missing or a file used to end it with SIGABRT
// (an uncaught exception); it is passed over for /tmp.
TEST(RenderPresetBrowserTool, RendersWhereverTMPDIRPoints) {
    zov::test::TempDir dir;
    zov::test::writeFile(dir / "file", "");
    for (const char* tmpdir : {"missing", "file"}) {
        SCOPED_TRACE(tmpdir);
        const auto run = runTool("-o browser.png", dir.path(), "TMPDIR='" + (dir / tmpdir).string() + "' ");
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(fs::is_regular_file(dir / "browser.png"));
        fs::remove(dir / "browser.png");
    }
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
