/*
 * Drives the help screen against a temporary bundle directory that holds a stub manual and a small
 * help page, and checks what it loads, which navigations it allows and what it prints. Tests
 * present the screen from a root controller in a window, or call its web view callbacks directly,
 * and compare the captured lines and the web view's request log. The main run loop and the main
 * bundle URL are shared by the whole process, so the fixture sets them up before each test and
 * puts them back after it. The last test stands apart from the fixture and reads the built
 * resources.
 */
#include "common/help/help_view_controller.h"
#include "platform/dispatch/run_loop.h"
#include "platform/foundation/bundle.h"
#include "platform/line_sink.h"
#include "platform/ui/window.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace platform::ui;
using platform::dispatch::RunLoop;
using platform::foundation::Bundle;
using platform::foundation::URL;
using platform::foundation::URLResponse;

// Opens the loaders that nothing in the product calls.
class TestableHelp : public zov::HelpViewController {
public:
    using HelpViewController::loadHelpHtml;
};

class HelpViewControllerTest : public testing::Test {
protected:
    // The members are built before this runs, so the directory is there to write into. The bundle
    // URL has to be set before the screen appears, because the manual is looked for in that bundle
    // at that moment.
    void SetUp() override {
        RunLoop::main().reset();
        zov::test::writeFile(bundle / "manual.pdf", "%PDF-1.5 test manual");
        zov::test::writeFile(bundle / "help.html", "<html><head><title>Zov Chorus Help</title></head></html>");
        Bundle::setMainBundleURL(URL::fileURL(bundle.str()));
        window->setRootViewController(root);
    }
    // Runs while the members are still alive, so the process-wide bundle URL stops pointing at
    // this directory before the directory object is destroyed, and no later test inherits it.
    void TearDown() override {
        Bundle::setMainBundleURL(std::nullopt);
        RunLoop::main().reset();
    }

    // Presents the screen as the container does and returns what was printed.
    std::vector<std::string> show() {
        // The capture opens before the presentation so that lines printed while presenting count
        // too, and the loop is drained before they are read so that work left on the main queue is
        // included.
        platform::LineCapture capture;
        root->present(help, true);
        RunLoop::main().runUntilIdle();
        return capture.lines();
    }
    // Built through URL::fileURL, not by joining text, so that it has the same form as the
    // addresses the screen prints and requests.
    std::string manualAddress() { return URL::fileURL((bundle / "manual.pdf").string()).absoluteString(); }

    // Declared first, so it is destroyed last, after the window and the controllers that load from
    // it.
    zov::test::TempDir bundle;
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRect(0, 0, 1024, 768));
    std::shared_ptr<UIViewController> root = std::make_shared<UIViewController>();
    std::shared_ptr<TestableHelp> help = std::make_shared<TestableHelp>();
};

TEST_F(HelpViewControllerTest, ANewScreenShowsTheManual) {
    EXPECT_EQ(help->identifier, "showHelp");
    // One load passes two decisions, the action before the response. Each prints its label and
    // then the address, which makes four lines.
    EXPECT_EQ(show(), (std::vector<std::string>{"navigationAction: ", manualAddress(), "navigationResponse: ",
                                                manualAddress()}));
    const auto web = help->webView();
    ASSERT_TRUE(web);
    EXPECT_EQ(web->mimeType(), "application/pdf");
    ASSERT_EQ(web->requestLog().size(), 1u);
    EXPECT_EQ(web->requestLog()[0].timeoutInterval, 60.0);
    // The web view starts 52 points down and takes the rest of the window's height: 768 - 52 =
    // 716.
    EXPECT_EQ(web->frame(), CGRect(0, 52, 1024, 716)) << "below the exit button, filling the screen";
}

