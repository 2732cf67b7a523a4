/*
 * Loads local files, HTML strings and a remote address into a WKWebView, then checks which
 * questions its delegate was asked, what state the view ended in and which text it draws. One
 * Navigator serves as both delegates, so its log keeps policy questions, outcomes and new-window
 * requests in the order they came. A load runs to its end before load() returns unless the
 * action's answer is held back, so the log can be compared at once. The PDF tests write a two-page
 * document, draw the view through a DrawingRecorder and search the recorded text.
 */
#include "platform/ui/web_view.h"

#include "platform/ui/attributed_string.h"
#include "platform/ui/drawing_recorder.h"
#include "platform/ui/graphics_renderer.h"
#include "platform/ui/view_snapshot.h"
#include "platform/ui/window.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_locales.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace platform::ui;
using platform::foundation::URL;
using platform::foundation::URLRequest;

// Answers as told, or holds the decision back, and records every question.
class Navigator : public WKNavigationDelegate, public WKUIDelegate {
public:
    WKNavigationActionPolicy actionAnswer = WKNavigationActionPolicy::allow;
    WKNavigationResponsePolicy responseAnswer = WKNavigationResponsePolicy::allow;
    bool holdAction = false;
    // Overwritten by each question held back, so a test with two waiting navigations must copy the
    // first function out before it starts the second load.
    std::function<void(WKNavigationActionPolicy)> held;
    std::vector<std::string> log;

    void webView(WKWebView&, const WKNavigationAction& action,
                 std::function<void(WKNavigationActionPolicy)> decide) override {
        // Only the last path component is logged, which keeps the temporary folder's changing path
        // out of the expected lists. The root of a site comes out as "/", a request without a URL
        // as "-".
        log.push_back("action " + (action.request.url ? action.request.url->lastPathComponent() : "-"));
        if (holdAction) {
            held = decide;
            return;
        }
        decide(actionAnswer);
        // After an allow this cancel contradicts the first answer; if it counted, the tests that
        // expect "finish" would fail.
        decide(WKNavigationActionPolicy::cancel);  // a second answer is ignored
    }
    void webView(WKWebView&, const WKNavigationResponse& response,
                 std::function<void(WKNavigationResponsePolicy)> decide) override {
        log.push_back("response " + response.response.mimeType);
        decide(responseAnswer);
    }
    void webViewDidFinishNavigation(WKWebView&) override { log.push_back("finish"); }
    void webViewDidFailNavigation(WKWebView&, const platform::foundation::Error&) override { log.push_back("fail"); }
    std::shared_ptr<WKWebView> webView(WKWebView&, const WKWebViewConfiguration&, const WKNavigationAction& action,
                                       const WKWindowFeatures&) override {
        log.push_back(std::string("new window ") + (action.targetFrame ? "framed" : "unframed"));
        // No web view is offered for the new window, so the link has nowhere to load.
        return nullptr;
    }
};

class WebViewTest : public testing::Test {
protected:
    void SetUp() override {
        web->navigationDelegate = navigator;
        web->uiDelegate = navigator;
        // A PDF header with no pages behind it: enough for the tests of type and content, yet it
        // gives no document that can be shown.
        zov::test::writeFile(dir / "manual.pdf", "%PDF-1.5 manual");
        zov::test::writeFile(dir / "help.html", "<html><head><title>Help</title></head><body>Hi</body></html>");
    }
    // The file need not exist; the test of a missing file relies on that.
    URLRequest requestFor(const std::string& name) { return URLRequest(URL::fileURL((dir / name).string())); }

    // Declared first and so destroyed last: the folder outlives the web view that loads from it.
    zov::test::TempDir dir;
    std::shared_ptr<WKWebView> web = std::make_shared<WKWebView>(CGRect(0, 0, 400, 300));
    std::shared_ptr<Navigator> navigator = std::make_shared<Navigator>();
};

