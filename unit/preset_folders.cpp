#include "unit/preset_folders.h"

#include "platform/foundation/file_manager.h"

namespace zov {

using platform::foundation::FileManager;
using platform::foundation::URL;

namespace {

std::optional<URL> presetsSubfolder(const char* name) {
    const auto documents = FileManager::defaultManager().urls(
        platform::foundation::SearchPathDirectory::documentDirectory,
        platform::foundation::SearchPathDomainMask::userDomainMask);
    if (documents.empty()) {
        return std::nullopt;
    }
    return documents.front().appendingPathComponent("Presets").appendingPathComponent(name);
}

}  // namespace

std::optional<URL> factoryPresetsURL() { return presetsSubfolder("Factory"); }

std::optional<URL> userPresetsURL() { return presetsSubfolder("User"); }

}  // namespace zov