// The word is matched exactly, with its case: "ShowHelp" and "showinfo" load nothing, just like
// the empty word. "showDocument" also needs documentURL, and without one it makes no request and
// prints nothing.
TEST_F(HelpViewControllerTest, TheModeWordChoosesWhatLoads) {
    struct Case {
        std::string identifier;
        std::optional<std::string> document;
        std::optional<std::string> loaded;  // address of the one request, if any
    };
    const std::string doc = URL::fileURL((bundle / "help.html").string()).absoluteString();
    const Case cases[] = {
        {"showHelp", std::nullopt, manualAddress()},
        {"showInfo", std::nullopt, std::string(zov::HelpViewController::makerWebPage)},
        {"showDocument", doc, doc},
        {"showDocument", std::nullopt, std::nullopt},
        {"ShowHelp", std::nullopt, std::nullopt},
        {"showinfo", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        // Each row gets a new screen, because the request log belongs to the web view and a count
        // of one has to come from this row alone.
        auto screen = std::make_shared<zov::HelpViewController>();
        // The word and the address go in before the presentation, since that starts the load.
        // Without animation the request is in the log as soon as present returns, so the loop is
        // not drained here.
        screen->prepareInfo(c.identifier);
        if (c.document) screen->documentURL = URL::string(*c.document);
        platform::LineCapture capture;
        root->present(screen, false);
        const auto& requests = screen->webView()->requestLog();
        if (c.loaded) {
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].url->absoluteString(), *c.loaded);
        } else {
            EXPECT_TRUE(requests.empty());
            EXPECT_TRUE(capture.lines().empty());
        }
        // Frees the root controller to present the next row's screen.
        root->dismiss(false);
    }
}

// Both presentations use the same controller and web view, so the log adds up: one request for
// each appearance, not one for each instance.
TEST_F(HelpViewControllerTest, ItLoadsAgainEachTimeItComesOnScreen) {
    show();
    root->dismiss(false);
    show();
    EXPECT_EQ(help->webView()->requestLog().size(), 2u);
}

// The extension is compared without regard to case, so Manual.PDF and guide.Html pass, but it must
// match in full: "htm" is cancelled. A path with no extension passes, while a response with no
// address at all is cancelled.
TEST_F(HelpViewControllerTest, ResponsesAreAllowedForNoExtensionPdfAndHtmlOnly) {
    // Asking for the view builds it together with the web view dereferenced below. The screen is
    // not presented, so no load of the manual adds lines of its own.
    help->view();
    struct Case {
        std::optional<std::string> address;
        WKNavigationResponsePolicy answer;
    };
    const Case cases[] = {
        {"file:///res/manual.pdf", WKNavigationResponsePolicy::allow},
        {"file:///res/Manual.PDF", WKNavigationResponsePolicy::allow},
        {"https://zovchorus.example/guide.Html", WKNavigationResponsePolicy::allow},
        {"https://zovchorus.example/about", WKNavigationResponsePolicy::allow},
        {"https://zovchorus.example/page.htm", WKNavigationResponsePolicy::cancel},
        {"file:///res/picture.png", WKNavigationResponsePolicy::cancel},
        {std::nullopt, WKNavigationResponsePolicy::cancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.value_or("no address"));
        WKNavigationResponse response;
        if (c.address) response.response.url = URL::string(*c.address);
        platform::LineCapture capture;
        // The answer starts as a zero value, which may equal a real policy, so only the count
        // shows that the handler was called.
        int answers = 0;
        WKNavigationResponsePolicy answer{};
        help->webView(*help->webView(), response, [&](WKNavigationResponsePolicy p) {
            ++answers;
            answer = p;
        });
        EXPECT_EQ(answers, 1) << "every response gets exactly one answer";
        EXPECT_EQ(answer, c.answer);
        std::vector<std::string> expected{"navigationResponse: "};
        // Without an address the label is printed alone.
        if (c.address) expected.push_back(*c.address);
        EXPECT_EQ(capture.lines(), expected);
    }
}

