/*
 * Builds the application's main screen in a window and drives it as a user would, by pressing
 * buttons and tapping alert actions, or by calling its callbacks directly. Each test then compares
 * the state of the views and the exact lines the screen printed with what is expected. A shared
 * fixture points the process-wide folders and the run loop at test values, waits for the start-up
 * search to end, and puts them back afterwards. Work queued on the main run loop moves on only
 * when a test runs that loop, so a state can be checked before and after a queued report.
 */
#include "app/main_storyboard.h"
#include "app/view_controller.h"

#include "common/help/help_view_controller.h"
#include "platform/audioengine/av_audio_unit.h"
#include "platform/audiounit/au_audio_unit.h"
#include "platform/audiounit/audio_component_loader.h"
#include "platform/dispatch/run_loop.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_manager.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/application.h"
#include "platform/ui/document_picker.h"
#include "platform/ui/window.h"
#include "tests/support/printed_lines.h"
#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

namespace ae = platform::audioengine;
using platform::audiounit::AUAudioUnit;
using platform::audiounit::fourCharCode;
using platform::dispatch::RunLoop;
using platform::foundation::Bundle;
using platform::foundation::FileManager;
using platform::foundation::URL;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using namespace platform::ui;

// An effect's editor: a plain view of its own colour.
class FakeEditor : public UIViewController {
public:
    void loadView() override {
        auto view = std::make_shared<UIView>(CGRect(0, 0, 300, 200));
        view->setBackgroundColor(UIColor{0.2, 0.6, 0.3, 1});
        setView(view);
    }
    // Keeps the parent it was told of, so that a test can see the screen finished adding the
    // editor as a child and not merely placed its view.
    void didMove(UIViewController* toParent) override { movedTo = toParent; }
    UIViewController* movedTo = nullptr;
};

// The effect's node; its unit names `editor` (kept alive by the caller) as
// its view controller.
std::shared_ptr<ae::AVAudioUnit> effectNode(const std::shared_ptr<UIViewController>& editor) {
    // `editor` may be null: the node then has a unit but no interface, which is one of the two
    // failures the embedding test goes through.
    auto unit = std::make_shared<AUAudioUnit>(platform::audiounit::AudioComponentDescription{
        fourCharCode("aumf"), fourCharCode("pvrq"), fourCharCode("KVRM"), 2, 0});
    unit->setViewController(editor);
    return std::make_shared<ae::AVAudioUnit>(unit);
}

// The search of no components is waited for, not timed: only a hang takes
// this long, however busy the machine.
constexpr double kSearchEnds = 600.0;

// The main screen in a window, as the application shows it, with no effect
// installed; its player renders offline, and the start-up road has ended.
class MainScreen : public testing::Test {
protected:
    // The members are built before this body runs, so the old components folder is already saved
    // and printed lines are already being caught. The home and the bundle must be set before the
    // window gets the screen, because loading the screen's view prints both paths.
    MainScreen() {
        RunLoop::main().reset();
        platform::audiounit::AudioComponentLoader::setComponentsFolder(std::nullopt);
        FileManager::setContainerHome(home.str());
        Bundle::setMainBundleURL(URL::fileURL(ZOV_RESOURCES_DIR));
        UIApplication::shared().clearOpenedURLs();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        // Each poll moves the caught lines into `seen`, so waiting here loses none of them: the
        // first test still finds the start-up lines with its own take().
        RunLoop::main().runUntil([this] { return printed("ERROR: There were no audio units found."); }, kSearchEnds);
        // Offline rendering is switched on before any test presses play: 48 kHz, two channels, at
        // most 512 frames a call.
        EXPECT_TRUE(screen->enginePlayer()->engine->enableManualRenderingMode(
            ae::AVAudioEngineManualRenderingMode::offline, *platform::audiounit::AVAudioFormat::standardFormat(48000, 2),
            512));
    }
    // The window goes first and the screen after it, since the window was given the screen as its
    // root. What they left queued is then run while the test's home and bundle are still in place,
    // and only after that are the shared settings put back.
    ~MainScreen() override {
        screen->enginePlayer()->engine->stop();
        window.reset();
        screen.reset();
        // A block that runs may queue another, so the loop is run until a pass finds nothing to
        // do.
        while (RunLoop::main().runUntilIdle() > 0) {
        }
        RunLoop::main().reset();
        Bundle::setMainBundleURL(std::nullopt);
        FileManager::setContainerHome(std::nullopt);
        platform::audiounit::AudioComponentLoader::setComponentsFolder(folder);
    }

