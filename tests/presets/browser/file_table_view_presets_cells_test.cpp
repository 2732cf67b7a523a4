/*
 * Checks how the preset browser's table fills its cells: names, sizes, indentation, button tags
 * and the messages for files it cannot show. Each test writes files into the fixture's folders,
 * opens the browser, taps folders open where it needs depth and confirms the row order, because
 * later steps address rows by number. It then asks the table for a cell directly and reads the
 * subviews by position. In file and folder cells 0 is the fixed anchor, 1 the icon, 2 the name and
 * 3 the size, with a preset's button at 4; a description cell has its label at 0.
 */
#include "presets/browser/file_table_view_presets.h"

#include "common/files/folder.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "presets/browser/preset_browser_scene.h"
#include "tests/presets/browser/browser_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace platform::ui;
using zov::test::BrowserTest;
using zov::test::writeFile;
using Lines = std::vector<std::string>;

// The subviews of a cell's content view, by position.
struct Parts {
    // Holds the views themselves, so a frame or text is read as it is at the time of the call,
    // even after the cell has been reused.
    explicit Parts(const std::shared_ptr<UITableViewCell>& cell) : views(cell->contentView()->subviews()) {}
    CGRect frame(std::size_t i) const { return views.at(i)->frame(); }
    // Only for positions that hold a label: the cast gives null for another kind of view.
    std::string text(std::size_t i) const { return std::dynamic_pointer_cast<UILabel>(views.at(i))->text(); }
    int tag(std::size_t i) const { return views.at(i)->tag; }
    std::vector<std::shared_ptr<UIView>> views;
};

class PresetCellsTest : public BrowserTest {
protected:
    // Calls the table's own cell method without any layout or scrolling, with the table also
    // serving as the one that hands out cells.
    std::shared_ptr<UITableViewCell> cell(int row) { return table_->tableViewCellForRowAt(*table_, {0, row}); }
    // The cell of `row` when the table hands out `reused` for its kind, as
    // a table does with a cell that scrolled away.
    std::shared_ptr<UITableViewCell> cellReusing(const std::shared_ptr<UITableViewCell>& reused, int row) {
        auto other = std::make_shared<UITableView>();
        other->registerCell(reused->reuseIdentifier(), [reused] { return reused; });
        return table_->tableViewCellForRowAt(*other, {0, row});
    }
};

TEST_F(PresetCellsTest, IconsAndLabelsShiftWithTheDepth) {
    writeFile(user() / "A/B/C/x", "x");
    writeFile(user() / "A/B/deep.aupreset", "12345");
    writeFile(user() / "top.aupreset", "1234");
    open(true);
    // The order matters: opening A puts A/B at row 1, and only then can the second tap open it.
    tap(0);
    tap(1);
    ASSERT_EQ(rows(), (Lines{"A", "A/B", "A/B/C", "A/B/deep.aupreset", "top.aupreset"}));

    struct Case {
        int row;
        const char* identifier;
        double indentation;
        const char* name;
    };
    // Row 4 comes before row 3 on purpose: the top-level preset's size frame must be stored before
    // the deep one is compared with it. C and deep.aupreset lie two folders down, which gives 40.
    const Case cases[] = {
        {0, zov::kFolderItem, 0, "A"},
        {2, zov::kFolderItem, 40, "C"},
        {4, zov::kSoundItem, 0, "top.aupreset"},
        {3, zov::kSoundItem, 40, "deep.aupreset"},
    };
    CGRect topPresetSize;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        const auto made = cell(c.row);
        EXPECT_EQ(made->reuseIdentifier(), c.identifier);
        const Parts parts(made);
        // The anchor is not indented, so the expected places are measured from it. A name starts
        // at 54 past it, or 94 at an indentation of 40.
        const CGRect anchor = parts.frame(0);
        EXPECT_EQ(parts.frame(1), anchor.offsetBy(c.indentation, 0)) << "icon";
        EXPECT_EQ(parts.frame(2).minX(), anchor.minX() + 54 + c.indentation) << "name";
        EXPECT_EQ(parts.text(2), c.name) << "the whole last path component";
        // Made a string so that the characters are compared and not two pointers.
        if (c.identifier == std::string(zov::kFolderItem)) {
            EXPECT_EQ(parts.frame(3).minX(), anchor.minX() + 54 + c.indentation) << "a folder's size moves";
        } else if (c.indentation == 0) {
            topPresetSize = parts.frame(3);
            EXPECT_EQ(parts.text(3), "4 bytes");
            // The button carries its row number as its tag, which must therefore be set again
            // whenever a cell is reused.
            EXPECT_EQ(parts.tag(4), c.row);
        } else {
            EXPECT_EQ(parts.frame(3), topPresetSize) << "a preset's size keeps its column";
            EXPECT_EQ(parts.text(3), "5 bytes");
        }
    }
    // A folder's size depends on the file system, so the expected number is asked for here and not
    // written down.
    struct stat folder {};
    ASSERT_EQ(::stat((user() / "A").c_str(), &folder), 0);
    EXPECT_EQ(Parts(cell(0)).text(3), std::to_string(folder.st_size) + " bytes");
}

