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

// Gives the owner back every right on `folder` and on every folder in it,
// however deep, never through a link: what a test closed (a read-only or
// unreadable folder) can then be emptied and removed by whoever made it,
// as the superuser can whatever the bits say.
void openFoldersForRemoval(const std::filesystem::path& folder);

// Writes `contents` to `path`, creating missing parent folders.
void writeFile(const std::filesystem::path& path, const std::string& contents);
std::string readFile(const std::filesystem::path& path);
// The names in `folder`, sorted: what a test left there, or a program did,
// once the closes sent to a FUSE file system there have arrived
// (fuseClosesArrived()).
std::vector<std::string> namesIn(const std::filesystem::path& folder);

}  // namespace zov::test
