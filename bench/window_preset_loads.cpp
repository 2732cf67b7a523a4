// What a day of preset loads in the editor's window keeps of the heap: the
// allocator's bytes in use after 10 and after 50 loads, each drawing the
// banner that says so ("A preset was loaded.") at 20 scales no picture
// drew before, as a busy machine does as it drops frames of its animation
// (tests/app/preset_loads_in_a_window.h). The editor on a virtual display
// of the benchmark's own (Xvfb), in this process, on a manual clock.
//
// The text layer used to keep the fonts of every scale text was drawn at:
// about 30 kB a scale, 0.6 MB a load here (17.5 MiB after 10 loads, 40.4
// after 50), and no end to it. It now lays out text under a scaling
// transform at its size at rest and draws it at a few sizes only (4.67 and
// 4.69 MiB on 2026-12-16).
#include "tests/app/preset_loads_in_a_window.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using zov::test::PresetLoadsInAWindow;

constexpr double kMiB = 1 << 20;

void BM_HeapAfterPresetLoads(benchmark::State& state) {
    // One run: a process reaches one display, once.
    static bool ran = false;
    if (ran) {
        state.SkipWithError("one run a process");
        return;
    }
    ran = true;
    const zov::test::TempDir dir;
    const zov::test::VirtualDisplay xvfb(dir.path());
    if (xvfb.name.empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    std::string why;
    const auto loads = PresetLoadsInAWindow::open(xvfb.name, &why);
    if (!loads) {
        state.SkipWithError(why.c_str());
        return;
    }
    const double opened = static_cast<double>(PresetLoadsInAWindow::heapInUse());
    double afterTen = 0;
    double afterFifty = 0;
    for (auto _ : state) {
        while (loads->loads() < 50) {
            if (!loads->load(&why)) {
                state.SkipWithError(why.c_str());
                return;
            }
            if (loads->loads() == 10) afterTen = static_cast<double>(PresetLoadsInAWindow::heapInUse());
        }
        afterFifty = static_cast<double>(PresetLoadsInAWindow::heapInUse());
    }
    state.counters["MiB_opened"] = opened / kMiB;
    state.counters["MiB_after_10"] = afterTen / kMiB;
    state.counters["MiB_after_50"] = afterFifty / kMiB;
    state.counters["kB_a_load_10_to_50"] = (afterFifty - afterTen) / 40 / 1e3;
}
BENCHMARK(BM_HeapAfterPresetLoads)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