TEST_F(WebViewTest, ALocalFileIsAskedForTwiceThenShown) {
    web->load(requestFor("manual.pdf"));
    EXPECT_EQ(navigator->log, (std::vector<std::string>{"action manual.pdf", "response application/pdf", "finish"}));
    EXPECT_FALSE(web->isLoading());
    EXPECT_EQ(web->mimeType(), "application/pdf");
    EXPECT_EQ(std::string(web->content().begin(), web->content().end()), "%PDF-1.5 manual");
    EXPECT_EQ(web->url(), URL::fileURL((dir / "manual.pdf").string()));
}

TEST_F(WebViewTest, RefusalsStopTheNavigation) {
    navigator->actionAnswer = WKNavigationActionPolicy::cancel;
    web->load(requestFor("manual.pdf"));
    // A refused action ends quietly: no response question and no "fail" follow it.
    EXPECT_EQ(navigator->log, (std::vector<std::string>{"action manual.pdf"}));
    EXPECT_TRUE(web->content().empty());

    navigator->log.clear();
    // The action must be allowed again, or the load would stop before the response question.
    // Refusing the response, unlike refusing the action, is reported as a failure.
    navigator->actionAnswer = WKNavigationActionPolicy::allow;
    navigator->responseAnswer = WKNavigationResponsePolicy::cancel;
    web->load(requestFor("help.html"));
    EXPECT_EQ(navigator->log, (std::vector<std::string>{"action help.html", "response text/html", "fail"}));
    EXPECT_TRUE(web->content().empty());
}

TEST_F(WebViewTest, AnUnansweredNavigationWaitsForItsDecision) {
    navigator->holdAction = true;
    web->load(requestFor("help.html"));
    EXPECT_TRUE(web->isLoading());
    // The rest of the load runs inside this call, so the title can be read right after it.
    navigator->held(WKNavigationActionPolicy::allow);
    EXPECT_FALSE(web->isLoading());
    EXPECT_EQ(web->title(), "Help");
}

TEST_F(WebViewTest, AnAnswerForANavigationNoLongerLoadingIsDropped) {
    navigator->holdAction = true;
    web->load(requestFor("manual.pdf"));
    // A copy, because the next load replaces `held` with its own question.
    const auto first = navigator->held;
    web->load(requestFor("help.html"));
    const auto second = navigator->held;
    first(WKNavigationActionPolicy::allow);
    EXPECT_TRUE(web->isLoading()) << "the later navigation is still waiting";
    EXPECT_TRUE(web->content().empty());

    // Now the second answer comes too late as well. The log keeps its two actions and gains
    // neither "finish" nor "fail", so stopping reports nothing to the delegate.
    web->stopLoading();
    second(WKNavigationActionPolicy::allow);
    EXPECT_EQ(navigator->log, (std::vector<std::string>{"action manual.pdf", "action help.html"}));
    EXPECT_TRUE(web->content().empty());
}

TEST_F(WebViewTest, MissingFilesAndRemotePagesFailWithoutALoader) {
    // The action is asked before the file is found to be missing, and no response question
    // follows. The remote page takes the same course.
    web->load(requestFor("missing.pdf"));
    web->load(URLRequest(*URL::string("https://zovchorus.example/")));
    EXPECT_EQ(navigator->log, (std::vector<std::string>{"action missing.pdf", "fail", "action /", "fail"}));
    // Failed loads are logged too. The size is asserted first because the next lines index the
    // second entry.
    ASSERT_EQ(web->requestLog().size(), 2u);
    EXPECT_EQ(web->requestLog()[1].url->host(), "zovchorus.example");
    EXPECT_EQ(web->requestLog()[1].timeoutInterval, 60.0);
}

TEST_F(WebViewTest, ANewWindowGoesToTheUIDelegate) {
    // The ordinary action question is not asked on this path: the log holds the new-window request
    // alone.
    web->activateLink(URL::fileURL((dir / "help.html").string()), true);
    EXPECT_EQ(navigator->log, (std::vector<std::string>{"new window unframed"}));
    EXPECT_FALSE(web->isLoading());
}

