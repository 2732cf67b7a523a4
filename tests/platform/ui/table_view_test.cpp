/*
 * Drives a 100-point-high table of 40-point rows through scrolling, resizing, touches and
 * deletion, and checks which rows have cells and what the table reports. One `Names` object is
 * both data source and delegate, so a deletion makes a round trip: the table commits the edit, the
 * list loses the name, and a reload makes the table count again. The cell factory has to be
 * registered before the first reload, because dequeuing an unregistered identifier gives null and
 * the data source uses the cell unchecked.
 */
#include "platform/ui/table_view.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace platform::ui;

// A list of names that can delete rows; it records what the table asks.
class Names : public UITableViewDataSource, public UITableViewDelegate {
public:
    std::vector<std::string> names;
    std::vector<std::string> log;

    int tableViewNumberOfRowsInSection(UITableView&, int) override { return static_cast<int>(names.size()); }
    std::shared_ptr<UITableViewCell> tableViewCellForRowAt(UITableView& table, const IndexPath& path) override {
        auto cell = table.dequeueReusableCell("Item", path);
        // A reused cell may still carry the text of its former row, so the text is set on each
        // call. The row indexes the vector unchecked, so the list must not shrink without a
        // reload.
        cell->textLabel()->setText(names[static_cast<std::size_t>(path.row)]);
        return cell;
    }
    bool tableViewCanEditRowAt(UITableView&, const IndexPath&) override { return true; }
    void tableViewCommitForRowAt(UITableView& table, UITableViewCellEditingStyle style,
                                 const IndexPath& path) override {
        if (style != UITableViewCellEditingStyle::deleteStyle) return;
        log.push_back("delete " + std::to_string(path.row));
        // The name goes before the reload, so that the reload counts the shorter list. In the
        // other order the table would keep a count one too high, and its last row would index past
        // the end of `names`.
        names.erase(names.begin() + path.row);
        table.reloadData();
    }
    void tableViewDidHighlightRowAt(UITableView&, const IndexPath& p) override {
        log.push_back("highlight " + std::to_string(p.row));
    }
    void tableViewDidUnhighlightRowAt(UITableView&, const IndexPath& p) override {
        log.push_back("unhighlight " + std::to_string(p.row));
    }
    void tableViewDidSelectRowAt(UITableView&, const IndexPath& p) override {
        log.push_back("select " + std::to_string(p.row));
    }
};

// Four rows of 40 points make 160 points of content in a window of 100, so the table can scroll by
// 60 at most.
class TableViewTest : public testing::Test {
protected:
    void SetUp() override {
        table = std::make_shared<UITableView>(CGRect(0, 0, 320, 100));
        table->rowHeight = 40;
        made = 0;
        // `made` counts the cells built, as opposed to those reused.
        table->registerCell("Item", [this] {
            ++made;
            return std::make_shared<UITableViewCell>("Item");
        });
        names->names = {"Factory", "User", "a.aupreset", "b.aupreset"};
        table->dataSource = names;
        table->delegate = names;
        table->reloadData();
    }
    std::shared_ptr<Names> names = std::make_shared<Names>();
    std::shared_ptr<UITableView> table;
    int made = 0;
};

TEST_F(TableViewTest, OnlyVisibleRowsGetCellsAndCellsAreReused) {
    EXPECT_EQ(table->numberOfRows(0), 4);
    EXPECT_EQ(made, 3) << "rows 0 to 2 touch the 100-point window";
    ASSERT_TRUE(table->cellForRow({0, 2}));
    EXPECT_EQ(table->cellForRow({0, 2})->frame(), CGRect(0, 80, 320, 40));
    // Row 3 starts at 120, below the window's edge at 100.
    EXPECT_EQ(table->cellForRow({0, 3}), nullptr);
    // The window now shows 60 to 160: row 0 (0 to 40) leaves, which frees a cell for row 3 (120 to
    // 160).
    table->setContentOffset({0, 60});
    EXPECT_EQ(made, 3) << "scrolling reuses the cells";
    ASSERT_TRUE(table->cellForRow({0, 3}));
    EXPECT_EQ(table->cellForRow({0, 3})->textLabel()->text(), "b.aupreset");
    // Cell frames are relative to the visible window, not to the content: 3 * 40 - 60 = 60.
    EXPECT_EQ(table->cellForRow({0, 3})->frame().origin.y, 60);
    EXPECT_EQ(table->dequeueReusableCell("Unknown", {0, 0}), nullptr);
}

