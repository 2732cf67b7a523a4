#include "tests/support/fat_file_system.h"

#include "tests/support/run_program.h"

namespace zov::test {

FatFileSystem::FatFileSystem(const std::filesystem::path& at) : FuseMount(at) {
    const std::string format = firstProgram({"/usr/sbin/mkfs.vfat", "/sbin/mkfs.vfat"});
    const std::string mounter = firstProgram({"/usr/bin/fusefat", "/bin/fusefat"});
    if (format.empty() || mounter.empty()) {
        cannotMount("no FAT file system can be made here: mkfs.vfat (dosfstools) or fusefat is missing");
        return;
    }
    const auto image = image_ / "fat.img";
    const auto made = runProgram("truncate -s 16M " + shellQuoted(image) + " && " + format + " " + shellQuoted(image));
    if (made.status != 0) {
        cannotMount("the FAT image could not be made: " + made.output);
        return;
    }
    mount("fusefat", mounter + " -o rw+ " + shellQuoted(image) + " " + shellQuoted(path()), "FAT file system");
}

// Unmounted before its image goes.
FatFileSystem::~FatFileSystem() { unmount(); }

}  // namespace zov::test
