// A test's folder under a system temporary folder named from the test's own
// folder (TMPDIR relative) is named from the root all the same: a program
// handed a name in it finds it after moving to another folder, as openbox
// moves to its HOME before it runs the command it is given for when it has
// started.

#include "tests/support/environment_variable.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(TempDir, UnderARelativeTemporaryFolderIsNamedFromTheRoot) {
    const zov::test::TempDir outer;
    const fs::path relative = fs::relative(outer.path(), fs::current_path());
    ASSERT_FALSE(relative.empty());
    ASSERT_TRUE(relative.is_relative());
    const zov::test::EnvironmentVariable tmpdir("TMPDIR", relative.string());
    const zov::test::TempDir dir;
    EXPECT_TRUE(dir.path().is_absolute()) << dir.str();
    EXPECT_TRUE(fs::equivalent(dir.path().parent_path(), outer.path())) << dir.str();
}

}  // namespace
