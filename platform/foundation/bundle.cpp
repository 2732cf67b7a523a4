/*
 * Works out which folder is the caller's bundle, then answers questions about it from the disk. A
 * Bundle holds just its folder's URL; resources, Info.plist and the executable are looked up anew
 * on every call, so changes on disk show at once. Process-wide state is the override of the main
 * bundle and the table of modules loaded under other names, each behind its own mutex. main()
 * takes the override's mutex first and the table's inside it, so code holding the table's must
 * never ask for the other.
 */
#include "platform/foundation/bundle.h"

#include "platform/foundation/data_file.h"
#include "platform/plist/property_list_serialization.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

namespace fs = std::filesystem;

namespace platform::foundation {

namespace {

// Guards mainOverride(). Like the other statics here it lives inside a function, so it is built on
// first use and works even when another file's static initialiser calls in.
std::mutex& mainMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<URL>& mainOverride() {
    static std::optional<URL> url;
    return url;
}

// Asks the kernel instead of argv[0], which may be relative or made up by whoever started the
// program.
std::optional<std::string> runningExecutable() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::nullopt : std::optional(exe.string());
}

// A value of another type, such as a number, counts as absent, the same as a missing key.
std::optional<std::string> text(const plist::Dictionary& dictionary, std::string_view key) {
    const auto* value = dictionary.find(key);
    if (value == nullptr || value->asString() == nullptr) {
        return std::nullopt;
    }
    return *value->asString();
}

// The fallback order is the variable, the program's folder, then the current folder. A relative
// value such as "build/app" is passed over, since its meaning would change with the current
// folder.
URL executableFolder() {
    if (const char* dir = std::getenv("ZOV_MAIN_BUNDLE"); dir != nullptr && *dir == '/') {
        return URL::fileURL(dir);
    }
    if (const auto exe = runningExecutable()) {
        return URL::fileURL(fs::path(*exe).parent_path().string());
    }
    std::error_code ec;
    return URL::fileURL(fs::current_path(ec).string());
}

std::mutex& loadedModulesMutex() {
    static std::mutex mutex;
    return mutex;
}

// The bundles of modules loaded under a name other than their file's.
std::map<std::string, URL>& loadedModules() {
    static std::map<std::string, URL> modules;
    return modules;
}

// The bundle of the loaded module that holds `code`, when that module was
// loaded from an extension's bundle folder ("<Name>.appex"), itself or as a
// copy.
std::optional<URL> extensionBundleOf(const void* code) {
    // dladdr() finds the module whose mapping holds the address and gives the name it was loaded
    // under. The table is searched by that exact string.
    Dl_info info{};
    if (code == nullptr || ::dladdr(code, &info) == 0 || info.dli_fname == nullptr) {
        return std::nullopt;
    }
    {
        std::lock_guard lock(loadedModulesMutex());
        if (const auto found = loadedModules().find(info.dli_fname); found != loadedModules().end()) {
            return found->second;
        }
    }
    // Without an entry the file's own folder decides: "/x/Echo.appex/libecho.so" gives
    // "/x/Echo.appex", while "/usr/lib/libecho.so" gives none.
    const fs::path folder = fs::path(info.dli_fname).parent_path();
    return folder.extension() == ".appex" ? std::optional(URL::fileURL(folder.string())) : std::nullopt;
}

}  // namespace

// Not inlined, so that the return address is the caller's own code.
[[gnu::noinline]] Bundle Bundle::main() {
    // Has to be read in this very function: in a helper, level 0 would point back into this one. A
    // wrapper around main() likewise gets the bundle of the module the wrapper is in.
    const void* caller = __builtin_return_address(0);
    std::lock_guard lock(mainMutex());
    // The override comes before the extension check, so it holds for code of extension modules
    // too.
    if (mainOverride()) {
        return Bundle(*mainOverride());
    }
    if (const auto extension = extensionBundleOf(caller)) {
        return Bundle(*extension);
    }
    return Bundle(executableFolder());
}

// Register before dlopen() if the module's static initialisers may call main(), as they run inside
// that call. Registering a name again replaces its bundle.
void Bundle::setBundleOfLoadedModule(const std::string& loadedName, URL bundle) {
    std::lock_guard lock(loadedModulesMutex());
    loadedModules().insert_or_assign(loadedName, std::move(bundle));
}

// Passing nullopt drops the override and brings back the normal lookup. Bundles already handed out
// keep their URL.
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

// For "kick", "wav" and "drums" the candidate is drums/kick.wav in the bundle folder. A folder of
// that name is found as well, since only existence is checked.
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

std::vector<std::string> Bundle::pathsForResources(std::string_view type, const std::string& directory) {
    std::vector<std::string> paths;
    std::error_code ec;
    fs::directory_iterator it(directory, ec);
    // `ec` is shared with the check below, but increment() sets it afresh, so one entry that
    // cannot be examined is skipped without ending the listing. A failing increment() ends it with
    // the paths gathered so far.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec)) {
            continue;
        }
        const URL file = URL::fileURL(it->path().string());
        if (type.empty() || file.pathExtension() == type) {
            paths.push_back(file.path());
        }
    }
    // Directory order is unspecified, so sorting is what makes the result repeatable.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Reads and parses the file on each call, so a caller that needs several values does better to
// keep the dictionary. A property list whose root is not a dictionary gives none.
std::optional<plist::Dictionary> Bundle::infoDictionary() const {
    using plist::PropertyListSerialization;
    const auto bytes = contentsOfFile(bundleURL_.appendingPathComponent("Info.plist"),
                                      PropertyListSerialization::maximumInputSize);
    auto info = bytes ? PropertyListSerialization::propertyList(*bytes) : std::nullopt;
    if (!info || info->asDictionary() == nullptr) {
        return std::nullopt;
    }
    return std::move(*info->asDictionary());
}

std::optional<std::string> Bundle::bundleIdentifier() const {
    const auto info = infoDictionary();
    return info ? text(*info, "CFBundleIdentifier") : std::nullopt;
}

std::optional<std::string> Bundle::principalClass() const {
    const auto info = infoDictionary();
    if (!info) {
        return std::nullopt;
    }
    // The top-level key wins; the extension's nested one is tried when that key is absent or not a
    // string.
    if (auto name = text(*info, "NSPrincipalClass")) {
        return name;
    }
    const auto* extension = info->find("NSExtension");
    if (extension != nullptr && extension->asDictionary() != nullptr) {
        return text(*extension->asDictionary(), "NSExtensionPrincipalClass");
    }
    return std::nullopt;
}

std::optional<URL> Bundle::executableURL() const {
    const auto info = infoDictionary();
    // A name with a slash is ignored, as it could lead out of the bundle folder. Once a plain name
    // is given it is final: if that file is missing the answer is none, not the running program.
    if (const auto name = info ? text(*info, "CFBundleExecutable") : std::nullopt;
        name && name->find('/') == std::string::npos) {
        const URL candidate = bundleURL_.appendingPathComponent(*name);
        std::error_code ec;
        return fs::is_regular_file(candidate.path(), ec) ? std::optional(candidate) : std::nullopt;
    }
    const auto running = runningExecutable();
    // Only the bundle whose folder holds the running program may claim it; any other would report
    // a foreign executable.
    if (running && URL::fileURL(*running).deletingLastPathComponent() == bundleURL_) {
        return URL::fileURL(*running);
    }
    return std::nullopt;
}

std::optional<std::string> Bundle::executablePath() const {
    const auto found = executableURL();
    return found ? std::optional(found->path()) : std::nullopt;
}

}  // namespace platform::foundation
