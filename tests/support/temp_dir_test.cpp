// A test's folder under a system temporary folder named from the test's own
// folder (TMPDIR relative) is named from the root all the same: a program
// handed a name in it finds it after moving to another folder, as openbox
// moves to its HOME before it runs the command it is given for when it has
// started. And it goes with everything in it, what the test closed too.

#include "tests/support/environment_variable.h"
#include "tests/support/permission_bits.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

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

// Folders a test closed to their owner, one inside another (an unreadable
// one in a closed one in a read-only one), kept the test's folder and all
// above them in the temporary folder after every run as an ordinary user,
// whom permission bits bind: only the test's folder itself was opened. Each
// is opened now, however deep; a folder that a link there names, outside
// the test's folder, is left as it was.
TEST(TempDir, GoesWithTheFoldersClosedInItButOpensNoneALinkNames) {
    const zov::test::TempDir outer;
    const fs::path elsewhere = outer / "elsewhere";
    fs::create_directories(elsewhere / "inside");
    fs::permissions(elsewhere / "inside", fs::perms::none);
    fs::permissions(elsewhere, fs::perms(0500));
    fs::path gone;
    {
        const zov::test::TempDir dir;
        gone = dir.path();
        zov::test::writeFile(dir / "read-only/closed/unreadable/take.wav", "sound");
        fs::create_directory_symlink(elsewhere, dir / "link");
        // The innermost first, while it can still be reached.
        const std::pair<fs::path, fs::perms> closings[] = {
            {dir / "read-only/closed/unreadable", fs::perms(0300)},
            {dir / "read-only/closed", fs::perms::none},
            {dir / "read-only", fs::perms(0555)},
            {dir.path(), fs::perms(0500)},
        };
        for (const auto& [folder, perms] : closings) {
            fs::permissions(folder, perms);
        }
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(gone))) << gone;
    EXPECT_EQ(zov::test::permissionBits(elsewhere), 0500u);
    EXPECT_EQ(zov::test::permissionBits(elsewhere / "inside"), 0u);
}

}  // namespace
