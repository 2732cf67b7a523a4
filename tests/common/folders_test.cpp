/*
 * Tests creating folders on disk and looking up the documents and resources folders. Each test
 * works in a temporary folder, redirects the container home or the main bundle where needed, and
 * compares both the results and the printed lines. take() is called after the steps under test, so
 * it shows exactly what they reported.
 */
#include "common/folders.h"
#include "platform/dispatch/run_loop.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_manager.h"
#include "tests/support/printed_lines.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using platform::dispatch::RunLoop;
using platform::foundation::Bundle;
using platform::foundation::FileManager;
using platform::foundation::URL;
using zov::test::TempDir;

class FoldersTest : public testing::Test {
protected:
    void SetUp() override { RunLoop::main().reset(); }
    // The container home and the bundle URL are set through static calls and outlive the fixture
    // object, so they are put back here to keep one test from steering the next.
    void TearDown() override {
        FileManager::setContainerHome(std::nullopt);
        Bundle::setMainBundleURL(std::nullopt);
    }
    TempDir dir_;
    zov::test::PrintedLines printed_;
};

TEST_F(FoldersTest, ExistingFolderAndNewNestedFolders) {
    EXPECT_TRUE(zov::ensureDirectoryExists(URL::fileURL(dir_.str())));
    const URL deep = URL::fileURL((dir_ / "a/b/c").string());
    EXPECT_TRUE(zov::ensureDirectoryExists(deep));
    EXPECT_TRUE(fs::is_directory(deep.path()));
    // Success is silent, both for a folder that already exists and for three levels created at
    // once.
    EXPECT_TRUE(printed_.take().empty());
}

// The path exists, but as a file. Existence alone must not count as success, and the file's
// contents must survive the attempt.
TEST_F(FoldersTest, FileInTheWayIsAFailureNotASuccess) {
    zov::test::writeFile(dir_ / "Presets", "not a folder");
    const URL url = URL::fileURL((dir_ / "Presets").string());
    EXPECT_FALSE(zov::ensureDirectoryExists(url));
    EXPECT_EQ(zov::test::readFile(dir_ / "Presets"), "not a folder");
    EXPECT_EQ(printed_.take(), std::vector<std::string>{
                                  "ensureDirectoryExists() : ERROR: Creating required directory '" +
                                  url.path() + "' failed: Not a directory"});
}

TEST_F(FoldersTest, FolderBelowAFileFailsWithOneLine) {
    zov::test::writeFile(dir_ / "file", "x");
    const URL url = URL::fileURL((dir_ / "file/sub").string());
    EXPECT_FALSE(zov::ensureDirectoryExists(url));
    const auto lines = printed_.take();
    ASSERT_EQ(lines.size(), 1u);
    const std::string head =
        "ensureDirectoryExists() : ERROR: Creating required directory '" + url.path() + "' failed: ";
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test. The reason after the prefix is left open because its wording depends on the platform.
    EXPECT_EQ(lines[0].rfind(head, 0), 0u);
    EXPECT_GT(lines[0].size(), head.size()) << "the platform's description follows";
}

TEST_F(FoldersTest, GetPathsTwiceLogsFourLinesAndKeepsTheSecondValues) {
    FileManager::setContainerHome((dir_ / "first").string());
    Bundle::setMainBundleURL(URL::fileURL(dir_.str()));
    zov::getPaths();
    // Only the container home changes between the calls, so the documents line differs the second
    // time while the resources line repeats.
    FileManager::setContainerHome((dir_ / "second").string());
    zov::getPaths();

    const std::string docs = "AudioUnitViewController::getPaths() : Audio Unit's documents path is: ";
    const std::string res = "AudioUnitViewController::getPaths() : Audio Unit's resources path is: ";
    EXPECT_EQ(printed_.take(), (std::vector<std::string>{
                                  docs + dir_.str() + "/first/Documents", res + dir_.str(),
                                  docs + dir_.str() + "/second/Documents", res + dir_.str()}));
    ASSERT_TRUE(zov::documentsURL());
    EXPECT_EQ(zov::documentsURL()->path(), dir_.str() + "/second/Documents");
}

TEST_F(FoldersTest, GetPathsReportsMissingFolders) {
    FileManager::setContainerHome(std::string());
    Bundle::setMainBundleURL(URL::fileURL((dir_ / "gone").string()));
    zov::getPaths();
    EXPECT_EQ(printed_.take(),
              (std::vector<std::string>{
                  "AudioUnitViewController::getPaths() : ERROR: Audio Unit's documents path is nil.",
                  "AudioUnitViewController::getPaths() : ERROR: Audio Unit's resources path is nil."}));
    // After a failed lookup both URLs have to be empty, so callers must test them before use.
    EXPECT_FALSE(zov::documentsURL());
    EXPECT_FALSE(zov::resourcesURL());
}

}  // namespace
