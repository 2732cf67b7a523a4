#pragma once

#include <cerrno>
#include <filesystem>

namespace zov::test {

// A character device node at `path` with the numbers of /dev/null (1, 3)
// or /dev/full (1, 7). False where this process may not make device nodes
// (without root, or in a container that forbids it); tests skip then.
bool makeCharacterDevice(const std::filesystem::path& path, unsigned major, unsigned minor);
inline constexpr unsigned kNullDevice = 3;
inline constexpr unsigned kFullDevice = 7;

// A file system of `bytes` mounted at a new folder for as long as the object
// lives, on which writes fail with "No space left on device" once it is
// full; `flags` are further mount flags (MS_NOEXEC). Not mounted (mounted()
// false) where the process may not mount.
class TinyFileSystem {
public:
    TinyFileSystem(const std::filesystem::path& at, std::size_t bytes, unsigned long flags = 0);
    ~TinyFileSystem();
    TinyFileSystem(const TinyFileSystem&) = delete;
    TinyFileSystem& operator=(const TinyFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    bool mounted_ = false;
};

// A folder at `path`, made when missing, that makeReadOnly() closes to every
// change of its entries (new files, removals, renames) for as long as the
// object lives. A process that permission bits bind gets the folder's write
// permission taken away; root, which they do not bind, gets a file system of
// its own mounted there and remounted read-only, so a test fills the folder
// only after constructing this. Where neither holds (root that may not
// mount), makeReadOnly() is false and tests skip.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const std::filesystem::path& path);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool makeReadOnly();
    // What a change then fails with: EROFS or EACCES.
    int error() const { return mounted_ ? EROFS : EACCES; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    bool mounted_ = false;
    bool closed_ = false;
};

}  // namespace zov::test
