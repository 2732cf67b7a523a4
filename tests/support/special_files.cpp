#include "tests/support/special_files.h"

#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace zov::test {

bool makeCharacterDevice(const std::filesystem::path& path, unsigned major, unsigned minor) {
    return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(major, minor)) == 0;
}

TinyFileSystem::TinyFileSystem(const std::filesystem::path& at, std::size_t bytes) : path_(at) {
    std::error_code ec;
    std::filesystem::create_directories(path_, ec);
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = !ec && ::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

TinyFileSystem::~TinyFileSystem() {
    if (mounted_) {
        // Lazily, so that a file a failed test left open cannot keep it.
        ::umount2(path_.c_str(), MNT_DETACH);
    }
}

}  // namespace zov::test
