/*
 * Makes device nodes, small tmpfs mounts and folders closed to changes, and reports a refusal by
 * the system through a result or flag. The two classes remember what they managed to do, and their
 * destructors undo just that.
 */
#include "tests/support/special_files.h"

#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace zov::test {

bool makeCharacterDevice(const std::filesystem::path& path, unsigned major, unsigned minor) {
    return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(major, minor)) == 0;
}

TinyFileSystem::TinyFileSystem(const std::filesystem::path& at, std::size_t bytes, unsigned long flags) : path_(at) {
    std::error_code ec;
    std::filesystem::create_directories(path_, ec);
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = !ec && ::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | flags, options.c_str()) == 0;
}

TinyFileSystem::~TinyFileSystem() {
    if (mounted_) {
        // Lazily, so that a file a failed test left open cannot keep it.
        ::umount2(path_.c_str(), MNT_DETACH);
    }
}

ReadOnlyFolder::ReadOnlyFolder(const std::filesystem::path& path) : path_(path) {
    std::error_code ec;
    std::filesystem::create_directories(path_, ec);
    if (::geteuid() == 0) {
        mounted_ = !ec && ::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") == 0;
    }
}

bool ReadOnlyFolder::makeReadOnly() {
    // Root whose mount failed enters neither branch, so closed_ stays false.
    if (mounted_) {
        // A remount replaces the mount's flags, so nosuid and nodev are given again to keep them.
        closed_ = ::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                          nullptr) == 0;
    } else if (::geteuid() != 0) {
        closed_ = ::chmod(path_.c_str(), 0555) == 0;
    }
    return closed_;
}

ReadOnlyFolder::~ReadOnlyFolder() {
    // Detaching the tmpfs drops the files put in it, and the folder beneath shows again with its
    // own mode.
    if (mounted_) {
        ::umount2(path_.c_str(), MNT_DETACH);
    } else if (closed_) {
        ::chmod(path_.c_str(), 0755);  // so that the test's folder can be removed
    }
}

}  // namespace zov::test
