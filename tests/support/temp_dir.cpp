#include "tests/support/temp_dir.h"

#include "tests/support/fuse_mount.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zov::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zov-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    // Named from the root, where the system's temporary folder is named
    // from this process's folder (TMPDIR relative): a program handed a name
    // in it may move to a folder of its own first, as openbox moves to its
    // HOME.
    path_ = std::filesystem::absolute(pattern);
}

TempDir::~TempDir() {
    openFoldersForRemoval(path_);
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void openFoldersForRemoval(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
    // Each folder is opened before the walk goes into it; one of another
    // user's that stays closed is passed by.
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code ignored;
        if (it->symlink_status(ignored).type() == fs::file_type::directory) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
}

void writeFile(const std::filesystem::path& path, const std::string& contents) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << contents;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    fuseClosesArrived(folder);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace zov::test
