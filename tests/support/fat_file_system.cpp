#include "tests/support/fat_file_system.h"

#include "tests/support/run_program.h"

#include <sys/mount.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace zov::test {

namespace {

constexpr long kFuseMagic = 0x65735546;

// The first of `candidates` that can be run, or an empty string.
std::string program(std::initializer_list<const char*> candidates) {
    for (const char* candidate : candidates) {
        if (::access(candidate, X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

}  // namespace

FatFileSystem::FatFileSystem(const std::filesystem::path& at) : path_(at) {
    const std::string format = program({"/usr/sbin/mkfs.vfat", "/sbin/mkfs.vfat"});
    const std::string mount = program({"/usr/bin/fusefat", "/bin/fusefat"});
    if (format.empty() || mount.empty()) {
        whyNot_ = "no FAT file system can be made here: mkfs.vfat (dosfstools) or fusefat is missing";
        return;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        whyNot_ = "no FAT file system can be mounted here: /dev/fuse cannot be opened";
        return;
    }
    const auto image = image_ / "fat.img";
    std::error_code ec;
    std::filesystem::create_directories(path_, ec);
    const auto made = runProgram("truncate -s 16M " + quoted(image) + " && " + format + " " + quoted(image));
    if (ec || made.status != 0) {
        whyNot_ = "the FAT image could not be made: " + made.output;
        return;
    }
    // The daemon keeps what it is given as its output: nothing here.
    const auto mounting =
        runProgram(mount + " -o rw+ " + quoted(image) + " " + quoted(path_) + " > /dev/null 2>&1");
    struct statfs system {};
    mounted_ = mounting.status == 0 && ::statfs(path_.c_str(), &system) == 0 && system.f_type == kFuseMagic;
    if (!mounted_) {
        whyNot_ = "the FAT file system could not be mounted through FUSE here (fusefat exited with " +
                  std::to_string(mounting.status) + ")";
    }
}

FatFileSystem::~FatFileSystem() {
    if (mounted_ && ::umount2(path_.c_str(), MNT_DETACH) != 0) {
        runProgram("fusermount -u -z " + quoted(path_));
    }
}

}  // namespace zov::test
