// Makes the factory presets that ship in the extension's bundle:
//   zov_make_factory_presets FOLDER
// The audio unit's own maker draws one random chorus per capital city. It
// runs in a scratch container with an empty bundle, and its random numbers
// come from a fixed seed, so every build ships the same set. The presets
// go into a new folder, an empty one, or one that holds only the presets
// made before, which they replace; any other folder is refused.

#include "common/capitals.h"
#include "resources/output_folder.h"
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
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::foundation::URL;

// Changing it changes every shipped factory preset.
constexpr std::uint32_t kSeed = 19061;

const char* const kUsage =
    "usage: zov_make_factory_presets FOLDER\n"
    "Makes the factory presets, one chorus per capital city, into FOLDER, which is made when it\n"
    "is not there; a folder that holds anything but these presets is refused.\n";

// The presets in `folder`, by name.
std::set<std::string> presetsIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (auto entry = fs::directory_iterator(folder, ec); !ec && entry != fs::directory_iterator(); entry.increment(ec)) {
        if (entry->is_regular_file(ec) && entry->path().extension() == ".aupreset") {
            names.insert(entry->path().filename().string());
        }
    }
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    const auto folder = zov::resources::folderArgument(argc, argv, kUsage, status);
    if (!folder) {
        return status;
    }
    const fs::path output = fs::absolute(*folder);
    // A folder that holds anything but presets is refused before they are
    // made; the names are checked once they are known.
    const auto isPreset = [](const std::string& name) { return fs::path(name).extension() == ".aupreset"; };
    if (const auto why = zov::resources::whyNotWritable(*folder, isPreset); !why.empty()) {
        std::cerr << "zov_make_factory_presets: " << why << ".\n";
        return 1;
    }
    std::string scratchTemplate = platform::foundation::FileManager::defaultManager().temporaryDirectory().path() +
                                  "/zov-factory-presets-XXXXXX";
    if (mkdtemp(scratchTemplate.data()) == nullptr) {
        std::cerr << "zov_make_factory_presets: no scratch folder.\n";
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

    // The folder is checked against the names just made: those are the
    // only files it may hold, and the only ones replaced.
    const auto made = presetsIn(factory);
    const bool complete = made.size() == zov::capitals().size();
    const auto isMade = [&made](const std::string& name) { return made.count(name) > 0; };
    std::string why = complete ? zov::resources::whyNotWritable(*folder, isMade) : "the presets could not be made";
    for (auto name = made.begin(); why.empty() && name != made.end(); ++name) {
        std::error_code ec;
        fs::copy_file(factory / *name, output / *name, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            why = (output / *name).string() + " cannot be written: " + ec.message();
        }
    }
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    if (!why.empty()) {
        std::cerr << "zov_make_factory_presets: " << why << ".\n";
        return 1;
    }
    std::cout << "zov_make_factory_presets: " << zov::capitals().size() << " presets in " << output.string() << "\n";
    return 0;
}
