/*
 * Presents alerts from a screen in an 800 by 600 window and presses their buttons, by title
 * through tapAction or with a tap at a point of the window, while handlers log what ran. The
 * fixture gives each test a new window and screen, and resets the main run loop before and after
 * it.
 */
#include "platform/dispatch/run_loop.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/view_snapshot.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace platform::ui;
using platform::dispatch::RunLoop;

class AlertTest : public testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().reset();
        window = std::make_shared<UIWindow>(CGRect(0, 0, 800, 600));
        screen = std::make_shared<UIViewController>();
        window->setRootViewController(screen);
    }
    void TearDown() override { RunLoop::main().reset(); }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIViewController> screen;
};

TEST_F(AlertTest, AButtonDismissesTheAlertBeforeItsHandlerRuns) {
    auto alert = std::make_shared<UIAlertController>("File name", "Please enter the file name: ",
                                                     UIAlertControllerStyle::alert);
    alert->addTextField([](UITextField& field) {
        field.placeholder = "file name";
        field.setText("New Preset");
    });
    std::vector<std::string> log;
    // The handler captures the local pointer by reference: a copy stored in the alert's own action
    // would make the alert own itself. Its check runs inside the handler, so it sees whether
    // dismissal came first.
    alert->addAction({"OK", UIAlertActionStyle::defaultStyle, [&](const UIAlertAction& action) {
                          log.push_back(action.title + " " + alert->textFields()[0]->text());
                          EXPECT_EQ(screen->presentedViewController(), nullptr);
                      }});
    alert->addAction({"Cancel", UIAlertActionStyle::cancel, [&](const UIAlertAction&) { log.push_back("Cancel"); }});
    screen->present(alert, true);
    // This presentation is animated, so the loop runs until idle before the alert is used.
    RunLoop::main().runUntilIdle();
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[1].style, UIAlertActionStyle::cancel);

    // Typing replaces the field's text: it held "New Preset", yet the handler logs "OK Chorus".
    alert->textFields()[0]->type("Chorus");
    EXPECT_TRUE(alert->tapAction("OK"));
    EXPECT_EQ(log, (std::vector<std::string>{"OK Chorus"}));
    EXPECT_FALSE(alert->tapAction("Maybe"));
}

TEST_F(AlertTest, TappingTheDrawnButtonRunsItsAction) {
    auto alert = std::make_shared<UIAlertController>("Delete Files", "This cannot be undone!",
                                                     UIAlertControllerStyle::alert);
    std::vector<std::string> log;
    alert->addAction({"OK", UIAlertActionStyle::defaultStyle, [&](const UIAlertAction&) { log.push_back("OK"); }});
    alert->addAction({"Cancel", UIAlertActionStyle::cancel, [&](const UIAlertAction&) { log.push_back("Cancel"); }});
    screen->present(alert, false);
    // The card needs its laid-out frame before a point can be taken from it.
    window->layoutIfNeeded();
    // The two buttons sit side by side along the card's bottom edge: find
    // the card from the screen's first subview and tap its right half.
    const auto card = alert->view()->subviews().front();
    const CGRect f = card->frame();
    // 20 points in from the right edge and 10 up from the bottom falls on Cancel, the action added
    // second.
    window->tap({f.maxX() - 20, f.maxY() - 10});
    EXPECT_EQ(log, (std::vector<std::string>{"Cancel"}));
    EXPECT_EQ(screen->presentedViewController(), nullptr);
}

TEST_F(AlertTest, ActionSheetsTakeNoTextFields) {
    UIAlertController sheet(std::nullopt, std::nullopt, UIAlertControllerStyle::actionSheet);
    sheet.addTextField();
    EXPECT_TRUE(sheet.textFields().empty());
}

}  // namespace
