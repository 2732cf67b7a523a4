// What the first start pays for the factory presets the build makes, on the
// file system that TMPDIR names: point it at a slow disk (a FUSE folder whose
// syncs take their time, a loop device held to a number of writes a second,
// a network share) to see what a person there waits. Every copy is on the
// disk before the mark of the installation is written, so each sync the
// disk takes long for shows here.
//
// `install` is the installer alone into an empty documents folder;
// `first_start` is the whole making of the audio unit there, the installer
// included. Each is run a few times only: one run can take seconds. Where
// the disk refuses some names (FAT), the presets it takes are installed.
#include "platform/dispatch/run_loop.h"
#include "platform/line_sink.h"
#include "presets/file_distributor.h"
#include "tests/host/sandbox.h"
#include "unit/riv_eriruz_erazudare_audio_unit.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace platform::audiounit;

const AudioComponentDescription kUnit{fourCharCode("aumf"), fourCharCode("pvrq"), fourCharCode("KVRM"), 2, 0};

// A sandbox whose bundle is the folder of the factory presets the build
// made, so that only the documents lie on the slow disk (one that refuses
// some of their names, as FAT does, could not hold the bundle).
struct Rig {
    Rig() {
        platform::foundation::Bundle::setMainBundleURL(
            platform::foundation::URL::fileURL(fs::path(ZOV_FACTORY_PRESETS_DIR).parent_path().string()));
    }
    zov::test::Sandbox sandbox;
    platform::LineCapture lines;
};

Rig& rig() {
    static Rig made;
    return made;
}

// Runs `start` once an iteration in an empty documents folder; fails the
// benchmark unless the presets were installed.
void measureFirstStarts(benchmark::State& state, const std::function<void()>& start) {
    Rig& r = rig();
    const fs::path documents = r.sandbox.root / "home/Documents";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(documents);
        fs::create_directories(documents);
        platform::dispatch::RunLoop::main().runUntilIdle();
        r.lines.clear();
        state.ResumeTiming();
        start();
        state.PauseTiming();
        platform::dispatch::RunLoop::main().runUntilIdle();
        bool installed = false;
        for (const auto& line : r.lines.lines()) {
            installed = installed || line == "FileDistributor::providePresets() : Presets successfully provided." ||
                        line.starts_with("FileDistributor::providePresets() : WARNING: Presets provided, but for ");
        }
        if (!installed) {
            state.SkipWithError("the factory presets were not installed");
            break;
        }
        state.ResumeTiming();
    }
}

void BM_FactoryInstall(benchmark::State& state) {
    measureFirstStarts(state, [] { zov::FileDistributor().providePresets(); });
}
BENCHMARK(BM_FactoryInstall)->Name("install")->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_FirstStart(benchmark::State& state) {
    measureFirstStarts(state, [] { benchmark::DoNotOptimize(zov::Riv_Eriruz_Erazudare_AudioUnit::create(kUnit)); });
}
BENCHMARK(BM_FirstStart)->Name("first_start")->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
