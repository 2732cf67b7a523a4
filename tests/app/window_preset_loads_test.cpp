// A day of preset loads in the editor's window, in a process of its own on
// a virtual display (Xvfb): the banner that says so is drawn at a scale of
// its own in each picture as it grows in, and whatever the text it shows
// takes for a scale is kept no longer than a few scales' worth. Each load
// used to keep the fonts of every scale it was drawn at (0.24 to 0.5 MB a
// load on a busy machine, which draws the banner at other scales each time).

#include "tests/app/preset_loads_in_a_window.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

#include <gtest/gtest.h>

#include <string>

namespace window_preset_loads {

using zov::test::PresetLoadsInAWindow;

constexpr double kMiB = 1 << 20;

// Fifty loads, a thousand pictures of the banner at scales never drawn
// before: after the first ten, what the heap holds levels off. Kept fonts
// cost about 30 kB a scale, over half a megabyte every load here; the bound
// is what 30 scales would keep.
class HeapLevelsOffRole : public testing::Test {
    void TestBody() override {
        const auto arguments = zov::test::childArguments();
        ASSERT_EQ(arguments.size(), 1u);
        std::string why;
        const auto loads = PresetLoadsInAWindow::open(arguments[0], &why);
        ASSERT_TRUE(loads) << why;
        std::size_t afterTen = 0;
        while (loads->loads() < 50) {
            ASSERT_TRUE(loads->load(&why)) << why;
            if (loads->loads() == 10) afterTen = PresetLoadsInAWindow::heapInUse();
        }
        const std::size_t afterFifty = PresetLoadsInAWindow::heapInUse();
        EXPECT_LT(static_cast<double>(afterFifty) - static_cast<double>(afterTen), 30 * 30e3)
            << "in use after 10 loads: " << static_cast<double>(afterTen) / kMiB
            << " MiB, after 50: " << static_cast<double>(afterFifty) / kMiB << " MiB";
    }
};
[[maybe_unused]] const bool heapLevelsOffRole = zov::test::registerChildRole<HeapLevelsOffRole>("HeapLevelsOff");

TEST(PresetLoadsInAWindow, TheHeapLevelsOff) {
    if (!zov::test::onPath("Xvfb")) {
        GTEST_SKIP() << "Xvfb is needed (scripts/install-deps installs it)";
    }
    zov::test::TempDir dir;
    const zov::test::VirtualDisplay xvfb(dir.path());
    ASSERT_FALSE(xvfb.name.empty()) << zov::test::readFile(dir / "xvfb.log");
    zov::test::ChildProcess child("HeapLevelsOff", {xvfb.name});
    child.go();
    EXPECT_TRUE(child.finished());
}

}  // namespace window_preset_loads