TEST_F(PresetCellsTest, AReusedCellTakesOnlyItsNewRow) {
    writeFile(user() / "A/B/deep.aupreset", "x");
    writeFile(user() / "B.FullState", "x");
    writeFile(user() / "top.aupreset", "x");
    open(true);
    tap(0);
    tap(1);
    ASSERT_EQ(rows(), (Lines{"A", "A/B", "A/B/deep.aupreset", "B.FullState", "top.aupreset"}));

    const auto deep = cell(2);
    const CGRect anchor = Parts(deep).frame(0);
    ASSERT_EQ(Parts(deep).frame(1).minX(), anchor.minX() + 40);

    const auto top = cellReusing(deep, 4);
    // Proves that the very same cell came back, still carrying the shift of 40; without this the
    // next checks would pass on a fresh cell too.
    ASSERT_EQ(top, deep);
    // Were the indentation added to the icon's old place, it would still stand 40 to the right.
    EXPECT_EQ(Parts(top).frame(1), anchor) << "shifted by the top-level amounts only";
    EXPECT_EQ(Parts(top).frame(2).minX(), anchor.minX() + 54);
    EXPECT_EQ(Parts(top).text(2), "top.aupreset");

    const auto state = cellReusing(top, 3);
    EXPECT_EQ(Parts(state).text(2), "B.FullState");
    // The cell last served row 4, so a tag left over would be 4.
    EXPECT_EQ(Parts(state).tag(4), 3) << "a full state's button never keeps another row's number";
}

TEST_F(PresetCellsTest, FolderDescriptionsAndUnsupportedFiles) {
    // Differs from the next file only in case, so the test needs a file system that tells the two
    // apart. Only the name in small letters counts as a folder description.
    writeFile(user() / "INFO.TXT", "shouting");
    // The byte E9 followed by a space is not valid UTF-8; in Latin 1 it is an e with an acute
    // accent, which the label must hold as the two bytes C3 A9.
    writeFile(user() / "info.txt", "Caf\xE9 presets");
    writeFile(user() / "notes.md", "x");
    open(true);
    ASSERT_EQ(rows(), (Lines{"INFO.TXT", "info.txt", "notes.md"}));

    const auto info = cell(1);
    EXPECT_EQ(info->reuseIdentifier(), zov::kFolderInfoItem);
    EXPECT_EQ(Parts(info).text(0), "Info: Caf\xC3\xA9 presets") << "read as Latin 1 when it is no UTF-8";

    for (const int row : {0, 2}) {
        const auto other = cell(row);
        EXPECT_EQ(other->reuseIdentifier(), zov::kItem);
        const Parts parts(other);
        EXPECT_EQ(parts.text(2), "Unsupported File ( '" + rows()[static_cast<std::size_t>(row)] + "' )");
        EXPECT_EQ(parts.text(3), "This file type is not supported.");
        EXPECT_EQ(parts.frame(2).minX(), parts.frame(0).minX() + 54);
        EXPECT_EQ(parts.frame(3).minX(), parts.frame(0).minX() + 54);
    }
    // Unsupported files print nothing. This also empties the record, so the next take() holds only
    // the line about the description.
    EXPECT_TRUE(take().empty());

    // A description that cannot be read leaves the label empty.
    fs::remove(user() / "info.txt");
    // The pipe takes the old file's name, and the row stays because the list is not read again. An
    // ordinary open for reading would wait for a writer, so the test also shows that the table
    // does not hang here.
    ASSERT_EQ(::mkfifo((user() / "info.txt").c_str(), 0600), 0);
    // The cell still holds the earlier description, so an empty label proves that the failure
    // clears it.
    const auto unreadable = cellReusing(info, 1);
    EXPECT_EQ(Parts(unreadable).text(0), "");
    const auto lines = take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("FileTableViewPresets::cellForRowAt : ERROR: Could not load folder description: "))
        << lines[0];
    // The line would end in the colon and space if no reason followed.
    EXPECT_FALSE(lines[0].ends_with(": ")) << "with the reason";
}

