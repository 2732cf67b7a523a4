#include "platform/ui/web_view.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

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
    std::function<void(WKNavigationActionPolicy)> held;
    std::vector<std::string> log;

    void webView(WKWebView&, const WKNavigationAction& action,
                 std::function<void(WKNavigationActionPolicy)> decide) override {
        log.push_back("action " + (action.request.url ? action.request.url->lastPathComponent() : "-"));
        if (holdAction) {
            held = decide;
            return;
        }
        decide(actionAnswer);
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
        return nullptr;
    }
};

class WebViewTest : public testing::Test {
protected:
    void SetUp() override {
        web->navigationDelegate = navigator;
        web->uiDelegate = navigator;
        zov::test::writeFile(dir / "manual.pdf", "%PDF-1.5 manual");
        zov::test::writeFile(dir / "help.html", "<html><head><title>Help</title></head><body>Hi</body></html>");
    }
    URLRequest requestFor(const std::string& name) { return URLRequest(URL::fileURL((dir / name).string())); }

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
    EXPECT_EQ(navigator->log, (std::vector<std::string>{"action manual.pdf"}));
    EXPECT_TRUE(web->content().empty());

    navigator->log.clear();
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
    navigator->held(WKNavigationActionPolicy::allow);
    EXPECT_FALSE(web->isLoading());
    EXPECT_EQ(web->title(), "Help");
}

TEST_F(WebViewTest, AnAnswerForANavigationNoLongerLoadingIsDropped) {
    navigator->holdAction = true;
    web->load(requestFor("manual.pdf"));
    const auto first = navigator->held;
    web->load(requestFor("help.html"));
    const auto second = navigator->held;
    first(WKNavigationActionPolicy::allow);
    EXPECT_TRUE(web->isLoading()) << "the later navigation is still waiting";
    EXPECT_TRUE(web->content().empty());

    web->stopLoading();
    second(WKNavigationActionPolicy::allow);
    EXPECT_EQ(navigator->log, (std::vector<std::string>{"action manual.pdf", "action help.html"}));
    EXPECT_TRUE(web->content().empty());
}

TEST_F(WebViewTest, MissingFilesAndRemotePagesFailWithoutALoader) {
    web->load(requestFor("missing.pdf"));
    web->load(URLRequest(*URL::string("https://zovchorus.example/")));
    EXPECT_EQ(navigator->log, (std::vector<std::string>{"action missing.pdf", "fail", "action /", "fail"}));
    ASSERT_EQ(web->requestLog().size(), 2u);
    EXPECT_EQ(web->requestLog()[1].url->host(), "zovchorus.example");
    EXPECT_EQ(web->requestLog()[1].timeoutInterval, 60.0);
}

TEST_F(WebViewTest, ANewWindowGoesToTheUIDelegate) {
    web->activateLink(URL::fileURL((dir / "help.html").string()), true);
    EXPECT_EQ(navigator->log, (std::vector<std::string>{"new window unframed"}));
    EXPECT_FALSE(web->isLoading());
}

TEST_F(WebViewTest, HtmlStringsShowWithTheirBaseAddress) {
    web->loadHTMLString("<title>Zov</title><p>Text</p>", URL::fileURL((dir / "help.html").string()));
    EXPECT_EQ(navigator->log, (std::vector<std::string>{"action help.html", "finish"}));
    EXPECT_EQ(web->title(), "Zov");
    EXPECT_EQ(web->url()->lastPathComponent(), "help.html");
}

}  // namespace
