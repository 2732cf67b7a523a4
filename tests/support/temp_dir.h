#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zov::test {

// A fresh folder under the system's temporary folder, named from the root
// and removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes `contents` to `path`, creating missing parent folders.
void writeFile(const std::filesystem::path& path, const std::string& contents);
std::string readFile(const std::filesystem::path& path);
// The names in `folder`, sorted: what a test left there, or a program did,
// once the closes sent to a FUSE file system there have arrived
// (fuseClosesArrived()).
std::vector<std::string> namesIn(const std::filesystem::path& folder);

}  // namespace zov::test
