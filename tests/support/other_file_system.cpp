/*
 * Compares device numbers to tell whether /dev/shm is another file system, then makes a uniquely
 * named folder there, owned by the returned object.
 */
#include "tests/support/other_file_system.h"

#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace zov::test {

std::unique_ptr<OtherFileSystemDir> OtherFileSystemDir::create(const std::filesystem::path& than) {
    const char* const memory = "/dev/shm";
    struct stat mine {};
    struct stat other {};
    if (::stat(than.c_str(), &mine) != 0 || ::stat(memory, &other) != 0 || !S_ISDIR(other.st_mode) ||
        other.st_dev == mine.st_dev || ::access(memory, W_OK) != 0) {
        return nullptr;
    }
    std::string pattern = std::string(memory) + "/zov-test-XXXXXX";
    // Fills in the X's in place, so the pattern then holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<OtherFileSystemDir>(new OtherFileSystemDir(pattern));
}

OtherFileSystemDir::~OtherFileSystemDir() {
    // Keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace zov::test
