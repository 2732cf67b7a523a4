#include "platform/audiounit/audio_component_loader.h"

#include "platform/ascii.h"
#include "platform/audiounit/au_audio_unit.h"
#include "platform/audiounit/au_audio_unit_factory.h"
#include "platform/audiounit/dependency_stand_in.h"
#include "platform/audiounit/os_status_error.h"
#include "platform/audiounit/shared_object_check.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/data_file.h"
#include "platform/foundation/file_descriptor.h"
#include "platform/foundation/write_destination.h"
#include "platform/plist/property_list_serialization.h"
#include "platform/line_sink.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>

namespace platform::audiounit {

namespace fs = std::filesystem;
using foundation::URL;

namespace {

constexpr unsigned kPlainCopyFlags = MFD_CLOEXEC | MFD_ALLOW_SEALING;
#ifdef MFD_EXEC
// Where the system makes memory files unexecutable unless asked.
constexpr unsigned kCopyFlags = kPlainCopyFlags | MFD_EXEC;
#else
constexpr unsigned kCopyFlags = kPlainCopyFlags;
#endif

std::mutex& folderMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<std::string>& configuredFolder() {
    static std::optional<std::string> folder = ZOV_COMPONENTS_DIR;
    return folder;
}

// One component as its manifest describes it.
struct ManifestEntry {
    AudioComponentDescription description;
    std::string name;
    std::uint32_t version = 0;
    std::string factoryFunction;

