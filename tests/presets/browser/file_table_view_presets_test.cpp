/*
 * Drives the preset browser's list over real folders and checks it from several sides: the visible
 * rows, the printed lines, the delegate's calls and what is left on disk. A test usually writes
 * its files under factory() and user(), calls open() to list a set, and then taps, swipes, deletes
 * or switches sets. take() hands over the printed lines and empties them, so a bare take() drops
 * output that would disturb the next comparison. Rows are addressed by index in a sorted list, and
 * opening a folder or deleting a row shifts those indexes. For deletions, pendingFile carries the
 * path from the request to deleteFile().
 */
#include "presets/browser/file_table_view_presets.h"

#include "platform/line_sink.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/window.h"
#include "tests/presets/browser/browser_fixture.h"
#include "platform/foundation/writer_temporaries.h"
#include "tests/support/apple_double_files.h"
#include "tests/support/child_process.h"
#include "tests/support/plain_file_system.h"
#include "tests/support/special_files.h"
#include "tests/support/system_call_filter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::foundation::FileManager;
using platform::ui::UIAlertController;
using platform::ui::UITableViewCellEditingStyle;
using zov::test::BrowserTest;
using zov::test::writeFile;
using Lines = std::vector<std::string>;

class PresetListTest : public BrowserTest {
protected:
    // Asks to delete a row, as a swipe does, and answers the confirmation.
    void deleteRow(int row, const std::string& answer) {
        table_->deleteRow({0, row});
        const auto alert = std::dynamic_pointer_cast<UIAlertController>(screen_->presentedViewController());
        // A failed ASSERT leaves only this helper, not the test that called it, so a test goes on
        // to its own checks even if no alert appeared.
        ASSERT_TRUE(alert);
        ASSERT_TRUE(alert->tapAction(answer));
    }
};

// The factory set shows on opening without the user folder being touched. That folder comes into
// being only when its button is pressed, which is why its absence is asserted just before the
// press.
TEST_F(PresetListTest, BothSetsOnAFreshInstall) {
    writeFile(factory() / "Oslo Chorus.aupreset", "x");
    writeFile(factory() / "Rome Chorus.aupreset", "x");
    open();
    EXPECT_EQ(table_->mode, "factory");
    EXPECT_EQ(rows(), (Lines{"Oslo Chorus.aupreset", "Rome Chorus.aupreset"}));
    EXPECT_EQ(table_->numberOfSections(), 1);
    EXPECT_EQ(table_->numberOfRows(0), 2);
    ASSERT_FALSE(fs::exists(user()));

    screen_->buttonUser->press();
    EXPECT_TRUE(fs::is_directory(user())) << "the user set's folder is made on first show";
    EXPECT_EQ(table_->mode, "user");
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(table_->numberOfRows(0), 0);

    screen_->buttonFactory->press();
    EXPECT_EQ(table_->mode, "factory");
    EXPECT_EQ(table_->numberOfRows(0), 2);
    EXPECT_TRUE(take().empty());
}

