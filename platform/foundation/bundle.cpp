#include "platform/foundation/bundle.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

namespace platform::foundation {

namespace {

std::mutex& mainMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<URL>& mainOverride() {
    static std::optional<URL> url;
    return url;
}

URL executableFolder() {
    if (const char* dir = std::getenv("ZOV_MAIN_BUNDLE"); dir != nullptr && *dir == '/') {
        return URL::fileURL(dir);
    }
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return URL::fileURL(ec ? fs::current_path(ec).string() : exe.parent_path().string());
}

}  // namespace

Bundle Bundle::main() {
    std::lock_guard lock(mainMutex());
    if (mainOverride()) {
        return Bundle(*mainOverride());
    }
    return Bundle(executableFolder());
}

void Bundle::setMainBundleURL(std::optional<URL> url) {
    std::lock_guard lock(mainMutex());
    mainOverride() = std::move(url);
}

std::optional<URL> Bundle::resourceURL() const {
    std::error_code ec;
    if (!fs::is_directory(bundleURL_.path(), ec)) {
        return std::nullopt;
    }
    return bundleURL_;
}

std::optional<std::string> Bundle::resourcePath() const {
    const auto url = resourceURL();
    return url ? std::optional(url->path()) : std::nullopt;
}

std::optional<URL> Bundle::url(std::string_view name, std::string_view extension,
                               std::string_view subdirectory) const {
    auto folder = resourceURL();
    if (!folder) {
        return std::nullopt;
    }
    if (!subdirectory.empty()) {
        folder = folder->appendingPathComponent(subdirectory);
    }
    std::string file(name);
    if (!extension.empty()) {
        file += ".";
        file += extension;
    }
    const URL candidate = folder->appendingPathComponent(file);
    std::error_code ec;
    if (!fs::exists(candidate.path(), ec)) {
        return std::nullopt;
    }
    return candidate;
}

std::optional<std::string> Bundle::path(std::string_view name, std::string_view type) const {
    const auto found = url(name, type);
    return found ? std::optional(found->path()) : std::nullopt;
}

}  // namespace platform::foundation