    friend bool operator==(const ManifestEntry&, const ManifestEntry&) = default;
};

// A manifest that cannot be used, with the reason for the printed line.
struct Refusal {
    std::string reason;
};

const plist::Dictionary* dictionaryAt(const plist::Dictionary& dictionary, std::string_view key) {
    const auto* value = dictionary.find(key);
    return value != nullptr ? value->asDictionary() : nullptr;
}

const std::string* textAt(const plist::Dictionary& dictionary, std::string_view key) {
    const auto* value = dictionary.find(key);
    return value != nullptr ? value->asString() : nullptr;
}

std::uint32_t fourCharCodeAt(const plist::Dictionary& component, std::string_view key, const std::string& where) {
    const std::string* text = textAt(component, key);
    if (text == nullptr || text->size() != 4) {
        throw Refusal{where + "'" + std::string(key) + "' is not a four-character code"};
    }
    std::uint32_t code = 0;
    for (const char c : *text) {
        code = (code << 8) | static_cast<unsigned char>(c);
    }
    return code;
}

std::uint32_t numberAt(const plist::Dictionary& component, std::string_view key, const std::string& where) {
    const auto* value = component.find(key);
    if (value == nullptr) {
        return 0;
    }
    const auto* integer = value->asInteger();
    const auto number = integer != nullptr ? integer->unsignedValue() : std::nullopt;
    if (!number || *number > std::numeric_limits<std::uint32_t>::max()) {
        throw Refusal{where + "'" + std::string(key) + "' is not a 32-bit number"};
    }
    return static_cast<std::uint32_t>(*number);
}

bool isSymbolName(const std::string& name) {
    return !name.empty() && !platform::isAsciiDigit(name.front()) &&
           std::all_of(name.begin(), name.end(), [](char c) { return platform::isAsciiAlphanumeric(c) || c == '_'; });
}

const char* kindInWords(plist::Kind kind) {
    switch (kind) {
        case plist::Kind::boolean:
            return "a Boolean";
        case plist::Kind::integer:
            return "an integer";
        case plist::Kind::real:
            return "a real number";
        case plist::Kind::string:
            return "a string";
        case plist::Kind::data:
            return "data";
        case plist::Kind::date:
            return "a date";
        case plist::Kind::array:
            return "an array";
        case plist::Kind::dictionary:
            return "a dictionary";
    }
    return "a value";
}

// A description as part of the line: without its full stop.
std::string clause(std::string text) {
    if (text.ends_with('.')) {
        text.pop_back();
    }
    return text;
}

// The bundle's Info.plist; throws Refusal saying what is wrong with it, so
// that the person who made the bundle knows what to mend.
plist::Dictionary readInfo(const fs::path& bundle) {
    using plist::PropertyListSerialization;
    constexpr auto maximumSize = PropertyListSerialization::maximumInputSize;
    foundation::Error error;
    const auto bytes = foundation::contentsOfFile(URL::fileURL((bundle / "Info.plist").string()), maximumSize, &error);
    if (!bytes) {
        if (error.domain == "NSPOSIXErrorDomain" && error.code == ENOENT) {
            throw Refusal{"it has no Info.plist"};
        }
        if (error.domain == "NSPOSIXErrorDomain" && error.code == EFBIG) {
            throw Refusal{"its Info.plist is larger than " + std::to_string(maximumSize) + " bytes"};
        }
        throw Refusal{"its Info.plist cannot be read: " + clause(error.localizedDescription)};
    }
    if (bytes->empty()) {
        throw Refusal{"its Info.plist is empty"};
    }
    auto info = PropertyListSerialization::propertyList(*bytes, nullptr, &error);
    if (!info) {
        throw Refusal{"its Info.plist is not a property list that can be read: " + clause(error.localizedDescription)};
    }
    if (info->asDictionary() == nullptr) {
        throw Refusal{"its Info.plist holds " + std::string(kindInWords(info->kind())) + ", not a dictionary"};
    }
    return std::move(*info->asDictionary());
}

// The module's path and the components of a bundle's manifest; throws
// Refusal.
std::pair<fs::path, std::vector<ManifestEntry>> readManifest(const fs::path& bundle) {
    const auto info = readInfo(bundle);
    const std::string* executable = textAt(info, "CFBundleExecutable");
    if (executable == nullptr || !foundation::isSinglePathComponent(*executable)) {
        throw Refusal{"CFBundleExecutable does not name a file of the bundle"};
    }
    const fs::path module = bundle / *executable;
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(module, ec))) {
        throw Refusal{"the module '" + *executable + "' is not a file of the bundle"};
    }
    const auto* extension = dictionaryAt(info, "NSExtension");
    const auto* attributes = extension != nullptr ? dictionaryAt(*extension, "NSExtensionAttributes") : nullptr;
    const auto* list = attributes != nullptr ? attributes->find("AudioComponents") : nullptr;
    const auto* components = list != nullptr ? list->asArray() : nullptr;
    if (components == nullptr || components->empty()) {
        throw Refusal{"it describes no audio component"};
    }
    std::vector<ManifestEntry> entries;
    for (std::size_t i = 0; i < components->size(); ++i) {
        const std::string where = "component " + std::to_string(i) + ": ";
        const auto* component = (*components)[i].asDictionary();
        if (component == nullptr) {
            throw Refusal{where + "not a dictionary"};
        }
        ManifestEntry entry;
        entry.description.componentType = fourCharCodeAt(*component, "type", where);
        entry.description.componentSubType = fourCharCodeAt(*component, "subtype", where);
        entry.description.componentManufacturer = fourCharCodeAt(*component, "manufacturer", where);
        entry.description.componentFlags = numberAt(*component, "flags", where);
        entry.version = numberAt(*component, "version", where);
        const std::string* name = textAt(*component, "name");
        if (name == nullptr || name->empty()) {
            throw Refusal{where + "'name' is missing"};
        }
        entry.name = *name;
        const std::string* factory = textAt(*component, "factoryFunction");
        if (factory == nullptr || !isSymbolName(*factory)) {
            throw Refusal{where + "'factoryFunction' does not name an entry"};
        }
        entry.factoryFunction = *factory;
        entries.push_back(std::move(entry));
    }
    return {module, std::move(entries)};
}

// A unit made through a module, with the principal-class instance that
// made it: its factory and its editor, which the unit hands its host but
// does not hold. The principal lives as long as the host holds the unit,
// and goes with it: a host that makes and lets go of units all day keeps
// none of them, nor their threads and timers.
struct MadeUnit {
    std::shared_ptr<AUAudioUnitFactory> principal;
    std::shared_ptr<AUAudioUnit> unit;
};

AudioComponentFactory moduleFactory(AUExtensionFactoryFunction entry) {
    return [entry](const AudioComponentDescription& description, AudioComponentInstantiationOptions) {
        std::shared_ptr<AUAudioUnitFactory> principal;
        entry(&principal);
        if (!principal) {
            throw OSStatusError(kAudioUnitErr_FailedInitialization);
        }
        // The extension's own options are none: the host's stay with the
        // host, as when the extension runs in a process of its own.
        auto unit = principal->createAudioUnit(description);
        if (!unit) {
            throw OSStatusError(kAudioUnitErr_FailedInitialization);
        }
        AUAudioUnit* const made = unit.get();
        return std::shared_ptr<AUAudioUnit>(std::make_shared<MadeUnit>(MadeUnit{std::move(principal), std::move(unit)}),
                                            made);
    };
}