TEST_F(TableViewTest, ALayoutPassAfterAResizeShowsTheRowsNowInView) {
    table->setFrame({0, 0, 320, 40});
    table->layoutIfNeeded();
    EXPECT_TRUE(table->cellForRow({0, 0}));
    // Row 1 begins exactly at 40, the new bottom edge, and touching the edge is not enough to be
    // in view.
    EXPECT_EQ(table->cellForRow({0, 1}), nullptr);
    table->setFrame({0, 0, 400, 200});
    table->layoutIfNeeded();
    ASSERT_TRUE(table->cellForRow({0, 3}));
    EXPECT_EQ(table->cellForRow({0, 3})->frame(), CGRect(0, 120, 400, 40));
}

TEST_F(TableViewTest, ATapSelectsTheRowUnderTheFinger) {
    auto window = std::make_shared<UIWindow>(CGRect(0, 0, 320, 100));
    window->addSubview(table);
    window->layoutIfNeeded();
    window->tap({100, 50});
    EXPECT_EQ(names->log, (std::vector<std::string>{"highlight 1", "unhighlight 1", "select 1"}));
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 1}));
}

TEST_F(TableViewTest, AFingerTapsSwipesOrScrolls) {
    auto window = std::make_shared<UIWindow>(CGRect(0, 0, 320, 100));
    window->addSubview(table);
    window->layoutIfNeeded();
    struct Case {
        const char* name;
        CGPoint from, to;
        std::vector<std::string> log;
        double offset;
    };
    const Case cases[] = {
        {"a tap that slips a little", {100, 50}, {107, 56}, {"highlight 1", "unhighlight 1", "select 1"}, 0},
        {"a swipe to the left", {250, 50}, {150, 55}, {"delete 1"}, 0},
        {"a swipe to the right", {60, 10}, {110, 20}, {"delete 0"}, 0},
        {"too short for a swipe, too long for a tap", {100, 50}, {130, 50}, {}, 0},
        {"a drag up scrolls", {100, 90}, {110, 10}, {}, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one table, so a deletion or a scroll must not leak into the next case.
        // The first case also leaves row 1 selected, and that selection has to be gone when the
        // second is checked.
        names->names = {"Factory", "User", "a.aupreset", "b.aupreset"};
        names->log.clear();
        table->setContentOffset({0, 0});
        table->reloadData();
        window->touchDown(c.from);
        window->touchMove({(c.from.x + c.to.x) / 2, (c.from.y + c.to.y) / 2});
        window->touchMove(c.to);
        window->touchUp(c.to);
        EXPECT_EQ(names->log, c.log);
        // The drag covers 80 points but the offset stops at 60, the end of the content.
        EXPECT_EQ(table->contentOffset().y, c.offset);
        // The test for an empty log comes first because `front()` on an empty vector is undefined.
        if (c.log.empty() || c.log.front().starts_with("delete")) {
            EXPECT_FALSE(table->indexPathForSelectedRow()) << "a swipe or a drag selects nothing";
        }
    }
}

TEST_F(TableViewTest, DeletingARowCommitsTheEdit) {
    // This takes the same way through the delegate as a swipe; the count of 3 below comes from the
    // reload inside the commit.
    table->deleteRow({0, 0});
    EXPECT_EQ(names->log, (std::vector<std::string>{"delete 0"}));
    EXPECT_EQ(table->numberOfRows(0), 3);
    EXPECT_EQ(table->cellForRow({0, 0})->textLabel()->text(), "User");
}

}  // namespace