// A save killed on its way used to show as "Unsupported File
// ('.writing-…')" among the user's presets, and stay there.
TEST_F(PresetListTest, WhatAKilledSaveLeftIsNotListedAndGoes) {
    // The filter is what makes a save use a named temporary on any disk. Where it can't be had,
    // the leftover this test needs can't be produced, so the test is skipped and not failed.
    if (const std::string why = zov::test::SystemCallFilter::whyUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    writeFile(user() / "Mine.aupreset", "x");
    // A save as on a FAT stick, where the file is made under a temporary's
    // name (elsewhere it has none until it is whole, and a killed save
    // leaves nothing).
    const auto killed = zov::test::forkUntilKilled([&] {
        // The filter has to be in force before create() runs, since create() picks the kind of
        // file. The object is allocated with new and not deleted, so no destructor runs when the
        // lambda returns and the file is still unfinished when the kill comes.
        auto* file = new auto(zov::test::restrictToPlainFileSystems()
                                  ? platform::foundation::PendingFile::create(user().string(), 0600)
                                  : std::nullopt);
        // Preparation counts as done only if the file was made and all four bytes of "half" were
        // written. A short write or a failed create gives false and stops the test at the
        // `prepared` check.
        return *file && ::write((*file)->fd(), "half", 4) == 4;
    });
    ASSERT_GT(killed.pid, 0);
    ASSERT_TRUE(killed.prepared);
    ASSERT_EQ(::kill(killed.pid, SIGKILL), 0);
    // Waiting for the process makes sure it has ended before the folder is counted and the browser
    // opens, so the temporary no longer has a living writer.
    ASSERT_EQ(::waitpid(killed.pid, nullptr, 0), killed.pid);
    // Two entries are the preset and the temporary. Without this check the test could pass with
    // nothing to clean up; after open() the same count must be 1.
    ASSERT_EQ(std::distance(fs::directory_iterator(user()), fs::directory_iterator()), 2) << "the save's temporary";
    open(true);
    EXPECT_EQ(rows(), Lines{"Mine.aupreset"});
    EXPECT_EQ(std::distance(fs::directory_iterator(user()), fs::directory_iterator()), 1) << "it went";
}

// Files named as writers' temporaries but unmarked (an earlier version
// killed mid-save left them, or made them before temporaries were marked)
// showed as "Unsupported File" rows above the person's presets, for good.
// No set lists them, at any depth; other names of the like are listed, and
// nothing unmarked is ever removed.
TEST_F(PresetListTest, UnmarkedTemporariesAreNotListedAndStay) {
    // The shape is ".writing-" and six letters or digits. "drafts" has six letters too, so the
    // third path puts a whole folder under such a name, and neither the folder nor chapter1.txt
    // may show. The fourth lies inside an ordinary folder and the last in the factory set.
    const std::vector<fs::path> temporaries = {
        user() / ".writing-Ab12cD", user() / ".writing-000000", user() / ".writing-drafts/chapter1.txt",
        user() / "Live/.writing-x1Y2z3", factory() / ".writing-Qw3rT5"};
    for (const auto& path : temporaries) {
        writeFile(path, "left");
    }
    // Not of the shape: too short, too long, or not letters and digits.
    for (const char* name : {".writing-Ab12c", ".writing-Ab12cDe", ".writing-Ab-2cD", "writing-Ab12cD"}) {
        writeFile(user() / name, "mine");
    }
    // Nor is a preset the person named so: its file has the extension.
    writeFile(user() / ".writing-Ab12cD.aupreset", "x");
    writeFile(user() / "Mine.aupreset", "x");
    writeFile(user() / "Live/Deep.aupreset", "x");
    writeFile(factory() / "Oslo Chorus.aupreset", "x");

    open();
    EXPECT_EQ(rows(), Lines{"Oslo Chorus.aupreset"});
    screen_->buttonUser->press();
    // Names are in byte order: "-" sorts before "1", so "Ab-2cD" comes before "Ab12c"; a name
    // comes before a longer one that starts with it; "." sorts before "e"; and capitals come
    // before small letters, which puts "writing-Ab12cD" last.
    EXPECT_EQ(rows(), (Lines{".writing-Ab-2cD", ".writing-Ab12c", ".writing-Ab12cD.aupreset", ".writing-Ab12cDe",
                             "Live", "Mine.aupreset", "writing-Ab12cD"}));
    // Row 4 is "Live", after the four names that start with a dot. Opening it adds only
    // Deep.aupreset, as the temporary beside that file is left out at this depth too.
    tap(4);
    EXPECT_EQ(rows(), (Lines{".writing-Ab-2cD", ".writing-Ab12c", ".writing-Ab12cD.aupreset", ".writing-Ab12cDe",
                             "Live", "Live/Deep.aupreset", "Mine.aupreset", "writing-Ab12cD"}));
    // Comparing the content, and not just the existence, also catches a file that was emptied or
    // written anew. By now both sets have been listed and "Live" opened.
    for (const auto& path : temporaries) {
        EXPECT_EQ(zov::test::readFile(path), "left") << path;
    }
}

// Presets a Mac copied to a FAT stick come with the file of each one's
// extra data beside it ("._Mine.aupreset"), which showed as a row of its own
// that a tap failed to load ("Not well-formed"). It is no row, and it is the
// Mac's: deleting the preset leaves it as it is.
TEST_F(PresetListTest, WhatAMacKeepsBesideAPresetIsNoRowAndOutlivesIt) {
    const std::string mac = zov::test::appleDoubleBytes();
    writeFile(user() / "Mine.aupreset", "x");
    writeFile(user() / "._Mine.aupreset", mac);
    writeFile(user() / "Other.aupreset", "x");
    writeFile(user() / "._Other.aupreset", mac);
    open(true);
    EXPECT_EQ(rows(), (Lines{"Mine.aupreset", "Other.aupreset"}));

    // Row 0 is Mine.aupreset, because the "._" files take up no index. The folder is then read
    // directly, since rows() could not tell a hidden file from a deleted one.
    deleteRow(0, "OK");
    EXPECT_EQ(rows(), Lines{"Other.aupreset"});
    EXPECT_EQ(zov::test::namesIn(user()), (Lines{"._Mine.aupreset", "._Other.aupreset", "Other.aupreset"}));
    EXPECT_EQ(zov::test::readFile(user() / "._Mine.aupreset"), mac);
}

// Opening and closing folders changes the list in place, and the indexes with it. The test follows
// one tree through both, then checks what a closed folder remembers and what a fresh load forgets.
TEST_F(PresetListTest, FoldersOpenAndCloseInPlace) {
    writeFile(user() / "a.aupreset", "x");
    writeFile(user() / "Live/Inner/deep.aupreset", "x");
    writeFile(user() / "Live/wide.aupreset", "x");
    writeFile(user() / "z.aupreset", "x");
    open(true);
    EXPECT_EQ(rows(), (Lines{"Live", "a.aupreset", "z.aupreset"})) << "the set's own folder is no row";

    tap(0);
    EXPECT_EQ(rows(), (Lines{"Live", "Live/Inner", "Live/wide.aupreset", "a.aupreset", "z.aupreset"}));
    // The tap prints the row and the counts before and after: three rows, then five, as the two
    // direct children of "Live" appear. The inner folder's own file stays hidden until that folder
    // is opened.
    EXPECT_EQ(take(), (Lines{"row: 0", "count: 3", "new count: 5"}));
    // Entry 1 is "Live/Inner", a direct child of a top-level folder, so its indent is one step.
    EXPECT_EQ(enumerator_->fileTree->filelist[1]->_indent, 1);
    EXPECT_EQ(table_->numberOfRows(0), 5) << "the table shows the new rows";

    tap(1);
    EXPECT_EQ(rows(), (Lines{"Live", "Live/Inner", "Live/Inner/deep.aupreset", "Live/wide.aupreset", "a.aupreset",
                             "z.aupreset"}));
    tap(0);
    EXPECT_EQ(rows(), (Lines{"Live", "a.aupreset", "z.aupreset"})) << "closing hides every descendant";
    tap(0);
    // Closing "Live" hid "Live/Inner" but left it marked open. Opening "Live" again therefore
    // brings back three rows and not two: 3 + 2 children + deep.aupreset = 6.
    EXPECT_EQ(rows().size(), 6u) << "the inner folder kept its flag";

    // A file inside an open folder is chosen by its visible row.
    tap(2);
    EXPECT_EQ(delegate_->calls, (Lines{"select 2 " + (user() / "Live/Inner/deep.aupreset").string() + " (open)"}));

    take();
    open(true);
    EXPECT_EQ(rows(), (Lines{"Live", "a.aupreset", "z.aupreset"})) << "loading a set closes every folder";
}

// Whether a file can be chosen depends on its last extension, in any mix of capitals.
// "aupreset.bak" fails since "aupreset" is its stem there, not its extension.
TEST_F(PresetListTest, ChoosingEachKindOfFile) {
    struct Case {
        const char* name;
        bool chosen;
    };
    const Case cases[] = {
        {"Mixed.AuPreSet", true},
        {"state.fullstate", true},
        {"Session.FULLSTATE", true},
        {"info.txt", false},
        {"notes.md", false},
        {"aupreset.bak", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the folder leaves one file per round, so row 0 is the case under test.
        fs::remove_all(factory());
        writeFile(factory() / c.name, "x");
        delegate_->calls.clear();
        open();
        const std::string path = pathOfRow(0);
        tap(0);
        // currentFile is set for an unsupported file as well, so a filled currentFile doesn't mean
        // that a preset was chosen. Only the delegate's call does.
        EXPECT_EQ(table_->currentFile, path);
        if (c.chosen) {
            EXPECT_EQ(delegate_->calls, (Lines{"select 0 " + path + " (open)"})) << "chosen before the browser closes";
            EXPECT_EQ(take(), (Lines{"row: 0", "count: 1", "0"}));
            EXPECT_FALSE(isOpen());
        } else {
            EXPECT_TRUE(delegate_->calls.empty());
            // An unsupported file gets the same first three lines as a chosen one, then the
            // warning, and the browser stays open.
            EXPECT_EQ(take(), (Lines{"row: 0", "count: 1", "0",
                                     "FileTableViewPresets::didSelectRowAt : WARNING: The file format is not supported."}));
            EXPECT_TRUE(isOpen());
        }
        // Unsupported files leave the browser on screen, so each round takes it down before the
        // next open().
        host_->dismiss(false);
    }
}

TEST_F(PresetListTest, AMissingFileOrRowIsReportedAndTheBrowserStays) {
    writeFile(factory() / "gone.aupreset", "x");
    open();
    const std::string path = pathOfRow(0);
    // The file goes after the listing, so its row is still there and the tap meets a path that no
    // longer exists. Row and path are checked separately, with a message for each.
    fs::remove(path);
    tap(0);
    EXPECT_EQ(take(), (Lines{"row: 0", "count: 1", "0",
                             "FileTableViewPresets::didSelectRowAt : ERROR: The file '" + path + "' does not exist."}));
    EXPECT_EQ(table_->currentFile, path);

    const std::string exceeds = " : Error: The row exceeds the count of items.";
    // With one row listed, index 1 is the first out of range. The table's handlers are called
    // directly, because no visible row could lead to that index.
    table_->tableViewDidSelectRowAt(*table_, {0, 1});
    EXPECT_EQ(take(), (Lines{"row: 1", "count: 1", "FileTableViewPresets::didSelectRowAt" + exceeds}));
    table_->tableViewCommitForRowAt(*table_, UITableViewCellEditingStyle::deleteStyle, {0, 1});
    EXPECT_EQ(take(), (Lines{"FileTableViewPresets::commitForRowAt" + exceeds}));
    EXPECT_EQ(screen_->presentedViewController(), nullptr) << "no confirmation for a row that is gone";
    EXPECT_TRUE(table_->pendingFile.empty());
    EXPECT_TRUE(delegate_->calls.empty());
    EXPECT_TRUE(isOpen());
}

TEST_F(PresetListTest, ASetThatCannotBeReachedLeavesTheShownOneAlone) {
    writeFile(factory() / "a.aupreset", "x");
    open();
    // A plain file at the folder's own path makes creating the folder fail with "Not a directory".
    // The switch must stop there, before mode or rows change.
    writeFile(user(), "a file where the folder belongs");
    screen_->buttonUser->press();
    EXPECT_EQ(take(), (Lines{"FileTableViewPresets::ensureDirectoryExists() : ERROR: Creating required directory '" +
                                 user().string() + "' failed: Not a directory",
                             "FileTableViewPresets::loadUserSet() : ERROR: The user preset directory could not be "
                             "created."}));
    EXPECT_EQ(table_->mode, "factory");
    EXPECT_EQ(rows(), Lines{"a.aupreset"});

    // The obstacle is cleared and the user set shown first, so that the failing factory set
    // differs from the one on show. Otherwise an unchanged mode would prove nothing.
    fs::remove(user());
    screen_->buttonUser->press();
    fs::remove_all(factory());
    writeFile(factory(), "x");
    screen_->buttonFactory->press();
    const auto lines = take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "FileTableViewPresets::loadFactorySet() : ERROR: The factory preset directory could not be "
                        "created.");
    EXPECT_EQ(table_->mode, "user");

    FileManager::setContainerHome(std::string());
    // Both buttons are pressed, for the set on show and for the other one. Each prints one line of
    // its own, and mode stays "user" through both.
    screen_->buttonFactory->press();
    screen_->buttonUser->press();
    EXPECT_EQ(take(), (Lines{"FileTableViewPresets::loadFactorySet() : ERROR: Documents directory is nil.",
                             "FileTableViewPresets::loadUserSet() : ERROR: Documents directory is nil."}));
    EXPECT_EQ(table_->mode, "user");
}

// A container folder named relative to the current folder: each listing
// moves the enumerator's own current folder into the folder it lists, and
// the user set, looked for from there, used to fail and leave the factory
// rows on show under "user".
TEST_F(PresetListTest, ARelativeHomeListsTheUsersOwnPresets) {
    writeFile(factory() / "Warm Chorus.aupreset", "x");
    writeFile(user() / "Mine.aupreset", "x");
    writeFile(user() / "Spare.aupreset", "x");
    // The relative path is worked out from the process's current folder, and the assertion makes
    // sure it really is relative. It must be set before open(), which looks for the sets under it.
    const fs::path relative = fs::relative(home_.path(), fs::current_path());
    ASSERT_TRUE(relative.is_relative()) << relative;
    FileManager::setContainerHome(relative.string());

    open();
    EXPECT_EQ(rows(), Lines{"Warm Chorus.aupreset"});
    screen_->buttonUser->press();
    EXPECT_EQ(table_->mode, "user");
    EXPECT_EQ(rows(), (Lines{"Mine.aupreset", "Spare.aupreset"}));
    EXPECT_TRUE(take().empty());

    // The set is listed again after a deletion, from the same folder.
    deleteRow(1, "OK");
    take();
    EXPECT_FALSE(fs::exists(user() / "Spare.aupreset"));
    EXPECT_EQ(rows(), Lines{"Mine.aupreset"});
    EXPECT_EQ(screen_->presentedViewController(), nullptr);

    tap(0);
    ASSERT_EQ(delegate_->calls.size(), 1u);
    const std::string chosen = table_->currentFile;
    EXPECT_EQ(delegate_->calls[0], "select 0 " + chosen + " (open)");
    EXPECT_TRUE(fs::path(chosen).is_absolute()) << "it means the same wherever it is read";
    // equivalent() asks whether both paths name the same file, so the two may be spelled
    // differently. The chosen one is absolute, while the home was given as a relative path.
    EXPECT_TRUE(fs::equivalent(chosen, user() / "Mine.aupreset"));
}

// A listing that fails keeps the set and the rows on show and tells the
// person: as the screen opens, on a set button, and after a deletion.
TEST_F(PresetListTest, ASetThatCannotBeListedLeavesTheShownOneAloneAndSaysSo) {
    // Lists as any other, but cannot read the folder `unreadable` itself.
    class Enumerator : public zov::FileEnumerator {
    public:
        std::string unreadable;

    protected:
        // Failure depends on an exact match with the path string, so one set can fail while the
        // other lists as usual. Changing `unreadable` between steps moves the failure without
        // touching the folders.
        bool createRootNode(const std::string& path) override {
            if (path == unreadable) {
                platform::printLine("Permission denied");
                return false;
            }
            return FileEnumerator::createRootNode(path);
        }
    };
    const auto enumerator = std::make_shared<Enumerator>();
    // The replacement is put in before open(), so that the browser lists through it. The local
    // pointer keeps the derived type, which is needed to reach `unreadable`.
    enumerator_ = enumerator;
    writeFile(factory() / "a.aupreset", "x");
    writeFile(user() / "b.aupreset", "x");
    writeFile(user() / "c.aupreset", "x");
    const auto notListed = [](const std::string& set) {
        return "FileTableViewPresets::load" + std::string(set == "user" ? "User" : "Factory") +
               "Set() : ERROR: The " + set + " preset directory could not be listed.";
    };
    const auto told = [](const std::string& set, const fs::path& folder) {
        return "The " + set + " presets in '" + folder.string() +
               "' could not be listed. The list shows what it showed before.";
    };
    // The alert on show, answered with its one "OK"; its message.
    const auto answerAlert = [&]() -> std::string {
        const auto alert = std::dynamic_pointer_cast<UIAlertController>(screen_->presentedViewController());
        if (!alert) {
            // ASSERT macros return without a value and can't be used in a lambda that returns a
            // string. The failure is recorded by hand, and the empty result then fails the
            // caller's comparison too.
            ADD_FAILURE() << "no alert";
            return {};
        }
        EXPECT_EQ(alert->alertTitle(), "Presets");
        EXPECT_EQ(alert->actions().size(), 1u);
        EXPECT_TRUE(alert->tapAction("OK"));
        EXPECT_EQ(screen_->presentedViewController(), nullptr);
        return alert->message().value_or("");
    };

    // Only the user set fails here. The factory set lists on opening, which gives the failed
    // switch something to leave in place.
    enumerator->unreadable = user().string();
    open();
    screen_->buttonUser->press();
    EXPECT_EQ(take(), (Lines{"Permission denied", notListed("user")}));
    EXPECT_EQ(table_->mode, "factory");
    EXPECT_EQ(rows(), Lines{"a.aupreset"});
    EXPECT_EQ(answerAlert(), told("user", user()));

    // The set on show is listed twice as the screen opens: told once, on show.
    host_->dismiss(false);
    enumerator->unreadable = factory().string();
    open();
    // Two failed listings print two lines each, yet a single alert is shown: answerAlert() finds
    // nothing presented after its "OK".
    EXPECT_EQ(opening_, (Lines{"Permission denied", "Permission denied", notListed("factory"), notListed("factory")}));
    EXPECT_EQ(answerAlert(), told("factory", factory()));
    EXPECT_EQ(table_->mode, "factory");
    EXPECT_EQ(rows(), Lines{"a.aupreset"}) << "the rows of the last listing";

    // The user set must list once before it is made to fail, so that it has rows to delete and to
    // keep.
    enumerator->unreadable.clear();
    screen_->buttonUser->press();
    ASSERT_EQ(rows(), (Lines{"b.aupreset", "c.aupreset"}));
    take();
    enumerator->unreadable = user().string();
    const std::string removed = pathOfRow(0);
    deleteRow(0, "OK");
    // Listing again comes after the removal, yet "Permission denied" is expected first. These
    // lines are not in the order of events.
    EXPECT_EQ(take(), (Lines{"Permission denied",
                             "FileViewControllerPresets::alertFileDelete() : Delete action was permitted.",
                             "FileTableViewPresets::deleteFile() : The file '" + removed + "' is asked to be removed.",
                             "FileTableViewPresets::deleteFile() : The file was removed.", notListed("user")}));
    EXPECT_FALSE(fs::exists(user() / "b.aupreset"));
    EXPECT_EQ(table_->mode, "user");
    // The removal worked and only the listing failed, so row 0 still names a file that is gone.
    // Rows can be out of step with the disk until a listing succeeds.
    EXPECT_EQ(rows(), (Lines{"b.aupreset", "c.aupreset"})) << "the rows stay as they were";
    EXPECT_EQ(answerAlert(), told("user", user()));
    EXPECT_TRUE(isOpen());
    EXPECT_TRUE(delegate_->calls.empty());
}

TEST_F(PresetListTest, DeletingAfterConfirmationRemovesTheEntryAndListsTheSetAgain) {
    writeFile(factory() / "Zurich Chorus.aupreset", "x");
    writeFile(factory() / "Sub/one.aupreset", "x");
    writeFile(factory() / "Sub/Inner/two.aupreset", "x");
    open();
    tap(0);
    take();
    // With "Sub" open the rows are Sub, Sub/Inner, Sub/one.aupreset and Zurich Chorus.aupreset, so
    // the preset has index 3. Its path is read now, because the list is rebuilt after the
    // deletion.
    const std::string preset = pathOfRow(3);
    table_->tableViewCommitForRowAt(*table_, UITableViewCellEditingStyle::insertStyle, {0, 3});
    EXPECT_EQ(screen_->presentedViewController(), nullptr) << "only the delete style deletes";

    // The steps of the deleteRow() helper are written out here, since pendingFile has to be looked
    // at between the request and the answer.
    table_->deleteRow({0, 3});
    EXPECT_EQ(table_->pendingFile, preset) << "pending before the user can answer";
    auto alert = std::dynamic_pointer_cast<UIAlertController>(screen_->presentedViewController());
    ASSERT_TRUE(alert) << "a factory preset gets the same confirmation";
    ASSERT_TRUE(alert->tapAction("OK"));
    EXPECT_EQ(take(), (Lines{"FileViewControllerPresets::alertFileDelete() : Delete action was permitted.",
                             "FileTableViewPresets::deleteFile() : The file '" + preset + "' is asked to be removed.",
                             "FileTableViewPresets::deleteFile() : The file was removed."}));
    EXPECT_FALSE(fs::exists(preset));
    EXPECT_EQ(rows(), (Lines{"Sub"})) << "the set is listed again, every folder closed";
    EXPECT_TRUE(table_->pendingFile.empty());
    EXPECT_EQ(table_->mode, "factory");

    // A folder goes with everything in it.
    deleteRow(0, "OK");
    EXPECT_FALSE(fs::exists(factory() / "Sub"));
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(fs::is_directory(factory())) << "the set's own folder stays";
    EXPECT_TRUE(delegate_->calls.empty());
}

// Sends touches through a window instead of calling the table, so that telling a swipe from a tap
// is tested as well. A swipe must lead to the confirmation only, a tap to the choice only.
TEST_F(PresetListTest, AFingerSwipesARowToDeleteItAndTapsOneToChooseIt) {
    writeFile(user() / "a.aupreset", "x");
    writeFile(user() / "b.aupreset", "x");
    const auto window = std::make_shared<platform::ui::UIWindow>(platform::ui::CGRect{0, 0, 600, 500});
    window->setRootViewController(host_);
    window->makeKeyAndVisible();
    open(true);
    // Row frames are read to aim the touches, so the layout has to be up to date first.
    window->layoutIfNeeded();
    // The middle of row `row` of the list, in the window.
    const auto rowCentre = [&](int row) {
        const platform::ui::CGRect frame = table_->cellForRow({0, row})->frame();
        return table_->convertToWindow({table_->bounds().midX(), frame.midY()});
    };

    // Sideways across row 1, as a finger or the desktop's left button drags.
    const auto from = rowCentre(1);
    window->touchDown(from);
    // The finger goes 120 to the left and only 4 down, in two moves, which makes the drag clearly
    // sideways and not a scroll.
    window->touchMove({from.x - 40, from.y + 3});
    window->touchMove({from.x - 120, from.y + 4});
    window->touchUp({from.x - 120, from.y + 4});
    auto alert = std::dynamic_pointer_cast<UIAlertController>(screen_->presentedViewController());
    ASSERT_TRUE(alert) << "the swipe offers the deletion";
    EXPECT_EQ(alert->alertTitle(), "Delete Files");
    EXPECT_EQ(alert->message(), "Do You really want to delete the file (or folder)? \nThis cannot be undone!");
    EXPECT_EQ(table_->pendingFile, (user() / "b.aupreset").string());
    EXPECT_TRUE(delegate_->calls.empty()) << "a swipe never chooses the row";
    EXPECT_TRUE(table_->currentFile.empty());
    EXPECT_TRUE(take().empty());
    ASSERT_TRUE(alert->tapAction("OK"));
    take();
    EXPECT_EQ(rows(), Lines{"a.aupreset"});
    EXPECT_TRUE(isOpen());

    // A tap still chooses.
    window->tap(rowCentre(0));
    take();
    EXPECT_EQ(delegate_->calls, (Lines{"select 0 " + (user() / "a.aupreset").string() + " (open)"}));
    EXPECT_FALSE(isOpen());
}

TEST_F(PresetListTest, CancellingLeavesTheFile) {
    writeFile(user() / "keep.aupreset", "x");
    open(true);
    // Cancelling also clears pendingFile, so that no path is left over from a refused deletion.
    deleteRow(0, "Cancel");
    EXPECT_EQ(take(), Lines{"FileViewControllerPresets::alertFileDelete() : Delete action was canceled."});
    EXPECT_TRUE(fs::exists(user() / "keep.aupreset"));
    EXPECT_TRUE(table_->pendingFile.empty());
    EXPECT_EQ(rows(), Lines{"keep.aupreset"});
}

TEST_F(PresetListTest, AFileThatVanishedBeforeTheAnswerStaysPending) {
    writeFile(user() / "a.aupreset", "x");
    writeFile(user() / "b.aupreset", "x");
    open(true);
    const std::string path = pathOfRow(0);
    table_->deleteRow({0, 0});
    fs::remove(path);
    // deleteFile() is called directly while the confirmation is still unanswered, so no line about
    // a permitted action is printed. A missing file keeps its pendingFile, unlike a removal that
    // fails or is refused.
    table_->deleteFile();
    EXPECT_EQ(take(), (Lines{"FileTableViewPresets::deleteFile() : The file '" + path + "' is asked to be removed.",
                             "FileTableViewPresets::deleteFile() : ERROR: The file for deletion (" + path +
                                 ") does not exist."}));
    EXPECT_EQ(table_->pendingFile, path);
    EXPECT_EQ(rows().size(), 2u) << "the rows stay as they were";
}

// A confirmed deletion that fails keeps its row and tells why.
TEST_F(PresetListTest, ADeletionThatFailsIsToldByAnAlert) {
    // The guard is made first, but the folder becomes read-only only after the files are written,
    // as nothing could be added to it later.
    zov::test::ReadOnlyFolder readOnly(user());
    writeFile(user() / "Fixed.aupreset", "x");
    writeFile(user() / "Kept/Inner.aupreset", "x");
    if (!readOnly.makeReadOnly()) {
        GTEST_SKIP() << "no read-only folder can be made here";
    }
    // The expected text is taken from the error met on this system, so the test doesn't depend on
    // how the platform words it.
    const std::string reason = std::generic_category().message(readOnly.error());
    open(true);
    for (const int row : {0, 1}) {  // a file, then a folder with a file in it
        SCOPED_TRACE(row);
        const std::string path = pathOfRow(row);
        deleteRow(row, "OK");
        const auto lines = take();
        // Three lines are the permitted action, the request to remove, and the error. There is no
        // fourth about listing the set again.
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[2], "FileTableViewPresets::deleteFile() : ERROR: " + reason);
        const auto alert = std::dynamic_pointer_cast<UIAlertController>(screen_->presentedViewController());
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->alertTitle(), "Delete Files");
        EXPECT_EQ(alert->message(), "The file (or folder) could not be deleted: " + reason + ".");
        ASSERT_EQ(alert->actions().size(), 1u);
        // The failure alert has to be answered before the next round, which looks for its own
        // confirmation as the presented controller.
        ASSERT_TRUE(alert->tapAction("OK"));
        EXPECT_TRUE(take().empty());
        EXPECT_EQ(screen_->presentedViewController(), nullptr);
        EXPECT_TRUE(fs::exists(path));
        EXPECT_EQ(rows(), (Lines{"Fixed.aupreset", "Kept"}));
        EXPECT_TRUE(table_->pendingFile.empty());
        EXPECT_TRUE(isOpen());
    }
}