// The module's own function `name`. dlsym also searches the libraries the
// module depends on, so a manifest could otherwise name any function of
// the C library ("abort", "free") as its factory.
AUExtensionFactoryFunction ownEntry(void* module, const std::string& name) {
    void* symbol = ::dlsym(module, name.c_str());
    if (symbol == nullptr) {
        throw Refusal{"the module has no entry '" + name + "'"};
    }
    link_map* moduleMap = nullptr;
    void* owner = nullptr;
    void* definition = nullptr;
    Dl_info where{};
    if (::dlinfo(module, RTLD_DI_LINKMAP, &moduleMap) != 0 ||
        ::dladdr1(symbol, &where, &owner, RTLD_DL_LINKMAP) == 0 || owner != moduleMap ||
        ::dladdr1(symbol, &where, &definition, RTLD_DL_SYMENT) == 0 || definition == nullptr ||
        ELF64_ST_TYPE(static_cast<const ElfW(Sym)*>(definition)->st_info) != STT_FUNC) {
        throw Refusal{"the entry '" + name + "' is not a function of the module itself"};
    }
    return reinterpret_cast<AUExtensionFactoryFunction>(symbol);
}

// Whether two looks at a file found the same file, unchanged.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// A file in memory, private to the process, to open code from.
foundation::FileDescriptor memoryFile(const char* name) {
    foundation::FileDescriptor file(::memfd_create(name, kCopyFlags));
    if (!file.isOpen() && errno == EINVAL && kCopyFlags != kPlainCopyFlags) {
        file = foundation::FileDescriptor(::memfd_create(name, kPlainCopyFlags));
    }
    if (!file.isOpen()) {
        throw Refusal{"the module cannot be copied into memory: " + std::string(std::strerror(errno))};
    }
    return file;
}

