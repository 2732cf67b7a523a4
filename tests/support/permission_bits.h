#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace zov::test {

// The permission bits (07777) of what `path` leads to.
inline mode_t permissionBits(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

}  // namespace zov::test
