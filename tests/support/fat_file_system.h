#pragma once

#include "tests/support/temp_dir.h"

#include <filesystem>
#include <string>

namespace zov::test {

// A FAT file system, made in an image file and mounted through FUSE
// (fusefat) at a folder for as long as the object lives: what a FAT stick
// is to the product. Its names do not tell capital from small letters
// ("chorus" finds "Chorus") and it holds no Unix permissions (chmod and
// chown fail with ENOSYS), no hard links, no unnamed files and no extended
// attributes. Not mounted where the machine lacks the tools (mkfs.vfat of
// dosfstools, fusefat) or FUSE, or where the process may not mount;
// whyNot() then says why, for the test's skip line.
class FatFileSystem {
public:
    explicit FatFileSystem(const std::filesystem::path& at);
    ~FatFileSystem();
    FatFileSystem(const FatFileSystem&) = delete;
    FatFileSystem& operator=(const FatFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& whyNot() const { return whyNot_; }
    const std::filesystem::path& path() const { return path_; }

private:
    TempDir image_;
    std::filesystem::path path_;
    bool mounted_ = false;
    std::string whyNot_;
};

}  // namespace zov::test