    // Everything printed since the last take().
    std::vector<std::string> all() {
        // Lines leave the capture once and are gathered in `seen`, so repeated calls return the
        // same lines plus whatever is new. Only take() forgets them.
        for (auto& line : lines.take()) seen.push_back(std::move(line));
        return seen;
    }
    std::vector<std::string> take() {
        auto result = all();
        seen.clear();
        return result;
    }
    // Matches a whole line, not a part of one, and looks back as far as the last take(). A test
    // that waits for a line printed earlier must call take() first, or the old line ends the wait
    // at once.
    bool printed(const std::string& line) {
        const auto so_far = all();
        return std::find(so_far.begin(), so_far.end(), line) != so_far.end();
    }

    // Read while the members are built, before the constructor's body overrides the setting; the
    // destructor gives this value back.
    std::optional<std::string> folder = platform::audiounit::AudioComponentLoader::componentsFolder();
    zov::test::TempDir home;
    zov::test::PrintedLines lines;
    std::vector<std::string> seen;
    std::shared_ptr<zov::ViewController> screen = zov::MainStoryboard::instantiateInitialViewController();
    std::shared_ptr<UIWindow> window =
        std::make_shared<UIWindow>(CGRect(0, 0, zov::MainStoryboard::kWidth, zov::MainStoryboard::kHeight));
};

TEST_F(MainScreen, StartsWithPlayShownStopAndThePluginAreaHiddenAndSaysWhereItsFoldersAre) {
    const auto printed = take();
    // Other lines may come between these and their order is left open; only the first line printed
    // is pinned, below.
    EXPECT_THAT(printed, testing::IsSupersetOf(std::vector<std::string>{
                             "Info: Main view controller loaded.",
                             "NOTE: WE ARE IN AUDIO UNIT RELEASE MODE. ENSURE THE STORYBOARD CONNECTIONS ARE VALID!",
                             "ViewController: The app's documents path is: " + (home / "Documents").string(),
                             "ViewController: The app's resources path is: " + std::string(ZOV_RESOURCES_DIR),
                             "ERROR: There were no audio units found.",
                         }));
    EXPECT_EQ(printed.front(), "Info: Main view controller loaded.");
    EXPECT_FALSE(screen->playButton->isHidden());
    EXPECT_TRUE(screen->stopButton->isHidden());
    EXPECT_TRUE(screen->pluginView->isHidden());
    for (const auto& button : {screen->buttonUnit, screen->buttonHelp, screen->buttonInfo, screen->playButton}) {
        EXPECT_FALSE(button->isHidden()) << button->title();
    }

    // The same button shows the area and hides it again.
    screen->buttonUnit->press();
    EXPECT_FALSE(screen->pluginView->isHidden());
    screen->buttonUnit->press();
    EXPECT_TRUE(screen->pluginView->isHidden());
}

TEST_F(MainScreen, PlayAndStopSwapWithThePlayersState) {
    take();
    // The player starts within the press, but the buttons swap only when its report has come
    // through the run loop. That is why play is still visible until the loop has run.
    screen->playButton->press();
    EXPECT_TRUE(screen->enginePlayer()->isPlaying()) << "the player plays before its report arrives";
    EXPECT_FALSE(screen->playButton->isHidden());
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(screen->playButton->isHidden());
    EXPECT_FALSE(screen->stopButton->isHidden());
    EXPECT_THAT(all(), Contains("AUEnginePlayer: Audio engine starting."));

    screen->stopButton->press();
    RunLoop::main().runUntilIdle();
    EXPECT_FALSE(screen->enginePlayer()->isPlaying());
    EXPECT_FALSE(screen->playButton->isHidden());
    EXPECT_TRUE(screen->stopButton->isHidden());
    EXPECT_THAT(all(), Contains("AUEnginePlayer: Audio engine stopping."));
}

