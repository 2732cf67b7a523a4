/*
 * Follows view controllers through loading, presentation, dismissal, segues and parenthood. The
 * screens write their lifecycle calls into one journal owned by the fixture, so the order of calls
 * across several screens can be compared as a list. An animated transition takes two steps: the
 * call starts it, and running the main run loop finishes it and calls the completion. The tests
 * therefore check the state both before and after `runUntilIdle()`.
 */
#include "platform/dispatch/run_loop.h"
#include "platform/line_sink.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace platform::ui;
using platform::dispatch::RunLoop;

// Writes every lifecycle call into a shared journal, tagged with its name.
class JournalScreen : public UIViewController {
public:
    JournalScreen(std::string name, std::vector<std::string>& journal) : name_(std::move(name)), journal_(journal) {}
    // The base call does the loading; the journal entry goes first so that it stands ahead of
    // whatever loading sets off.
    void loadView() override {
        journal_.push_back(name_ + " loadView");
        UIViewController::loadView();
    }
    void viewDidLoad() override { journal_.push_back(name_ + " viewDidLoad"); }
    void viewWillAppear(bool) override { journal_.push_back(name_ + " willAppear"); }
    void viewDidAppear(bool) override { journal_.push_back(name_ + " didAppear"); }
    void viewWillDisappear(bool) override { journal_.push_back(name_ + " willDisappear"); }
    void viewDidDisappear(bool) override { journal_.push_back(name_ + " didDisappear"); }
    void prepare(UIStoryboardSegue& segue, UIResponder*) override {
        journal_.push_back(name_ + " prepare " + segue.identifier());
    }

private:
    std::string name_;
    // A reference, so the journal must outlive the screen. The fixture's member does, as the
    // screens are locals of the test bodies.
    std::vector<std::string>& journal_;
};

// The main run loop is shared by the whole process, so it is reset on both sides of a test. Work
// left in it could otherwise run in a later test, after the locals its completion refers to are
// gone.
class ViewControllerTest : public testing::Test {
protected:
    void SetUp() override { RunLoop::main().reset(); }
    void TearDown() override { RunLoop::main().reset(); }
    std::vector<std::string> journal;
};

TEST_F(ViewControllerTest, ViewLoadsOnceOnFirstUse) {
    auto screen = std::make_shared<JournalScreen>("main", journal);
    EXPECT_FALSE(screen->isViewLoaded());
    const auto view = screen->view();
    // The second call must return the same view without loading again, which the two-entry journal
    // below confirms.
    EXPECT_EQ(screen->view(), view);
    EXPECT_EQ(view->viewController(), screen.get());
    EXPECT_EQ(journal, (std::vector<std::string>{"main loadView", "main viewDidLoad"}));
}

TEST_F(ViewControllerTest, AnimatedPresentationFinishesOnTheNextMainQueuePass) {
    auto window = std::make_shared<UIWindow>(CGRect(0, 0, 800, 600));
    auto main = std::make_shared<JournalScreen>("main", journal);
    window->setRootViewController(main);
    auto help = std::make_shared<JournalScreen>("help", journal);
    // Drops what `main` wrote while becoming the root, so the final comparison starts with the
    // presentation.
    journal.clear();
    bool presented = false;
    main->present(help, true, [&] { presented = true; });
    // The links between the two screens and the place in the window are set at once; the
    // completion alone is left waiting among the things checked here.
    EXPECT_EQ(main->presentedViewController(), help);
    EXPECT_EQ(help->presentingViewController(), main);
    EXPECT_EQ(help->view()->superview(), window) << "shown over the presenter";
    EXPECT_EQ(help->view()->frame(), window->bounds());
    EXPECT_FALSE(presented);
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(presented);

    bool dismissed = false;
    // Called on the presented screen itself, which has nothing above it, so it is `help` that
    // goes.
    help->dismiss(true, [&] { dismissed = true; });
    EXPECT_FALSE(dismissed);
    EXPECT_EQ(main->presentedViewController(), help) << "until the transition is over";
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(main->presentedViewController(), nullptr);
    EXPECT_EQ(help->view()->superview(), nullptr);
    // The list is exact, so it also shows that `main` gets no appearance calls while it is covered
    // or when it is uncovered.
    EXPECT_EQ(journal, (std::vector<std::string>{"help loadView", "help viewDidLoad", "help willAppear",
                                                 "help didAppear", "help willDisappear", "help didDisappear"}));
}

