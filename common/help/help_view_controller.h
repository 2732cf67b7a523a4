#pragma once

#include "platform/foundation/url.h"
#include "platform/ui/button.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/web_navigation.h"
#include "platform/ui/web_view.h"

#include <memory>
#include <optional>
#include <string>

namespace zov {

// The help screen: one web view under an exit button. What it shows is
// chosen by `identifier` before it comes on screen, and loaded again each
// time it does: "showHelp" (the default) the manual "manual.pdf" from the
// main bundle's resources, "showDocument" the presenter's `documentURL`,
// "showInfo" the maker's web page; any other word leaves the page as it
// is. Without a manual among the resources it shows a page saying so. It
// answers the web view's questions and prints a line for each: responses
// are allowed only for addresses without extension or with the extension
// pdf or html (any case), and new windows are never opened.
// Built in code (loadView); create it with std::make_shared. Main thread.
class HelpViewController : public platform::ui::UIViewController,
                           public platform::ui::WKUIDelegate,
                           public platform::ui::WKNavigationDelegate {
public:
    // The maker's web page, opened in "showInfo" mode.
    static constexpr const char* makerWebPage = "https://zovchorus.example/";

    std::string identifier = "showHelp";
    std::optional<platform::foundation::URL> documentURL;

    // The web view (held by the view tree; the controller only points at
    // it) and the exit button (held by the controller).
    std::shared_ptr<platform::ui::WKWebView> webView() const { return webView_.lock(); }
    void setWebView(const std::shared_ptr<platform::ui::WKWebView>& webView) { webView_ = webView; }
    std::shared_ptr<platform::ui::UIButton> buttonExit() const { return buttonExit_; }
    void setButtonExit(std::shared_ptr<platform::ui::UIButton> button) { buttonExit_ = std::move(button); }

    // Called by the presenter before the screen is shown.
    void prepareInfo(const std::string& which) { identifier = which; }

    // The exit button's action: dismisses the screen, animated.
    virtual void onButtonExit(platform::ui::UIControl* sender);

    // Navigation delegate: prints "navigationAction: " and the address,
    // and allows; an action without an address is cancelled.
    void webView(platform::ui::WKWebView& webView, const platform::ui::WKNavigationAction& decidePolicyFor,
                 std::function<void(platform::ui::WKNavigationActionPolicy)> decisionHandler) override;
    // Prints "navigationResponse: " and the address, then allows no
    // extension, pdf and html; cancels everything else, and a response
    // without an address.
    void webView(platform::ui::WKWebView& webView, const platform::ui::WKNavigationResponse& decidePolicyFor,
                 std::function<void(platform::ui::WKNavigationResponsePolicy)> decisionHandler) override;
    // UI delegate: prints "createWebViewWith:" and the address; no window.
    std::shared_ptr<platform::ui::WKWebView> webView(
        platform::ui::WKWebView& webView, const platform::ui::WKWebViewConfiguration& createWebViewWith,
        const platform::ui::WKNavigationAction& forNavigationAction,
        const platform::ui::WKWindowFeatures& windowFeatures) override;

    void loadView() override;
    void viewDidLoad() override;
    void didReceiveMemoryWarning() override;
    void viewWillAppear(bool animated) override;

protected:
    // The four loaders. loadHelpHtml shows "help.html" from the bundle's
    // resources; nothing in the product calls it.
    void loadHelpHtml();
    void loadHelpPdf();
    void loadDocument();
    void navigateWeb();

private:
    void load(const platform::foundation::URL& url);
    // A page that says the manual is missing, and where it was looked for.
    void showMissingManual();

    std::weak_ptr<platform::ui::WKWebView> webView_;
    std::shared_ptr<platform::ui::UIButton> buttonExit_;
};

}  // namespace zov