TEST_F(WebViewTest, HtmlStringsShowWithTheirBaseAddress) {
    // The base address names a real file titled "Help", so the title "Zov" shows that the string
    // was loaded and not the file. There is no response question for a string.
    web->loadHTMLString("<title>Zov</title><p>Text</p>", URL::fileURL((dir / "help.html").string()));
    EXPECT_EQ(navigator->log, (std::vector<std::string>{"action help.html", "finish"}));
    EXPECT_EQ(web->title(), "Zov");
    EXPECT_EQ(web->url()->lastPathComponent(), "help.html");
}

// Tags are found in capital letters too, whatever the host's locale: in a
// Turkish one "<TITLE>" was no "<title>", and the page had no title.
TEST_F(WebViewTest, TagsInCapitalsAreFoundInEveryLocale) {
    zov::test::inProcessLocale(zov::test::kTurkishLocale, [&] {
        web->loadHTMLString("<TITLE>Zov</TITLE><P>Text</P>", URL::fileURL((dir / "help.html").string()));
        EXPECT_EQ(web->title(), "Zov");
    });
}

// A two-page A4 document: a heading at the top of each page and a line at
// the bottom of the first.
void writeTwoPages(const std::filesystem::path& path) {
    // A failed ASSERT returns from this helper only; the calling test runs on and fails later,
    // when it finds no document.
    ASSERT_TRUE(UIGraphicsPDFRenderer(CGRect(0, 0, 595, 842)).writePDF(path.string(), [](UIGraphicsPDFRendererContext& pdf) {
        const TextAttributes text{UIFont("HelveticaNeue", 14), UIColor::black(), {}};
        pdf.beginPage();
        NSAttributedString("First page", text).draw(CGPoint{64, 64});
        // 62 points above the page's lower edge, so it stays below a 600-point view until the
        // pages are scrolled.
        NSAttributedString("Foot of the first page", text).draw(CGPoint{64, 780});
        pdf.beginPage();
        NSAttributedString("Second page", text).draw(CGPoint{64, 64});
    }));
}

// The lines of text a drawing of the whole view shows, with where they
// landed (pixels of a picture at scale 1).
std::vector<DrawingRecord> shownText(UIView& view) {
    // The picture itself is thrown away; only the records made while drawing it are kept. At scale
    // 1 a pixel is a point, so bounds can be compared with the view's own size.
    DrawingRecorder recorder;
    (void)snapshotImage(view, 1.0, &recorder);
    std::vector<DrawingRecord> text;
    std::copy_if(recorder.records.begin(), recorder.records.end(), std::back_inserter(text),
                 [](const DrawingRecord& record) { return record.kind == DrawingRecord::Kind::text; });
    return text;
}

// Matches the whole text, not a part of it. The result points into `records`, so a temporary list
// may be passed only where the pointer is compared with null in the same expression.
const DrawingRecord* find(const std::vector<DrawingRecord>& records, const std::string& text) {
    const auto found = std::find_if(records.begin(), records.end(),
                                    [&](const DrawingRecord& record) { return record.text == text; });
    return found == records.end() ? nullptr : &*found;
}