// deleteFile() accepts only an entry of the listed set. The test covers paths that start with the
// set's folder but lead elsewhere, and then a link that is itself an entry.
TEST_F(PresetListTest, DeletionNeverReachesOutOfTheSet) {
    zov::test::TempDir outside;
    writeFile(outside / "keep.aupreset", "x");
    writeFile(user() / "mine.aupreset", "x");
    fs::create_directory_symlink(outside.path(), user() / "Linked");
    open(true);
    ASSERT_EQ(rows(), (Lines{"Linked", "mine.aupreset"})) << "a link to a folder is a row without children";

    // A path through the link, beside the set or above it is not removed.
    for (const auto& path : {(user() / "Linked/keep.aupreset").string(), (outside / "keep.aupreset").string(),
                             user().string(), (user() / "..").string()}) {
        SCOPED_TRACE(path);
        // No row leads to these paths, so pendingFile is set by hand. A refused path is cleared
        // from it, which keeps a second deleteFile() from trying it again.
        table_->pendingFile = path;
        table_->deleteFile();
        EXPECT_EQ(take(), (Lines{"FileTableViewPresets::deleteFile() : The file '" + path + "' is asked to be removed.",
                                 "FileTableViewPresets::deleteFile() : ERROR: The file '" + path +
                                     "' is not an entry of the listed preset set."}));
        EXPECT_TRUE(table_->pendingFile.empty());
        EXPECT_TRUE(fs::exists(path));
    }
    EXPECT_TRUE(fs::exists(outside / "keep.aupreset"));
    EXPECT_EQ(rows(), (Lines{"Linked", "mine.aupreset"}));

    // The link row itself is removed as a link.
    deleteRow(0, "OK");
    // symlink_status() looks at the link itself. A plain exists() follows it, and would also
    // report false for a link whose target had gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(user() / "Linked")));
    EXPECT_TRUE(fs::exists(outside / "keep.aupreset"));
    EXPECT_EQ(rows(), Lines{"mine.aupreset"});
}

