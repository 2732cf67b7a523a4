#pragma once

#include "tests/support/fuse_mount.h"
#include "tests/support/temp_dir.h"

#include <filesystem>

namespace zov::test {

// A FAT file system, made in an image file and mounted through FUSE
// (fusefat) at a folder for as long as the object lives: what a FAT stick
// is to the product. Its names do not tell capital from small letters
// ("chorus" finds "Chorus") and it holds no Unix permissions (chmod and
// chown fail with ENOSYS), no hard links, no unnamed files and no extended
// attributes. Not mounted where the machine lacks the tools (mkfs.vfat of
// dosfstools, fusefat) or FUSE, or where the process may not mount;
// whyNot() then says why, for the test's skip line.
class FatFileSystem : public FuseMount {
public:
    explicit FatFileSystem(const std::filesystem::path& at);
    ~FatFileSystem();

private:
    TempDir image_;
};

}  // namespace zov::test
