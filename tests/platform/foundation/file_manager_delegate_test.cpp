/*
 * Checks how a FileManagerDelegate steers removing, copying and moving. The manager asks the
 * delegate before each operation and again if it fails, and the answers decide what the caller
 * gets back. A recording delegate gives fixed answers and keeps the questions in order, so the
 * tests can compare results, files and questions.
 */
#include "platform/foundation/file_manager.h"
#include "platform/foundation/file_manager_delegate.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::foundation::Error;
using platform::foundation::FileManager;
using platform::foundation::FileManagerDelegate;
using platform::foundation::URL;
using zov::test::TempDir;
using zov::test::writeFile;

// Answers every question with one configured value and notes what it was asked.
class RecordingDelegate : public FileManagerDelegate {
public:
    // The defaults let every operation start and let every error end it, which is what the first
    // half of the error test relies on.
    bool allow = true;
    bool proceed = false;
    std::vector<std::string> asked;

    bool shouldRemoveItemAt(FileManager&, const URL&) override { return note("remove", allow); }
    bool shouldProceedAfterErrorRemovingItemAt(FileManager&, const Error&, const URL&) override {
        return note("remove error", proceed);
    }
    bool shouldCopyItemAt(FileManager&, const URL&, const URL&) override { return note("copy", allow); }
    bool shouldProceedAfterErrorCopyingItemAt(FileManager&, const Error&, const URL&,
                                              const URL&) override {
        return note("copy error", proceed);
    }
    bool shouldMoveItemAt(FileManager&, const URL&, const URL&) override { return note("move", allow); }
    bool shouldProceedAfterErrorMovingItemAt(FileManager&, const Error&, const URL&,
                                             const URL&) override {
        return note("move error", proceed);
    }

private:
    // Notes the question before answering, so refused operations show up in the list as well.
    bool note(const char* question, bool answer) {
        asked.emplace_back(question);
        return answer;
    }
};

TEST(FileManagerDelegate, RefusedOperationsSkipTheItemAndSucceed) {
    TempDir dir;
    writeFile(dir / "a", "1");
    FileManager manager;
    RecordingDelegate delegate;
    delegate.allow = false;
    manager.setDelegate(&delegate);
    const URL a = URL::fileURL((dir / "a").string());
    const URL b = URL::fileURL((dir / "b").string());

    EXPECT_TRUE(manager.removeItem(a));
    // The refused removal left "a" in place, so the copy and the move still have a source. True
    // here does not mean the work was done; only the file checks below show that nothing changed.
    EXPECT_TRUE(manager.copyItem(a, b));
    EXPECT_TRUE(manager.moveItem(a, b));
    EXPECT_TRUE(fs::exists(dir / "a"));
    EXPECT_FALSE(fs::exists(dir / "b"));
    EXPECT_EQ(delegate.asked, (std::vector<std::string>{"remove", "copy", "move"}));
}

TEST(FileManagerDelegate, ErrorsEndTheOperationUnlessTheDelegateProceeds) {
    TempDir dir;
    FileManager manager;
    RecordingDelegate delegate;
    manager.setDelegate(&delegate);
    const URL missing = URL::fileURL((dir / "missing").string());
    const URL other = URL::fileURL((dir / "other").string());

    Error error;
    EXPECT_FALSE(manager.removeItem(missing, &error));
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_FALSE(manager.copyItem(missing, other));
    EXPECT_FALSE(manager.moveItem(missing, other));

    delegate.proceed = true;
    EXPECT_TRUE(manager.removeItem(missing));
    EXPECT_TRUE(manager.copyItem(missing, other));
    EXPECT_TRUE(manager.moveItem(missing, other));
    // Each call asks twice, once before it starts and once about its error: three operations with
    // two questions each, run in two rounds, make 12.
    EXPECT_EQ(delegate.asked.size(), 12u);

    // The recording delegate would still answer that the manager may proceed, so the failure below
    // shows that it is no longer asked and that without a delegate an error ends the operation.
    manager.setDelegate(nullptr);
    EXPECT_FALSE(manager.removeItem(missing));
}

}  // namespace
