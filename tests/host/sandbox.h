#pragma once

#include "platform/foundation/bundle.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/url.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zov::test {

// A documents folder and an extension bundle of the process's own, so that
// making the audio unit installs nothing in the user's home; removed with
// everything in it when the object goes. One per benchmark or fuzz program.
struct Sandbox {
    Sandbox() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zov-sandbox-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        root = pattern;
        std::filesystem::create_directories(root / "Riv_Eriruz_Erazudare.appex/Presets");
        platform::foundation::Bundle::setMainBundleURL(
            platform::foundation::URL::fileURL((root / "Riv_Eriruz_Erazudare.appex").string()));
        platform::foundation::FileManager::setContainerHome((root / "home").string());
    }
    ~Sandbox() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    std::filesystem::path root;
};

}  // namespace zov::test
