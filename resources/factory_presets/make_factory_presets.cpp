// Makes the factory presets that ship in the extension's bundle:
//   make_factory_presets <output folder>
// The audio unit's own maker draws one random chorus per capital city. It
// runs in a scratch container with an empty bundle, and its random numbers
// come from a fixed seed, so every build ships the same set. The output
// folder is replaced as a whole.

#include "common/capitals.h"
#include "platform/audiounit/component_description.h"
#include "platform/dispatch/run_loop.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/url.h"
#include "platform/line_sink.h"
#include "unit/riv_eriruz_erazudare_audio_unit.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::foundation::URL;

// Changing it changes every shipped factory preset.
constexpr std::uint32_t kSeed = 19061;

std::size_t countPresets(const fs::path& folder) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        count += entry.is_regular_file() && entry.path().extension() == ".aupreset" ? 1 : 0;
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_factory_presets <output folder>\n";
        return 2;
    }
    const fs::path output = fs::absolute(argv[1]);
    std::string scratchTemplate = (fs::temp_directory_path() / "zov-factory-presets-XXXXXX").string();
    if (mkdtemp(scratchTemplate.data()) == nullptr) {
        std::cerr << "make_factory_presets: no scratch folder\n";
        return 1;
    }
    const fs::path scratch = scratchTemplate;
    const fs::path factory = scratch / "home/Documents/Presets/Factory";

    platform::foundation::Bundle::setMainBundleURL(URL::fileURL((scratch / "bundle").string()));
    platform::foundation::FileManager::setContainerHome((scratch / "home").string());
    {
        // The unit's lines are not the build's business.
        platform::LineCapture quiet;
        const auto unit = zov::Riv_Eriruz_Erazudare_AudioUnit::create(
            {platform::audiounit::fourCharCode("aumf"), platform::audiounit::fourCharCode("pvrq"),
             platform::audiounit::fourCharCode("KVRM"), 2, 0});
        std::mt19937 generator(kSeed);
        unit->setRandomSource([&generator] { return static_cast<std::uint32_t>(generator()); });
        unit->makeFactoryPresets();
        platform::dispatch::RunLoop::main().runUntilIdle();
    }

    std::error_code error;
    const bool complete = fs::is_directory(factory) && countPresets(factory) == zov::capitals().size();
    if (complete) {
        fs::remove_all(output, error);
        fs::create_directories(output.parent_path(), error);
        fs::copy(factory, output, fs::copy_options::recursive, error);
    }
    fs::remove_all(scratch);
    if (!complete || error) {
        std::cerr << "make_factory_presets: the presets could not be made"
                  << (error ? ": " + error.message() : std::string()) << "\n";
        return 1;
    }
    std::cout << "make_factory_presets: " << zov::capitals().size() << " presets in " << output.string() << "\n";
    return 0;
}
