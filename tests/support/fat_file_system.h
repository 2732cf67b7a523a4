#pragma once

#include "tests/support/fuse_mount.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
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

    // What fsck.vfat, asked to change nothing, finds wrong in the file
    // system once it is unmounted (the program's lines), or an empty
    // string where it finds nothing; why it cannot be asked (no fsck.vfat
    // here) in `whyNot`. Nothing is mounted there after.
    std::string faultsOnceUnmounted(std::string& whyNot);

private:
    TempDir image_;
};

}  // namespace zov::test
