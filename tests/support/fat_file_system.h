#pragma once

#include "tests/support/fuse_mount.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zov::test {

// The programs that mount a FAT image through FUSE here, to run a test on
// each: the machine's fusefat (0.1a on Debian 12, 0.3 on Debian 13), and
// those that $ZOV_TEST_FUSEFAT names (commands, separated by ':'), such as
// another release's fusefat run with that release's libraries. Empty where
// there is none.
std::vector<std::string> fusefatPrograms();

// A FAT file system, made in an image file and mounted through FUSE
// (fusefat, or the program `mounter`) at a folder for as long as the
// object lives: what a FAT stick is to the product. Its names do not tell
// capital from small letters ("chorus" finds "Chorus") and it holds no
// Unix permissions (chmod and chown fail with ENOSYS), no hard links, no
// unnamed files and no extended attributes. Not mounted where the machine
// lacks the tools (mkfs.vfat of dosfstools, fusefat) or FUSE, or where the
// process may not mount; whyNot() then says why, for the test's skip line.
class FatFileSystem : public FuseMount {
public:
    explicit FatFileSystem(const std::filesystem::path& at, const std::string& mounter = {});
    ~FatFileSystem();

    // Unmounts it and has the test fail where fsck.vfat, asked to change
    // nothing, finds anything wrong in it, with what it says; a line says
    // why where it cannot be asked (no fsck.vfat here).
    void expectWholeOnceUnmounted();

private:
    TempDir image_;
};

// Runs `test` on a FAT file system mounted at `at` through each of
// fusefatPrograms() in turn, each traced by its program's name; where one
// cannot be mounted, a line says why. Why none could be tried (no fusefat
// here), or an empty string.
std::string onEachFatFileSystem(const std::filesystem::path& at, const std::function<void(FatFileSystem&)>& test);

}  // namespace zov::test
