// What a host pays to select each of a person's presets in turn, as hosts
// do when they step through a library: the unit's user presets listed once,
// then every one selected (its file found by name, read and applied), by the
// size of the library and by how its files' extension is written
// (".aupreset", or ".AUPRESET" as other systems save them).
//
// `per_selection` is the time of one selection. It should not grow with the
// library: the small and the large library side by side in one run show it.
//
// And what one listing of the user presets costs, with and without the file
// a Mac leaves beside each preset it copies to a FAT stick ("._Preset
// 1.aupreset"), each of which is opened and its first bytes read to be left
// out: `per_entry` is the time of one entry of the folder. And what a save
// under a new name costs there, which lists the folder to find a preset of
// that name in other letters: it should not grow with the Mac's files. Run
// with TMPDIR on a FAT stick mounted through FUSE to see what a stick costs.
#include "platform/dispatch/run_loop.h"
#include "platform/line_sink.h"
#include "platform/plist/property_list_serialization.h"
#include "platform/plist/value.h"
#include "tests/host/sandbox.h"
#include "tests/support/apple_double_files.h"
#include "unit/preset_folders.h"
#include "unit/riv_eriruz_erazudare_audio_unit.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace platform::audiounit;

const AudioComponentDescription kUnit{fourCharCode("aumf"), fourCharCode("pvrq"), fourCharCode("KVRM"), 2, 0};

// The unit in a documents folder of the program's own, its lines dropped.
struct Rig {
    Rig() {
        unit = zov::Riv_Eriruz_Erazudare_AudioUnit::create(kUnit);
        drain();
    }
    void drain() {
        platform::dispatch::RunLoop::main().runUntilIdle();
        lines.clear();
    }

    zov::test::Sandbox sandbox;
    platform::LineCapture lines;
    std::shared_ptr<zov::Riv_Eriruz_Erazudare_AudioUnit> unit;
};

Rig& rig() {
    static Rig made;
    return made;
}

// The sandbox's user folder filled with `count` presets of the unit, each
// file ending in `extension`, and beside each, with `fromAMac`, the file a
// Mac leaves there; what the folder held before goes.
void fillLibrary(Rig& r, std::int64_t count, const std::string& extension, bool fromAMac = false) {
    const fs::path folder = r.sandbox.root / "home/Documents/Presets/User";
    if (fs::path(zov::userPresetsURL()->path()) != folder) {
        std::abort();  // never anywhere but in the sandbox
    }
    fs::remove_all(folder);
    fs::create_directories(folder);
    const auto bytes = platform::plist::PropertyListSerialization::data(platform::plist::Value(*r.unit->fullState()),
                                                                         platform::plist::PropertyListFormat::xml);
    for (std::int64_t i = 0; i < count; ++i) {
        std::ofstream file(folder / ("Preset " + std::to_string(i) + extension), std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
        if (fromAMac) {
            std::ofstream(folder / ("._Preset " + std::to_string(i) + extension), std::ios::binary)
                << zov::test::appleDoubleBytes();
        }
    }
}

// Counts `items` done at each iteration, and the time of one as `counter`.
void countItems(benchmark::State& state, std::int64_t items, const char* counter) {
    state.SetItemsProcessed(state.iterations() * items);
    state.counters[counter] = benchmark::Counter(
        static_cast<double>(items), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Args: presets in the library; 0 for ".aupreset", 1 for ".AUPRESET".
void BM_SelectEveryUserPreset(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    Rig& r = rig();
    fillLibrary(r, count, state.range(1) == 0 ? ".aupreset" : ".AUPRESET");
    const auto presets = r.unit->userPresets();
    if (static_cast<std::int64_t>(presets.size()) != count) {
        state.SkipWithError("the library is not listed whole");
        return;
    }
    for (auto _ : state) {
        for (const auto& preset : presets) {
            r.unit->setCurrentPreset(preset);
        }
        state.PauseTiming();
        if (r.unit->currentPreset() != presets.back()) {
            state.SkipWithError("a selection failed");
            break;
        }
        r.drain();
        state.ResumeTiming();
    }
    countItems(state, count, "per_selection");
}
BENCHMARK(BM_SelectEveryUserPreset)
    ->ArgsProduct({{100, 800}, {0, 1}})
    ->ArgNames({"presets", "capitals"})
    ->Unit(benchmark::kMillisecond);

// Args: presets in the library; 1 for the Mac's file beside each, else 0.
void BM_ListUserPresets(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    const bool fromAMac = state.range(1) != 0;
    Rig& r = rig();
    fillLibrary(r, count, ".aupreset", fromAMac);
    for (auto _ : state) {
        if (static_cast<std::int64_t>(r.unit->userPresets().size()) != count) {
            state.SkipWithError("the library is not listed as its presets alone");
            break;
        }
    }
    countItems(state, fromAMac ? 2 * count : count, "per_entry");
}
BENCHMARK(BM_ListUserPresets)
    ->ArgsProduct({{1000, 10000}, {0, 1}})
    ->ArgNames({"presets", "mac"})
    ->Unit(benchmark::kMillisecond);

// Args as BM_ListUserPresets'. Each save makes a new preset, removed again
// untimed.
void BM_SaveUserPresetUnderANewName(benchmark::State& state) {
    Rig& r = rig();
    fillLibrary(r, state.range(0), ".aupreset", state.range(1) != 0);
    const AUAudioUnitPreset fresh{-1, "Fresh"};
    for (auto _ : state) {
        r.unit->saveUserPreset(fresh);
        state.PauseTiming();
        r.unit->deleteUserPreset(fresh);
        r.drain();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SaveUserPresetUnderANewName)
    ->ArgsProduct({{1000, 10000}, {0, 1}})
    ->ArgNames({"presets", "mac"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
