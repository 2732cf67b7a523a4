#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace zov::test {

// A fresh folder on another file system than a given path, removed with
// everything in it when the object goes: for moves that rename(2) cannot
// make (EXDEV). It lies in /dev/shm, a memory file system on most machines.
class OtherFileSystemDir {
public:
    // None where /dev/shm is missing, not writable or on the file system
    // of `than`.
    static std::unique_ptr<OtherFileSystemDir> create(const std::filesystem::path& than);
    ~OtherFileSystemDir();
    OtherFileSystemDir(const OtherFileSystemDir&) = delete;
    OtherFileSystemDir& operator=(const OtherFileSystemDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    explicit OtherFileSystemDir(std::filesystem::path path) : path_(std::move(path)) {}

    std::filesystem::path path_;
};

}  // namespace zov::test