TEST_F(MainScreen, TheEffectsEditorFillsThePluginAreaAndFollowsItsSize) {
    take();
    const auto editor = std::make_shared<FakeEditor>();
    screen->onFoundComponent(effectNode(editor));
    EXPECT_TRUE(screen->children().empty()) << "the editor arrives later, on the main queue";
    EXPECT_THAT(take(), ElementsAre("ViewController: Loading the audio unit's interface..."));

    EXPECT_THAT(screen->children(), ElementsAre(editor));
    EXPECT_EQ(editor->movedTo, screen.get());
    ASSERT_THAT(screen->pluginView->subviews(), ElementsAre(editor->view()));
    window->layoutIfNeeded();
    EXPECT_EQ(editor->view()->frame(), screen->pluginView->bounds());
    EXPECT_TRUE(screen->pluginView->isHidden()) << "embedded whether the area shows or not";

    // The editor's frame is in the area's own coordinates: an area at (10, 70) of 400 by 300 gives
    // an editor at (0, 0) of the same size. The layout pass carries the new size over.
    screen->pluginView->setFrame(CGRect(10, 70, 400, 300));
    window->layoutIfNeeded();
    EXPECT_EQ(editor->view()->frame(), CGRect(0, 0, 400, 300));
    EXPECT_THAT(take(), IsEmpty());
}

TEST_F(MainScreen, WithoutAUnitOrItsEditorNothingIsEmbedded) {
    take();
    // A null node and a node without an editor fail with different errors. The first error is
    // printed before the second call's loading line, so it does not wait for the run loop.
    screen->onFoundComponent(nullptr);
    screen->onFoundComponent(effectNode(nullptr));
    RunLoop::main().runUntilIdle();
    EXPECT_THAT(take(), ElementsAre("ViewController: Loading the audio unit's interface...",
                                    "ERROR: The audio unit is not initialized to load the user interface.",
                                    "ViewController: Loading the audio unit's interface...",
                                    "ERROR: Something is wrong with the view controller and view of the audio unit."));
    EXPECT_TRUE(screen->pluginView->subviews().empty());
    EXPECT_TRUE(screen->children().empty());

    // A screen that is gone when its editor arrives.
    auto other = zov::MainStoryboard::instantiateInitialViewController();
    // Asking for the view loads this second screen and starts its own search. Its closing line is
    // waited for and taken, so that it cannot turn up among the lines checked at the end.
    other->view();
    RunLoop::main().runUntil([this] { return printed("ERROR: There were no audio units found."); }, kSearchEnds);
    take();
    const auto editor = std::make_shared<FakeEditor>();
    other->onFoundComponent(effectNode(editor));
    // Drops the screen while the editor's arrival is still queued. The queued work must not keep
    // the screen alive, and has to notice that it is gone; `editor` itself is still held here.
    other.reset();
    RunLoop::main().runUntilIdle();
    EXPECT_THAT(take(), ElementsAre("ViewController: Loading the audio unit's interface...", "ERROR: Self is nil !?"));
}

TEST_F(MainScreen, HelpOpensTheMakersPageThenTheManualAndInfoTheMakersPageInTheHelpScreen) {
    take();
    screen->buttonHelp->press();
    RunLoop::main().runUntilIdle();
    ASSERT_EQ(UIApplication::shared().openedURLs().size(), 1u);
    EXPECT_EQ(UIApplication::shared().openedURLs().front().absoluteString(), zov::HelpViewController::makerWebPage);
    auto help = std::dynamic_pointer_cast<zov::HelpViewController>(screen->presentedViewController());
    ASSERT_TRUE(help);
    EXPECT_EQ(help->identifier, "showHelp") << "\"ShowHelp\" is not prepared: the help screen keeps its start";
    EXPECT_THAT(take(), Contains("ShowHelp"));
    // Dismissed before the next button is pressed, so that the controller found afterwards is the
    // one that info presented.
    help->dismiss(false);

    screen->buttonInfo->press();
    RunLoop::main().runUntilIdle();
    help = std::dynamic_pointer_cast<zov::HelpViewController>(screen->presentedViewController());
    ASSERT_TRUE(help);
    EXPECT_EQ(help->identifier, "showInfo");
    EXPECT_THAT(take(), Contains("showInfo"));
    // The count runs on from the help press, so one still means that only help opened a page.
    EXPECT_EQ(UIApplication::shared().openedURLs().size(), 1u) << "info opens no browser";
    help->dismiss(false);

    // A segue with an empty identifier, handed straight to prepare(), must pass without a line.
    UIStoryboardSegue unnamed("", *screen, std::make_shared<zov::HelpViewController>());
    screen->prepare(unnamed, nullptr);
    EXPECT_THAT(take(), IsEmpty());
}