TEST_F(PresetListTest, TheExportButtonExportsPresetsOnlyOnceTheBrowserHasClosed) {
    writeFile(user() / "Live.aupreset", "x");
    writeFile(user() / "Session.FULLSTATE", "x");
    open(true);
    auto cell = table_->tableViewCellForRowAt(*table_, {0, 1});
    // The export button is the fifth subview of the cell's content. A change in the order of the
    // subviews breaks this index, which the cast then shows as a null pointer.
    auto exportButton = std::dynamic_pointer_cast<platform::ui::UIButton>(cell->contentView()->subviews().at(4));
    ASSERT_TRUE(exportButton);
    exportButton->press();
    EXPECT_EQ(table_->currentFile, pathOfRow(1));
    EXPECT_EQ(take(), Lines{"1"});
    EXPECT_TRUE(isOpen()) << "full states are not exported";

    // The button's tag holds its row. With two rows listed, 2 is the first index out of range, as
    // for a cell that outlived its row.
    exportButton->tag = 2;
    exportButton->press();
    EXPECT_EQ(take(), (Lines{"2", "FileTableViewPresets::onButtonExport : Error: The row exceeds the count of items."}));
    EXPECT_TRUE(isOpen());

    cell = table_->tableViewCellForRowAt(*table_, {0, 0});
    exportButton = std::dynamic_pointer_cast<platform::ui::UIButton>(cell->contentView()->subviews().at(4));
    exportButton->press();
    // The three checks go in this order on purpose: no call right after the press, then the
    // browser closed, then one export call that saw it closed.
    EXPECT_TRUE(delegate_->calls.empty()) << "only after the closing animation";
    EXPECT_EQ(take(), Lines{"0"});
    EXPECT_FALSE(isOpen());
    EXPECT_EQ(delegate_->calls, Lines{"export " + (user() / "Live.aupreset").string() + " (closed)"});
}

}  // namespace
