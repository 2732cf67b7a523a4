/*
 * Makes a FAT file system in an image file, mounts it through a FUSE program and checks it after
 * unmounting. The constructor formats the image before mounting it, and records a reason, with
 * nothing mounted, when a step fails. The check unmounts first, then waits until no process holds
 * the image, since fsck would otherwise read it half written. onEachFatFileSystem() repeats a test
 * with a new image for each program found.
 */
#include "tests/support/fat_file_system.h"

#include "tests/support/run_program.h"
#include "tests/support/wait_bounds.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <sstream>

namespace zov::test {

namespace {

// Whether a process of this machine has the file `image` open: a FUSE
// server that is still writing what it held out to its image.
bool heldOpen(const std::filesystem::path& image) {
    std::error_code ec;
    // Given an error code, a folder that cannot be opened, such as that of a process that has just
    // ended, lists as empty instead of throwing.
    for (const auto& process : std::filesystem::directory_iterator("/proc", ec)) {
        std::error_code inner;
        for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", inner)) {
            std::error_code link;
            // A link that cannot be read gives an empty path, which does not match the image.
            if (std::filesystem::read_symlink(fd.path(), link) == image) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

std::vector<std::string> fusefatPrograms() {
    std::vector<std::string> programs;
    if (const std::string machine = firstProgram({"/usr/bin/fusefat", "/bin/fusefat"}); !machine.empty()) {
        programs.push_back(machine);
    }
    if (const char* more = std::getenv("ZOV_TEST_FUSEFAT"); more != nullptr) {
        std::istringstream listed(more);
        for (std::string program; std::getline(listed, program, ':');) {
            // Doubled or leading colons give empty pieces: "a::b" adds just "a" and "b".
            if (!program.empty()) {
                programs.push_back(program);
            }
        }
    }
    return programs;
}

FatFileSystem::FatFileSystem(const std::filesystem::path& at, const std::string& mounter) : FuseMount(at) {
    const std::string format = firstProgram({"/usr/sbin/mkfs.vfat", "/sbin/mkfs.vfat"});
    const std::string program = mounter.empty() ? firstProgram({"/usr/bin/fusefat", "/bin/fusefat"}) : mounter;
    if (format.empty() || program.empty()) {
        cannotMount("no FAT file system can be made here: mkfs.vfat (dosfstools) or fusefat is missing");
        return;
    }
    const auto image = image_ / "fat.img";
    // mkfs.vfat takes the file system's size from the file, so the file gets its length first.
    const auto made = runProgram("truncate -s 16M " + shellQuoted(image) + " && " + format + " " + shellQuoted(image));
    if (made.status != 0) {
        cannotMount("the FAT image could not be made: " + made.output);
        return;
    }
    mount(program, program + " -o rw+ " + shellQuoted(image) + " " + shellQuoted(path()), "FAT file system");
}

// Unmounted before its image goes.
FatFileSystem::~FatFileSystem() { unmount(); }

void FatFileSystem::expectWholeOnceUnmounted() {
    const std::string fsck = firstProgram({"/usr/sbin/fsck.vfat", "/sbin/fsck.vfat"});
    if (fsck.empty()) {
        std::cout << "[  SKIPPED ] the FAT file system's check: fsck.vfat (dosfstools) is missing\n";
        return;
    }
    // The unmount is lazy: its return does not mean that the server has finished with the image.
    unmount();
    const auto image = image_ / "fat.img";
    // The server writes what it still holds as it ends.
    if (!waitFor([&] { return !heldOpen(image); }, scaledBound(std::chrono::seconds(10)))) {
        ADD_FAILURE() << "the FUSE server still holds the FAT image once it is unmounted";
        return;
    }
    const auto checked = runProgram(fsck + " -n " + shellQuoted(image));
    EXPECT_EQ(checked.status, 0) << "fsck.vfat finds the FAT file system damaged:\n" << checked.output;
}

std::string onEachFatFileSystem(const std::filesystem::path& at, const std::function<void(FatFileSystem&)>& test) {
    const auto programs = fusefatPrograms();
    if (programs.empty()) {
        return "no FAT file system can be mounted here: fusefat is missing";
    }
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        // Destroyed at the end of each turn, which unmounts it before the next program mounts at
        // the same folder.
        FatFileSystem fat(at, program);
        if (!fat.mounted()) {
            std::cout << "[  SKIPPED ] " << program << ": " << fat.whyNot() << "\n";
            continue;
        }
        test(fat);
    }
    // Empty even when each program was skipped above; only an empty list of programs gives a
    // reason.
    return {};
}

}  // namespace zov::test