TEST_F(MainScreen, TheFourToThreeLayoutCentresTheAreaAroundAHeldEditor) {
    take();
    // With no editor embedded yet, the call only warns and leaves the area's frame as it was.
    screen->centerPluginView();
    EXPECT_THAT(take(), ElementsAre("WARNING: Cannot reset the pluginview (yet)."));
    const CGRect unmoved = screen->pluginView->frame();
    EXPECT_EQ(unmoved, CGRect(0, zov::MainStoryboard::kBarHeight, 1024, 768));

    const auto editor = std::make_shared<FakeEditor>();
    screen->setAudioUnitViewController(editor);
    struct Case {
        CGSize root;
        CGRect area;
    };
    // The root's longer side sets the area's matching side, and the other follows from 4:3. A root
    // of 600 by 300 gives 600 by 450, starting at y = 150 - 225 = -75, so it overhangs above and
    // below. A root of 300 by 400 gives a width of 400 / 0.75, about 533, starting at about x =
    // -117.
    const Case cases[] = {
        {{400, 300}, {0, 0, 400, 300}},                                  // as wide, centred vertically
        {{600, 300}, {0, 150 - 225, 600, 450}},                           // wider than 4:3: still as wide
        {{300, 400}, {150 - 400 / 0.75 / 2, 0, 400 / 0.75, 400}},        // as high, wider than the screen
        {{512, 512}, {0, 256 - 192, 512, 384}},                          // square: as wide
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.root.width << " x " << c.root.height);
        screen->view()->setFrame(CGRect(CGPoint(), c.root));
        // No layout pass is asked for before the checks, so this call has to size the editor along
        // with the area.
        screen->centerPluginView();
        EXPECT_EQ(screen->pluginView->frame(), c.area);
        EXPECT_EQ(editor->view()->frame(), CGRect(0, 0, c.area.size.width, c.area.size.height));
        EXPECT_TRUE(screen->pluginView->needsDisplay());
    }
    EXPECT_THAT(take(), IsEmpty());
}

TEST_F(MainScreen, TheFolderPickerAndTheAlertPrintWhatHappens) {
    take();
    screen->openFilePicker();
    const auto picker = std::dynamic_pointer_cast<UIDocumentPickerViewController>(screen->presentedViewController());
    ASSERT_TRUE(picker);
    EXPECT_THAT(picker->documentTypes(), ElementsAre("public.folder"));
    EXPECT_EQ(picker->mode(), UIDocumentPickerMode::open);
    EXPECT_FALSE(picker->allowsMultipleSelection);
    // Picking reaches the screen's own callback, which prints the whole list and then the first
    // folder. With two folders only the first is named again, and an empty list prints just "[]".
    picker->pick({URL::fileURL("/data/a")});
    RunLoop::main().runUntilIdle();
    screen->documentPicker(*picker, std::vector{URL::fileURL("/data/a"), URL::fileURL("/data/b")});
    screen->documentPicker(*picker, URL::fileURL("/data/c"));
    screen->documentPicker(*picker, std::vector<URL>{});
    screen->documentPickerWasCancelled(*picker);
    EXPECT_THAT(take(), ElementsAre("documentPicker: [file:///data/a]", "documentPicker (didPickDocumentsAt): /data/a",
                                    "documentPicker: [file:///data/a, file:///data/b]",
                                    "documentPicker (didPickDocumentsAt): /data/a",
                                    "documentPicker (didPickDocumentAt): /data/c", "documentPicker: []",
                                    "The document picker was canceled."));

    screen->alertMessage("Title", "Message");
    auto alert = std::dynamic_pointer_cast<UIAlertController>(screen->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->preferredStyle(), UIAlertControllerStyle::alert);
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[0].title, "OK");
    EXPECT_EQ(alert->actions()[0].style, UIAlertActionStyle::defaultStyle);
    EXPECT_EQ(alert->actions()[1].title, "Cancel");
    EXPECT_EQ(alert->actions()[1].style, UIAlertActionStyle::cancel);
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(alert->tapAction("OK"));
    RunLoop::main().runUntilIdle();
    screen->alertMessage("Again", "Cancel it");
    RunLoop::main().runUntilIdle();
    // Fetched again, because `alert` still points to the first alert, whose action has already
    // been tapped.
    alert = std::dynamic_pointer_cast<UIAlertController>(screen->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->tapAction("Cancel"));
    RunLoop::main().runUntilIdle();
    EXPECT_THAT(take(), ElementsAre("Title: Message", "Alert was confirmed.", "Again: Cancel it", "Alert was canceled."));
}

}  // namespace
