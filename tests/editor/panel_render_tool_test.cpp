// The tool that renders the editor for a person to look at, run as a
// person runs it.

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Without --home the unit keeps its documents in a folder among the
// temporary files. A TMPDIR that is missing or a file used to end the tool
// with SIGABRT (an uncaught exception); it is passed over for /tmp.
TEST(PanelRenderTool, RendersWhereverTMPDIRPoints) {
    zov::test::TempDir dir;
    zov::test::writeFile(dir / "file", "");
    for (const char* tmpdir : {"missing", "file"}) {
        SCOPED_TRACE(tmpdir);
        const auto run = zov::test::runProgram("cd '" + dir.str() + "' && TMPDIR='" + (dir / tmpdir).string() + "' '" +
                                               std::string(ZOV_PANEL_RENDER) + "' --out panel.png --size 128x128");
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(fs::is_regular_file(dir / "panel.png"));
        fs::remove(dir / "panel.png");
    }
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
