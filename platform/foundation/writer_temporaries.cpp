#include "platform/foundation/writer_temporaries.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform::foundation {

namespace {

constexpr std::string_view kPrefix = ".writing-";
constexpr std::size_t kUniqueLength = 6;

bool failWith(Error* error, int code) {
    if (error != nullptr) {
        *error = Error::posix(code);
    }
    return false;
}

bool isAlphanumeric(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" in hexadecimal digits.
bool isUUID(std::string_view text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : std::isxdigit(static_cast<unsigned char>(text[i])) == 0) {
            return false;
        }
    }
    return true;
}

// Six letters or digits, different on every call in this process and
// unlikely to meet another process's.
std::string uniqueSuffix() {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<unsigned> counter{0};
    unsigned char random[kUniqueLength] = {};
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        const auto seed = static_cast<unsigned long long>(
                              std::chrono::steady_clock::now().time_since_epoch().count()) ^
                          (static_cast<unsigned long long>(::getpid()) << 20) ^ counter.fetch_add(1);
        for (std::size_t i = 0; i < kUniqueLength; ++i) {
            random[i] = static_cast<unsigned char>(seed >> (i * 8));
        }
    }
    std::string suffix;
    for (const unsigned char byte : random) {
        suffix += kAlphabet[byte % (sizeof kAlphabet - 1)];
    }
    return suffix;
}

// How often a new temporary is made again after a cleaner removed it.
constexpr int kAttempts = 100;

// A new temporary in `folder`, made by `make` and locked. `make` fills in
// the temporary's path and opens it: false when it cannot be made at all
// (errno says why), else the descriptor, which is closed when the item was
// gone before it could be opened. Between making and locking, a cleaner
// may find the temporary free, take it for one whose writer has gone and
// remove it; another is made then. The cleaner holds the lock while it
// removes, so once this writer has the lock the name is either still its
// own or gone for good.
template <typename Make>
std::optional<std::pair<FileDescriptor, std::string>> makeLocked(const std::string& folder, Make make,
                                                                 Error* error) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string path = folder + "/" + std::string(kPrefix) + "XXXXXX";
        FileDescriptor item;
        if (!make(path, item)) {
            failWith(error, errno);
            return std::nullopt;
        }
        if (!item.isOpen()) {
            continue;
        }
        if (::flock(item.get(), LOCK_EX) != 0) {
            const int code = errno;
            ::remove(path.c_str());
            failWith(error, code);
            return std::nullopt;
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(item.get(), &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            return std::pair(std::move(item), std::move(path));
        }
    }
    failWith(error, ENOENT);
    return std::nullopt;
}

// Whether a file made without a name can be given one: linkat() reaches
// it only through /proc.
bool canNameUnnamedFiles() {
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can;
}

}  // namespace

bool isWriterTemporaryName(std::string_view name) {
    for (const std::string_view prefix : {kPrefix, std::string_view(".moving-")}) {
        if (name.size() == prefix.size() + kUniqueLength && name.starts_with(prefix) &&
            isAlphanumeric(name.substr(prefix.size()))) {
            return true;
        }
    }
    constexpr std::string_view kPartial = ".partial-";
    const auto partial = name.rfind(kPartial);
    return name.size() > 1 && name.front() == '.' && partial != std::string_view::npos && partial > 1 &&
           isUUID(name.substr(partial + kPartial.size()));
}

bool removeIfAbandoned(const std::string& path) {
    // Opened without following a link: a link is never a writer's temporary.
    FileDescriptor item(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!item.isOpen() || ::flock(item.get(), LOCK_EX | LOCK_NB) != 0) {
        return false;  // still being written, or not ours to look at
    }
    // Held while it is removed, so that it is the item that was found free,
    // not one made at that name meanwhile.
    struct stat locked {};
    struct stat named {};
    if (::fstat(item.get(), &locked) != 0 || ::lstat(path.c_str(), &named) != 0 || locked.st_dev != named.st_dev ||
        locked.st_ino != named.st_ino) {
        return false;
    }
    // Another user's temporary is theirs to clear away. In a folder shared
    // with others (the temporary folder) a folder of that name may be
    // anyone's, and removing a tree that its owner can change meanwhile
    // could be led anywhere through a link put in its place.
    if (locked.st_uid != ::geteuid()) {
        return false;
    }
    std::error_code ec;
    if (S_ISDIR(locked.st_mode)) {
        return fs::remove_all(path, ec) > 0 && !ec;
    }
    return S_ISREG(locked.st_mode) && ::unlink(path.c_str()) == 0;
}

