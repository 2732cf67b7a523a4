/*
 * Both URLs come from one helper that looks the documents folder up anew on every call, so a
 * missing folder gives an absent URL, not an error.
 */
#include "unit/preset_folders.h"

#include "common/folders.h"

namespace zov {

using platform::foundation::URL;

namespace {

std::optional<URL> presetsSubfolder(const char* name) {
    const auto documents = lookUpDocumentsURL();
    if (!documents) {
        return std::nullopt;
    }
    return documents->appendingPathComponent("Presets").appendingPathComponent(name);
}

}  // namespace

std::optional<URL> factoryPresetsURL() { return presetsSubfolder("Factory"); }

std::optional<URL> userPresetsURL() { return presetsSubfolder("User"); }

}  // namespace zov
