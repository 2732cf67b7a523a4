#pragma once

#include <filesystem>

namespace zov::test {

// Counts how often a folder itself is opened, as listing it opens it (and
// looking at one of its entries by name does not), from the kernel's file
// events (inotify). Nothing is timed: an opening is told before the call
// that opened the folder returns.
class FolderOpenings {
public:
    explicit FolderOpenings(const std::filesystem::path& folder);
    ~FolderOpenings();
    FolderOpenings(const FolderOpenings&) = delete;
    FolderOpenings& operator=(const FolderOpenings&) = delete;

    // False where the kernel gives no file events; tests skip then.
    bool watching() const { return descriptor_ >= 0; }
    // The openings since the last call.
    int take();

private:
    int descriptor_ = -1;
};

}  // namespace zov::test