void removeAbandonedTemporaries(const std::string& folder) {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        return;
    }
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(listing)) {
        if (isWriterTemporaryName(entry->d_name)) {
            found.emplace_back(entry->d_name);
        }
    }
    ::closedir(listing);
    for (const auto& name : found) {
        removeIfAbandoned(folder + "/" + name);
    }
}

PendingFile::PendingFile(FileDescriptor file, std::string folder, std::string temporary)
    : file_(std::move(file)), folder_(std::move(folder)), temporary_(std::move(temporary)) {}

std::optional<PendingFile> PendingFile::create(const std::string& folder, Error* error) {
    if (canNameUnnamedFiles()) {
        FileDescriptor unnamed(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        // Locked before it has a name, so no one ever sees it free.
        if (unnamed.isOpen() && ::flock(unnamed.get(), LOCK_EX) == 0) {
            return PendingFile(std::move(unnamed), folder, {});
        }
        // A file system without unnamed files: made as a temporary below.
    }
    auto named = makeLocked(
        folder,
        [](std::string& path, FileDescriptor& made) {
            made = FileDescriptor(::mkostemp(path.data(), O_CLOEXEC));
            return made.isOpen();
        },
        error);
    if (!named) {
        return std::nullopt;
    }
    return PendingFile(std::move(named->first), folder, std::move(named->second));
}

PendingFile::~PendingFile() {
    if (file_.isOpen() && !placed_ && !temporary_.empty()) {
        ::unlink(temporary_.c_str());
    }
}

bool PendingFile::putInPlace(const std::string& destination, bool replace, Error* error) {
    if (!file_.isOpen() || placed_) {
        return failWith(error, EBADF);
    }
    if (temporary_.empty()) {
        const std::string self = "/proc/self/fd/" + std::to_string(file_.get());
        if (!replace) {
            // A link never replaces: the one step that makes the name or
            // finds it taken.
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, destination.c_str(), AT_SYMLINK_FOLLOW) != 0) {
                return failWith(error, errno);
            }
            placed_ = true;
            return true;
        }
        // A rename replaces in one step, but needs a name to rename.
        for (int attempt = 0;; ++attempt) {
            std::string temporary = folder_ + "/" + std::string(kPrefix) + uniqueSuffix();
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                temporary_ = std::move(temporary);
                break;
            }
            if (errno != EEXIST || attempt == kAttempts) {
                return failWith(error, errno);
            }
        }
    }
    const bool renamed = replace ? ::rename(temporary_.c_str(), destination.c_str()) == 0
                                 : renameWithoutReplacing(temporary_, destination, error);
    if (!renamed) {
        return replace ? failWith(error, errno) : false;
    }
    placed_ = true;
    return true;
}

StagingFolder::StagingFolder(FileDescriptor folder, std::string path)
    : folder_(std::move(folder)), path_(std::move(path)) {}

std::optional<StagingFolder> StagingFolder::create(const std::string& parent, Error* error) {
    auto folder = makeLocked(
        parent,
        [](std::string& path, FileDescriptor& made) {
            if (::mkdtemp(path.data()) == nullptr) {
                return false;
            }
            made = FileDescriptor(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!made.isOpen() && errno != ENOENT) {
                const int code = errno;
                ::rmdir(path.c_str());
                errno = code;
                return false;
            }
            return true;
        },
        error);
    if (!folder) {
        return std::nullopt;
    }
    return StagingFolder(std::move(folder->first), std::move(folder->second));
}

StagingFolder::~StagingFolder() {
    if (folder_.isOpen()) {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
}

bool renameWithoutReplacing(const std::string& from, const std::string& to, Error* error) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return failWith(error, errno);
    }
    // A file system without the flag: a file is linked to its new name,
    // which fails when the name is taken, and then loses its old one.
    // Folders have no links, nor have files on some file systems (FAT and
    // the like say EPERM); for them only a test ahead of the rename is left.
    struct stat source {};
    if (::lstat(from.c_str(), &source) != 0) {
        return failWith(error, errno);
    }
    if (!S_ISDIR(source.st_mode)) {
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return true;
        }
        if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
            return failWith(error, errno);
        }
    }
    struct stat taken {};
    if (::lstat(to.c_str(), &taken) == 0) {
        return failWith(error, EEXIST);
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return failWith(error, errno);
    }
    return true;
}

}  // namespace platform::foundation