TEST_F(PresetCellsTest, AFolderWithoutANameIsNamedAfterTheSet) {
    open();
    auto nameless = std::make_shared<zov::Folder>();
    nameless->isDirectory = true;
    // Put into the list by hand, since a folder on disk would have a name.
    enumerator_->fileTree->filelist = {nameless};
    const auto first = cell(0);
    EXPECT_EQ(Parts(first).text(2), "Factory Files");
    EXPECT_EQ(Parts(first).text(3), "-1 bytes") << "a node without attributes";
    table_->mode = "user";
    EXPECT_EQ(Parts(cellReusing(first, 0)).text(2), "User Files");
    // A mode that is neither set writes no name, so the label keeps the text of the call before;
    // the order of these three checks matters.
    table_->mode = "elsewhere";
    EXPECT_EQ(Parts(cellReusing(first, 0)).text(2), "User Files") << "left as it was";
}

TEST_F(PresetCellsTest, ARowBeyondTheListGetsAnEmptyCell) {
    writeFile(factory() / "a.aupreset", "x");
    open();
    // One file makes one row, so row 1 is the first past the end. The caller still gets a cell and
    // not null.
    const auto empty = cell(1);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->reuseIdentifier().empty());
    EXPECT_TRUE(empty->contentView()->subviews().empty());
    EXPECT_EQ(take(), Lines{"FileTableViewPresets::cellForRowAt : Error: The row exceeds the count of items."});
}

TEST_F(PresetCellsTest, ASubviewOfAnotherKindSkipsOnlyItsOwnStep) {
    writeFile(factory() / "a.aupreset", "x");
    writeFile(factory() / "b.aupreset", "x");
    open();
    // Position 2 holds an image where the name label belongs.
    table_->registerCell(zov::kSoundItem, [] {
        auto made = std::make_shared<UITableViewCell>(zov::kSoundItem);
        const auto content = made->contentView();
        // The anchor is at 10 and the icon at 0, so the icon's move to the anchor's place can be
        // seen.
        content->addSubview(std::make_shared<UIImageView>(CGRect(10, 0, 40, 40)));
        content->addSubview(std::make_shared<UIImageView>(CGRect(0, 0, 40, 40)));
        content->addSubview(std::make_shared<UIImageView>(CGRect(0, 0, 40, 40)));
        content->addSubview(std::make_shared<UILabel>(CGRect(300, 0, 80, 20)));
        content->addSubview(std::make_shared<UIButton>());
        return made;
    });
    // Row 1 and not row 0, because a new view's tag is 0 and a button never written to would pass.
    const Parts parts(cell(1));
    EXPECT_EQ(parts.frame(1), CGRect(10, 0, 40, 40)) << "the icon still moves";
    EXPECT_EQ(parts.frame(2), CGRect(0, 0, 40, 40)) << "the image in the label's place is left alone";
    EXPECT_EQ(parts.text(3), "1 bytes");
    EXPECT_EQ(parts.tag(4), 1);

    // A prototype with only some of its subviews is filled as far as it goes.
    table_->registerCell(zov::kSoundItem, [] { return std::make_shared<UITableViewCell>(zov::kSoundItem); });
    // This registration replaces the one above, and its cell has no subviews at all, so each step
    // finds its position missing.
    EXPECT_TRUE(cell(0));
}

}  // namespace
