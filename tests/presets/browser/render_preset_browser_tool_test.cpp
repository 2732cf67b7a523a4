// The tool that renders the preset browser for a person to look at, run as
// a person runs it.

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int status = -1;
    std::string output;
};

ToolRun runTool(const std::string& arguments, const fs::path& from) {
    const std::string command =
        "cd '" + from.string() + "' && '" + std::string(ZOV_RENDER_PRESET_BROWSER) + "' " + arguments + " 2>&1";
    ToolRun run;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
        const int status = ::pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return run;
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
