/*
 * Checks the screen around the preset list: its set buttons, the set it opens on, its close, save
 * and import buttons, and its deletion alerts. Tests write files into the two sets, open the
 * browser through the shared fixture and press the buttons directly. Results are read from the
 * rows, the presented alert, the printed lines and the calls the delegate recorded. Those calls
 * carry "(closed)" when they came after the browser had gone, which is how the order of closing
 * and requesting is checked.
 */
#include "presets/browser/file_view_controller_presets.h"

#include "platform/ui/alert_controller.h"
#include "tests/presets/browser/browser_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace platform::ui;
using zov::test::BrowserTest;
using zov::test::writeFile;
using Lines = std::vector<std::string>;

class PresetScreenTest : public BrowserTest {
protected:
    // How many folders were listed since the last call.
    long listings() {
        const auto lines = printed_.take();
        // Only lines equal to the marker count. take() empties the store, so other lines printed
        // since the last call are lost to later checks.
        return std::count(lines.begin(), lines.end(), std::string(zov::test::kListingDone));
    }
};

TEST_F(PresetScreenTest, OpensOnTheFactorySetWithBothSetButtons) {
    writeFile(factory() / "a.aupreset", "x");
    writeFile(user() / "b.aupreset", "x");
    screen_ = std::make_shared<zov::test::TestBrowser>(enumerator_);
    // loadView() alone shows the buttons as the scene builds them. They become visible in the
    // steps that follow when the browser is opened.
    screen_->loadView();
    EXPECT_TRUE(screen_->buttonFactory->isHidden() && screen_->buttonUser->isHidden()) << "as the scene has them";

    open();
    EXPECT_TRUE(isOpen());
    EXPECT_TRUE(screen_->hasUserFolder);
    EXPECT_FALSE(screen_->buttonFactory->isHidden());
    EXPECT_FALSE(screen_->buttonUser->isHidden());
    EXPECT_EQ(table_->mode, "factory");
    EXPECT_EQ(rows(), Lines{"a.aupreset"});
    EXPECT_EQ(table_->viewController.lock(), screen_);
    EXPECT_TRUE(delegate_->calls.empty());
}

TEST_F(PresetScreenTest, TheSetToOpenOnIsChosenBeforeTheViewLoads) {
    writeFile(factory() / "a.aupreset", "x");
    writeFile(user() / "b.aupreset", "x");
    for (const bool loadUserFolder : {false, true}) {
        SCOPED_TRACE(loadUserFolder);
        // The count is thrown away here, so that listings from the round before don't add to the
        // two expected below.
        listings();
        auto screen = std::make_shared<zov::test::TestBrowser>(enumerator_);
        // The flag has to be set before view(), which loads the view and lists the sets. With
        // true, the factory set is listed first and the user set then replaces its rows.
        screen->loadUserFolder = loadUserFolder;
        screen->view();
        EXPECT_EQ(listings(), 2) << "the factory set first, then the chosen one";
        EXPECT_EQ(screen->FileTableViewPresets->mode, loadUserFolder ? "user" : "factory");
        EXPECT_EQ(rows(), Lines{loadUserFolder ? "b.aupreset" : "a.aupreset"});
    }
}

TEST_F(PresetScreenTest, EachButtonClosesTheBrowserBeforeItsRequest) {
    struct Case {
        const char* button;
        bool withDelegate;
        Lines calls;
    };
    const Case cases[] = {
        {"close", true, {}},
        {"save", true, {"save (closed)"}},
        {"import", true, {"import (closed)"}},
        {"save", false, {}},
        {"import", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.button) + (c.withDelegate ? "" : " without a delegate"));
        delegate_->calls.clear();
        open();
        if (!c.withDelegate) {
            // The delegate is removed after open(), just before the press. The browser must still
            // close, with no call made.
            screen_->delegate = nullptr;
        }
        const std::string name = c.button;
        const auto button = name == "close" ? screen_->closeButton
                            : name == "save" ? screen_->buttonSave
                                             : screen_->buttonImport;
        button->press();
        // The request must wait for the closing animation, so the list of calls is empty right
        // after the press and filled only once the browser has closed.
        EXPECT_TRUE(delegate_->calls.empty()) << "nothing before the closing animation";
        EXPECT_TRUE(take().empty());
        EXPECT_FALSE(isOpen());
        EXPECT_EQ(delegate_->calls, c.calls) << "exactly once, after the browser closed";
    }
}

TEST_F(PresetScreenTest, TheSetButtonsSwitchTheList) {
    writeFile(factory() / "Sub/a.aupreset", "x");
    writeFile(user() / "b.aupreset", "x");
    open();
    // Opening "Sub" gives two rows, the folder and its preset. Coming back to a single row later
    // shows that the set was loaded again and not just shown as it was left.
    tap(0);
    ASSERT_EQ(rows().size(), 2u);
    screen_->buttonUser->press();
    EXPECT_EQ(rows(), Lines{"b.aupreset"});
    screen_->buttonFactory->press();
    EXPECT_EQ(rows(), Lines{"Sub"}) << "shown again with every folder closed";
    EXPECT_TRUE(isOpen());
    EXPECT_TRUE(delegate_->calls.empty());
}

TEST_F(PresetScreenTest, TheDeleteConfirmation) {
    writeFile(factory() / "a.aupreset", "x");
    open();
    // The alert is asked for directly, with no row chosen for deletion, so only its wording, style
    // and buttons are tested.
    screen_->alertFileDelete();
    const auto alert = std::dynamic_pointer_cast<UIAlertController>(screen_->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), "Delete Files");
    EXPECT_EQ(alert->message(), "Do You really want to delete the file (or folder)? \nThis cannot be undone!");
    EXPECT_EQ(alert->preferredStyle(), UIAlertControllerStyle::alert);
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[0].title, "OK");
    EXPECT_EQ(alert->actions()[0].style, UIAlertActionStyle::defaultStyle);
    EXPECT_EQ(alert->actions()[1].title, "Cancel");
    EXPECT_EQ(alert->actions()[1].style, UIAlertActionStyle::cancel);
    // The first alert has to be answered before the second is asked for, so that the presented
    // controller is the new one. The take() drops the line about cancelling, which would otherwise
    // join the notice's own line below.
    alert->tapAction("Cancel");
    take();

    // The notice nothing shows.
    screen_->alertFileDelete2();
    const auto notice = std::dynamic_pointer_cast<UIAlertController>(screen_->presentedViewController());
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->alertTitle(), "Delete Files");
    EXPECT_EQ(notice->message(), "Factory content cannot be deleted.");
    ASSERT_EQ(notice->actions().size(), 1u);
    EXPECT_EQ(notice->actions()[0].title, "OK");
    notice->tapAction("OK");
    EXPECT_EQ(take(), Lines{"FileViewControllerPresets::alertFileDelete2() : Factory content should not be modified."});
    EXPECT_TRUE(std::filesystem::exists(factory() / "a.aupreset"));
    EXPECT_TRUE(isOpen());
}

}  // namespace