// Nothing may change a file in memory once written, not even through /proc.
void seal(const foundation::FileDescriptor& file) {
    ::fcntl(file.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
}

// A module larger than this is no audio-unit extension; its copy would
// only take the memory.
constexpr off_t kMaximumModuleSize = off_t{512} << 20;

// Whether the first `size` bytes of two files are the same. Compared in
// small pieces: a folder loaded again compares every module with its copy.
bool sameBytes(int a, int b, off_t size) {
    constexpr std::size_t kPiece = std::size_t{64} << 10;
    const auto fromA = std::make_unique_for_overwrite<std::uint8_t[]>(kPiece);
    const auto fromB = std::make_unique_for_overwrite<std::uint8_t[]>(kPiece);
    for (off_t at = 0; at < size; at += static_cast<off_t>(kPiece)) {
        const auto length = static_cast<std::size_t>(std::min<off_t>(size - at, static_cast<off_t>(kPiece)));
        if (foundation::readAt(a, fromA.get(), length, at) != static_cast<ssize_t>(length) ||
            foundation::readAt(b, fromB.get(), length, at) != static_cast<ssize_t>(length) ||
            std::memcmp(fromA.get(), fromB.get(), length) != 0) {
            return false;
        }
    }
    return true;
}

// Opens a module's file to read it: without waiting, for what stands at
// the name may have become a pipe since the manifest was read, and opening
// one waits for a writer.
foundation::FileDescriptor openModuleFile(const fs::path& module) {
    return foundation::FileDescriptor(::open(module.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

// A module's file copied into memory, and the file as it stood then.
struct ModuleCopy {
    foundation::FileDescriptor copy;
    struct stat file {};
};

// A copy of the module's file in memory, private to this process and
// sealed, so that what is loaded is what was checked: a file rewritten in
// place while it is opened (as a copy over it does) would otherwise hand
// the dynamic loader pages that are no longer there, and the process dies
// of SIGBUS. The copy is of the file as it stood still: two reads and two
// looks at it, before and after, must agree, or it is read again; a file
// that never stands still is refused.
ModuleCopy privateCopy(const fs::path& module) {
    constexpr int kAttempts = 3;
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    std::vector<std::uint8_t> chunk(kChunk);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const foundation::FileDescriptor file = openModuleFile(module);
        struct stat before {};
        if (!file.isOpen() || ::fstat(file.get(), &before) != 0) {
            throw Refusal{"the module cannot be read: " + std::string(std::strerror(errno))};
        }
        if (!S_ISREG(before.st_mode)) {
            throw Refusal{"the module is not a file"};
        }
        // Where the administrator lets nothing run, opening the module by
        // its path fails; its copy in memory must not get round that.
        struct statvfs mount {};
        if (::fstatvfs(file.get(), &mount) == 0 && (mount.f_flag & ST_NOEXEC) != 0) {
            throw Refusal{"the module lies on a file system mounted noexec, where nothing may be run"};
        }
        if (before.st_size > kMaximumModuleSize) {
            throw Refusal{"the module is larger than " + std::to_string(kMaximumModuleSize) + " bytes"};
        }
        foundation::FileDescriptor copy = memoryFile(module.filename().c_str());
        off_t copied = 0;
        for (;;) {
            const ssize_t count = foundation::readAt(file.get(), chunk.data(), kChunk, copied);
            if (count < 0) {
                throw Refusal{"the module cannot be read: " + std::string(std::strerror(errno))};
            }
            if (count == 0 || copied + count > kMaximumModuleSize) {
                break;
            }
            if (!foundation::writeAll(copy.get(), std::span(chunk.data(), static_cast<std::size_t>(count)))) {
                throw Refusal{"the module cannot be copied into memory: " + std::string(std::strerror(errno))};
            }
            copied += count;
        }
        const bool still = copied == before.st_size && sameBytes(file.get(), copy.get(), copied);
        struct stat after {};
        if (still && ::fstat(file.get(), &after) == 0 && sameFile(before, after)) {
            seal(copy);
            return {std::move(copy), before};
        }
    }
    throw Refusal{"the module kept changing while it was read"};
}

// The name a file in memory is opened by, the file's as long as it stays
// open: through the process's number, which the process's own tools can
// open as well (a sanitizer's symbolizer, a debugger), where that leads to
// it; else through /proc/self, which is this process's in a PID namespace
// that sees the /proc of the one around it, where the number is another
// process's. Throws Refusal, naming /proc, where neither leads to it.
std::string nameOf(const foundation::FileDescriptor& file) {
    const std::string descriptor = "/fd/" + std::to_string(file.get());
    struct stat own {};
    if (::fstat(file.get(), &own) == 0) {
        for (const std::string& process : {"/proc/" + std::to_string(::getpid()), std::string("/proc/self")}) {
            const std::string name = process + descriptor;
            struct stat named {};
            if (::stat(name.c_str(), &named) == 0 && named.st_dev == own.st_dev && named.st_ino == own.st_ino) {
                return name;
            }
        }
    }
    throw Refusal{"the module cannot be loaded: it is opened from a copy in memory, as /proc/self" + descriptor +
                  ", and this process has no /proc here (none is mounted, or the one mounted is another PID "
                  "namespace's)"};
}

// Opens the file in memory `name` for the module whose file is `path`; the
// dynamic loader's reason, said of that file, when it refuses.
void* openInMemory(const std::string& name, const fs::path& path) {
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = ::dlerror();
        std::string reason = error != nullptr ? error : "unknown error";
        for (auto at = reason.find(name); at != std::string::npos; at = reason.find(name, at)) {
            reason.replace(at, name.size(), path.string());
            at += path.string().size();
        }
        throw Refusal{"the module cannot be loaded: " + reason};
    }
    return handle;
}

// Loads the libraries the module finds through $ORIGIN, as opening its own
// path would (see dependency_stand_in.h): the stand-in, opened, or nullptr
// when the module needs none.
void* openLibrariesBeside(const foundation::FileDescriptor& copy, const fs::path& path) {
    struct stat status {};
    if (::fstat(copy.get(), &status) != 0 || status.st_size == 0) {
        return nullptr;
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, copy.get(), 0);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    // The folder $ORIGIN names: that of the path the module is opened by,
    // as written (a link in it is not followed), as the dynamic loader
    // takes it.
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    std::string origin = (ec ? path : absolute).parent_path().string();
    // The loader reads its folder's name letter for letter, but a search
    // path written out in the stand-in is read as one: ':' would part the
    // name, "$LIB" would become a folder of the system's. Such a folder is
    // named by a descriptor of it instead, held for as long as the
    // libraries' names lead through it: for good.
    foundation::FileDescriptor folder;
    if (origin.find_first_of(":$") != std::string::npos) {
        folder = foundation::FileDescriptor(::open(origin.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (folder.isOpen()) {
            origin = nameOf(folder);
        }
    }
    const auto image = dependencyStandIn(std::span(static_cast<const std::uint8_t*>(mapped), size), origin);
    ::munmap(mapped, size);
    if (!image) {
        return nullptr;
    }
    foundation::FileDescriptor standIn = memoryFile((path.filename().string() + " libraries").c_str());
    if (!foundation::writeAll(standIn.get(), std::span(image->data(), image->size()))) {
        throw Refusal{"the module cannot be copied into memory: " + std::string(std::strerror(errno))};
    }
    seal(standIn);
    void* handle = openInMemory(nameOf(standIn), path);
    // Kept open for good, as a module's copy is (see loadBundle()).
    standIn.release();
    folder.release();
    return handle;
}

// A module opened from its copy in memory. Both stay for the life of the
// process: a module is never unloaded while code of it may run, and its
// copy stays open, for the dynamic loader may keep a module that is
// closed again, and would take a new copy under the same descriptor's name
// for it.
struct OpenedModule {
    void* handle = nullptr;
    int copy = -1;          // the descriptor of its copy
    struct stat file {};    // the module's file as it stood when copied
};

// Copies the module's file `path` of `bundle` into memory, checks the copy
// and opens it; throws Refusal.
OpenedModule openModule(const fs::path& bundle, const fs::path& path) {
    auto [copy, file] = privateCopy(path);
    // Opening a library cut short kills the process inside dlopen, so its
    // headers are looked at first.
    if (const auto fault = sharedObjectFault(copy.get())) {
        throw Refusal{*fault};
    }
    void* libraries = openLibrariesBeside(copy, path);
    // Its code sees its bundle as main, as it would seeing the file it came
    // from.
    const std::string name = nameOf(copy);
    foundation::Bundle::setBundleOfLoadedModule(name, URL::fileURL(bundle.string()));
    void* module = nullptr;
    try {
        module = openInMemory(name, path);
    } catch (const Refusal&) {
        if (libraries != nullptr) {
            ::dlclose(libraries);
        }
        throw;
    }
    // The module holds its libraries now; the stand-in has done its part.
    if (libraries != nullptr) {
        ::dlclose(libraries);
    }
    return {module, copy.release(), file};
}

// Whether the module's file `path` is still, byte for byte, the file that
// `module` was copied from.
bool unchanged(const fs::path& path, const OpenedModule& module) {
    const foundation::FileDescriptor file = openModuleFile(path);
    struct stat before {};
    struct stat after {};
    return file.isOpen() && ::fstat(file.get(), &before) == 0 && sameFile(before, module.file) &&
           sameBytes(file.get(), module.copy, before.st_size) && ::fstat(file.get(), &after) == 0 &&
           sameFile(before, after);
}

// What the loader has made of one bundle: the module it opened last, and
// what the bundle registered in each registry it was loaded into.
struct LoadedBundle {
    struct Registration {
        const AudioComponentRegistry* registry = nullptr;  // compared only
        void* module = nullptr;                            // the module its factories call
        std::vector<ManifestEntry> entries;
        std::vector<std::weak_ptr<const AudioComponentEntry>> components;

        // Its components as `registry` still holds them; none where it
        // has let go of any.
        std::optional<std::vector<AudioComponent>> heldBy(const AudioComponentRegistry& holder) const {
            std::vector<AudioComponent> held;
            for (const auto& weak : components) {
                auto component = weak.lock();
                if (!component || !holder.isRegistered(component)) {
                    return std::nullopt;
                }
                held.push_back(std::move(component));
            }
            return held;
        }
    };

    OpenedModule module;
    std::vector<Registration> registrations;
};

std::mutex& loadedBundlesMutex() {
    static std::mutex mutex;
    return mutex;
}

// By the bundle's absolute path, as the loader named it.
std::map<std::string, LoadedBundle>& loadedBundles() {
    static std::map<std::string, LoadedBundle> bundles;
    return bundles;
}

// Registers the components of `bundle` with `registry`: its module is
// copied and opened only when it has not been or its file has changed
// since, and a registration that stands unchanged stands; one that has
// changed is replaced. Loads of one bundle take turns.
std::vector<AudioComponent> loadBundle(const fs::path& bundle, AudioComponentRegistry& registry) {
    const auto [path, entries] = readManifest(bundle);
    std::error_code ec;
    const fs::path absolute = fs::absolute(bundle, ec);
    const std::string key = (ec ? bundle : absolute).lexically_normal().string();

    const std::lock_guard lock(loadedBundlesMutex());
    LoadedBundle& loaded = loadedBundles()[key];
    if (loaded.module.handle == nullptr || !unchanged(path, loaded.module)) {
        loaded.module = openModule(bundle, path);
    }
    std::vector<AUExtensionFactoryFunction> functions;
    for (const auto& entry : entries) {
        functions.push_back(ownEntry(loaded.module.handle, entry.factoryFunction));
    }

    // Registrations in registries that are gone, or that let go of them,
    // are forgotten.
    std::erase_if(loaded.registrations, [](const LoadedBundle::Registration& r) {
        return std::all_of(r.components.begin(), r.components.end(), [](const auto& c) { return c.expired(); });
    });
    auto earlier = std::find_if(loaded.registrations.begin(), loaded.registrations.end(),
                                [&registry](const auto& r) { return r.registry == &registry; });
    if (earlier != loaded.registrations.end()) {
        if (earlier->module == loaded.module.handle && earlier->entries == entries) {
            if (auto held = earlier->heldBy(registry)) {
                return *held;
            }
        }
        for (const auto& weak : earlier->components) {
            if (const auto component = weak.lock()) {
                registry.unregisterComponent(component);
            }
        }
        loaded.registrations.erase(earlier);
    }
    LoadedBundle::Registration registration{&registry, loaded.module.handle, entries, {}};
    std::vector<AudioComponent> registered;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        registered.push_back(registry.registerComponent(entries[i].description, entries[i].name, entries[i].version,
                                                        moduleFactory(functions[i])));
        registration.components.push_back(registered.back());
    }
    loaded.registrations.push_back(std::move(registration));
    return registered;
}

}  // namespace

std::optional<std::string> AudioComponentLoader::componentsFolder() {
    const std::lock_guard lock(folderMutex());
    return configuredFolder();
}

void AudioComponentLoader::setComponentsFolder(std::optional<std::string> folder) {
    const std::lock_guard lock(folderMutex());
    configuredFolder() = std::move(folder);
}

void AudioComponentLoader::loadInstalledComponents() {
    static std::mutex loading;
    static std::set<std::string> loaded;
    const auto folder = componentsFolder();
    if (!folder) {
        return;
    }
    const std::lock_guard lock(loading);
    if (!loaded.insert(*folder).second) {
        return;
    }
    if (!fs::path(*folder).is_absolute()) {
        printLine("AudioComponentLoader: ERROR: The components folder '" + *folder + "' is not an absolute path.");
        return;
    }
    loadComponents(*folder, AudioComponentRegistry::shared());
}

std::vector<AudioComponent> AudioComponentLoader::loadComponents(const std::string& folder,
                                                                 AudioComponentRegistry& registry) {
    std::error_code ec;
    // Every "*.appex" entry, with why it is no bundle (nothing: it is one).
    std::vector<std::pair<fs::path, std::optional<std::string>>> bundles;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".appex") {
            continue;
        }
        // A bundle is a folder of its own, not a link to one elsewhere (or
        // to itself).
        std::error_code statusError;
        const auto type = it->symlink_status(statusError).type();
        if (statusError) {
            bundles.emplace_back(it->path(), "it cannot be looked at: " + statusError.message());
        } else if (type == fs::file_type::symlink) {
            bundles.emplace_back(it->path(), "it is a link, not a folder of its own");
        } else if (type != fs::file_type::directory) {
            bundles.emplace_back(it->path(), "it is not a folder");
        } else {
            bundles.emplace_back(it->path(), std::nullopt);
        }
    }
    if (ec) {
        printLine("AudioComponentLoader: ERROR: The components folder '" + folder + "' cannot be read: " +
                  ec.message());
    }
    std::sort(bundles.begin(), bundles.end());
    std::vector<AudioComponent> registered;
    for (const auto& [bundle, notABundle] : bundles) {
        try {
            if (notABundle) {
                throw Refusal{*notABundle};
            }
            auto components = loadBundle(bundle, registry);
            registered.insert(registered.end(), components.begin(), components.end());
        } catch (const Refusal& refusal) {
            printLine("AudioComponentLoader: ERROR: Skipped '" + bundle.string() + "': " + refusal.reason + ".");
        }
    }
    return registered;
}

}  // namespace platform::audiounit