TEST_F(HelpViewControllerTest, ActionsWithAnAddressAreAllowedAndOthersCancelled) {
    help->view();
    std::vector<WKNavigationActionPolicy> answers;
    // One recorder takes both answers, so comparing the whole vector checks their order and that
    // each action is answered exactly once.
    const auto record = [&](WKNavigationActionPolicy p) { answers.push_back(p); };
    platform::LineCapture capture;
    WKNavigationAction withAddress;
    withAddress.request.url = URL::string("https://zovchorus.example/");
    help->webView(*help->webView(), withAddress, record);
    help->webView(*help->webView(), WKNavigationAction{}, record);
    EXPECT_EQ(answers, (std::vector<WKNavigationActionPolicy>{WKNavigationActionPolicy::allow,
                                                              WKNavigationActionPolicy::cancel}));
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"navigationAction: ", "https://zovchorus.example/",
                                                         "navigationAction: "}));
}

TEST_F(HelpViewControllerTest, APageGetsNoNewWindow) {
    show();
    // Opened after show(), so the lines of the manual's own load are left out. The link is printed
    // with its address, and the unchanged content type below shows that this web view did not
    // follow it either.
    platform::LineCapture capture;
    help->webView()->activateLink(*URL::string("https://zovchorus.example/shop"), true);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"createWebViewWith:", "https://zovchorus.example/shop"}));
    EXPECT_EQ(help->webView()->mimeType(), "application/pdf") << "the manual stays";
}

TEST_F(HelpViewControllerTest, TheExitButtonDismissesTheScreen) {
    show();
    ASSERT_EQ(root->presentedViewController(), help);
    // The button has a usable frame only after layout, and the tap point is the centre of that
    // frame.
    window->layoutIfNeeded();
    const CGRect button = help->buttonExit()->frame();
    window->tap({button.midX(), button.midY()});
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(HelpViewControllerTest, TheHtmlHelpPageShowsWithItsOwnFileAsBase) {
    help->view();
    platform::LineCapture capture;
    help->loadHelpHtml();
    EXPECT_EQ(help->webView()->title(), "Zov Chorus Help");
    // With the file itself as base, a relative link in the page, such as manual.pdf, resolves to a
    // file beside it.
    EXPECT_EQ(help->webView()->url(), URL::fileURL((bundle / "help.html").string()));
    std::filesystem::remove(bundle / "help.html");
    help->loadHelpHtml();
    // The capture spans both loads, so only the last line is searched: it must come from the
    // second one, made after the file was removed.
    const auto lines = capture.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("ERROR"), std::string::npos);
}

// Said on the screen as well as in the line: no blank page, and where the
// manual was looked for.
TEST_F(HelpViewControllerTest, AMissingManualIsReportedAndSaidOnTheScreen) {
    // Removed before the screen is shown, because the file is looked for when the screen appears.
    std::filesystem::remove(bundle / "manual.pdf");
    const auto lines = show();
    // The replacement page is loaded under the manual's own address and passes the action decision
    // only, so no "navigationResponse" line follows as it does in a normal load.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "HelpViewController::loadHelpPdf() : ERROR: The manual is missing from the resources.",
                         "navigationAction: ", manualAddress()}));
    const auto web = help->webView();
    EXPECT_EQ(web->url(), URL::fileURL((bundle / "manual.pdf").string()));
    EXPECT_EQ(web->title(), "The manual is missing");
    const std::string page(web->content().begin(), web->content().end());
    EXPECT_NE(page.find("in " + bundle.str() + ", so it cannot be shown"), std::string::npos) << page;
}

// Guards the build step, not the screen. The size floor rejects an empty or token manual, such as
// the 20-byte one the fixture writes.
TEST(HelpResourcesTest, TheBuildMakesTheManualAndTheHelpPage) {
    const std::filesystem::path resources(ZOV_RESOURCES_DIR);
    const std::string manual = zov::test::readFile(resources / "manual.pdf");
    ASSERT_GT(manual.size(), 1000u);
    EXPECT_EQ(manual.substr(0, 5), "%PDF-");
    const std::string page = zov::test::readFile(resources / "help.html");
    EXPECT_NE(page.find("<title>Zov Chorus Help</title>"), std::string::npos);
    EXPECT_NE(page.find("href=\"manual.pdf\""), std::string::npos);
}

}  // namespace