TEST_F(ViewControllerTest, ASecondPresentationIsRefusedWithAWarning) {
    auto main = std::make_shared<JournalScreen>("main", journal);
    auto first = std::make_shared<JournalScreen>("first", journal);
    auto second = std::make_shared<JournalScreen>("second", journal);
    main->present(first, false);
    // Capturing starts after the first presentation, so the single line counted below belongs to
    // the refused one.
    platform::LineCapture capture;
    bool ran = false;
    main->present(second, false, [&] { ran = true; });
    EXPECT_EQ(main->presentedViewController(), first);
    // A refused presentation drops its completion instead of running it.
    EXPECT_FALSE(ran);
    EXPECT_EQ(capture.lines().size(), 1u);
    // Called on the presenter this time, which takes down the screen it presents.
    main->dismiss(false);
    EXPECT_EQ(main->presentedViewController(), nullptr);
}

// A screen on its way out is dismissed once: what follows its dismissal
// follows once, and a screen presented after it stays. A second dismissal
// used to dismiss whatever was presented by then, and run its completion
// as well.
TEST_F(ViewControllerTest, AScreenOnItsWayOutIsDismissedOnce) {
    auto main = std::make_shared<JournalScreen>("main", journal);
    auto browser = std::make_shared<JournalScreen>("browser", journal);
    auto prompt = std::make_shared<JournalScreen>("prompt", journal);
    main->present(browser, false);
    int followed = 0;
    const auto follow = [&] {
        ++followed;
        // This works only if `main` has already let go of `browser` when the completion runs;
        // otherwise the presentation would be refused, as in the test above.
        main->present(prompt, false);
    };
    browser->dismiss(true, follow);
    // The first dismissal is still waiting for the run loop, so `browser` is still presented when
    // this call comes.
    browser->dismiss(true, follow);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(followed, 1);
    EXPECT_EQ(main->presentedViewController(), prompt);

    // Once it has gone, the next one is dismissed as ever.
    prompt->dismiss(true);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(main->presentedViewController(), nullptr);
}

TEST_F(ViewControllerTest, SeguesAreBuiltPreparedAndPresented) {
    auto main = std::make_shared<JournalScreen>("main", journal);
    std::shared_ptr<JournalScreen> made;
    // The assignment keeps a second pointer to the screen, so the test can tell that the presented
    // one is the one built here.
    main->registerSegue("showHelp", [&] { return made = std::make_shared<JournalScreen>("help", journal); });
    main->performSegue("showHelp", nullptr);
    ASSERT_TRUE(made);
    EXPECT_EQ(main->presentedViewController(), made);
    ASSERT_GE(journal.size(), 1u);
    EXPECT_EQ(journal.front(), "main prepare showHelp") << "prepared before its view loads";

    platform::LineCapture capture;
    // Identifiers are case-sensitive: "ShowHelp" does not match "showHelp", and the miss is
    // reported as a line of text.
    main->performSegue("ShowHelp", nullptr);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                   "UIViewController::performSegue() : ERROR: There is no segue with "
                                   "identifier 'ShowHelp'."}));
}

TEST_F(ViewControllerTest, ChildrenKnowTheirParent) {
    auto parent = std::make_shared<JournalScreen>("parent", journal);
    auto child = std::make_shared<JournalScreen>("child", journal);
    parent->addChild(child);
    EXPECT_EQ(child->parent(), parent.get());
    ASSERT_EQ(parent->children().size(), 1u);
    // Removal has to clear both directions, the child's parent and the parent's list.
    child->removeFromParent();
    EXPECT_EQ(child->parent(), nullptr);
    EXPECT_TRUE(parent->children().empty());
}

}  // namespace