TEST_F(WebViewTest, APdfDocumentShowsItsPagesFittedToTheWidthAndNeverSmallerThanTypeset) {
    writeTwoPages(dir / "pages.pdf");
    struct Case {
        double width;
        double scale;
    };
    // The width less 48 points of margin, over the page's 595, held between 1 and 2. 400 gives 352
    // / 595 = 0.59, raised to 1; 1024 gives 976 / 595 = 1.64, used as it is; 2048 gives 3.36,
    // lowered to 2.
    const Case cases[] = {{400, 1.0}, {1024, (1024 - 48) / 595.0}, {2048, 2.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        web->setFrame({0, 0, c.width, 600});
        web->load(requestFor("pages.pdf"));
        ASSERT_NE(web->pdfDocument(), nullptr);
        EXPECT_EQ(web->pdfDocument()->pageCount(), 2);
        EXPECT_NEAR(web->pageFrame(0).width(), 595 * c.scale, 1e-9);
        // The gap is 16 at each scale: it does not grow with the pages.
        EXPECT_NEAR(web->pageFrame(1).minY() - web->pageFrame(0).maxY(), 16, 1e-9) << "the pages one below the other";
        const auto text = shownText(*web);
        const DrawingRecord* heading = find(text, "First page");
        ASSERT_NE(heading, nullptr);
        // The factor 0.6 leaves room for glyph bounds that are lower than the font size: at scale
        // 1 the heading must be at least 8.4 high.
        EXPECT_GE(heading->bounds().height(), 14 * c.scale * 0.6) << "as large as typeset, or larger";
        EXPECT_GE(heading->bounds().minX(), 0);
        EXPECT_LE(heading->bounds().maxY(), 600);
        // Even at scale 1 the second page starts 24 + 842 + 16 = 882 points down the content, past
        // the view's 600.
        EXPECT_EQ(find(text, "Second page"), nullptr) << "below the view";
    }
}

TEST_F(WebViewTest, AFingerScrollsThePagesAsFarAsTheyGo) {
    writeTwoPages(dir / "pages.pdf");
    auto window = std::make_shared<UIWindow>(CGRect(0, 0, 400, 600));
    window->addSubview(web);
    web->setFrame(window->bounds());
    web->load(requestFor("pages.pdf"));
    // 595 points of page in a 400-point view: it scrolls sideways too.
    const CGSize content = web->contentSize();
    EXPECT_EQ(content.width, 595 + 48);
    EXPECT_EQ(content.height, 24 + 842 + 16 + 842 + 24);

    // The finger goes 50 left and 300 up, and the offset grows by the same amounts. The foot line,
    // at 24 + 780 = 804 in the content, then shows at about 504.
    window->touchDown({200, 500});
    window->touchMove({150, 200});
    EXPECT_EQ(web->contentOffset(), (CGPoint{50, 300}));
    EXPECT_NE(find(shownText(*web), "Foot of the first page"), nullptr);
    window->touchMove({-2000, -5000});
    window->touchUp({-2000, -5000});
    // The drag goes far past the end and is held at the limit: 643 - 400 = 243 across and 1748 -
    // 572 = 1176 down. 28 points of the view's height do not count as room for the pages.
    EXPECT_EQ(web->contentOffset(), (CGPoint{content.width - 400, content.height - (600 - 28)}));
    const auto text = shownText(*web);
    EXPECT_EQ(find(text, "First page"), nullptr);
    // Its heading lies at 882 + 64 = 946 in the content, above the offset of 1176.
    EXPECT_EQ(find(text, "Second page"), nullptr) << "scrolled past, and off to the right";
    web->setContentOffset({0, web->pageFrame(1).minY()});
    EXPECT_NE(find(shownText(*web), "Second page"), nullptr);
    // The limit falls from 1176 to 1748 - 1172 = 576, which is less than the second page's top at
    // 882, so the layout has to pull the offset back.
    web->setFrame({0, 0, 400, 1200});
    window->layoutIfNeeded();
    EXPECT_EQ(web->contentOffset().y, content.height - (1200 - 28)) << "a taller view holds less back";
    web->setFrame(window->bounds());

    window->touchDown({200, 100});
    // 100 right and 4900 down would make both offsets negative; they stop at 0.
    window->touchMove({300, 5000});
    EXPECT_EQ(web->contentOffset(), (CGPoint{0, 0})) << "and back to the top";
}

TEST_F(WebViewTest, APdfFileThatCannotBeReadSaysSo) {
    // The navigation itself succeeds with this file, as the first test shows; only reading it as a
    // document fails.
    web->load(requestFor("manual.pdf"));
    EXPECT_EQ(web->pdfDocument(), nullptr);
    EXPECT_EQ(web->contentSize(), (CGSize{400, 300 - 28})) << "nothing to scroll";
    const auto text = shownText(*web);
    EXPECT_TRUE(std::any_of(text.begin(), text.end(), [](const DrawingRecord& record) {
        // Only the fixed beginning is compared, since the reason after it may vary.
        return record.text.starts_with("This PDF document cannot be shown: ");
    }));
}

}  // namespace
