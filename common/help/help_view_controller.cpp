/*
 * Shows a document, the manual or a web page in a web view under a Done button. loadView() builds
 * the views and stores them, viewDidLoad() then makes the controller the web view's delegate, and
 * viewWillAppear() picks the content by `identifier`, which must therefore be set before the view
 * appears. Once loading starts, the delegate methods log each address and decide whether the
 * navigation may go on.
 */
#include "common/help/help_view_controller.h"

#include "common/text_extensions.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/url_request.h"
#include "platform/line_sink.h"
#include "platform/ui/view.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zov {

namespace {

using platform::foundation::Bundle;
using platform::foundation::URL;
using platform::foundation::URLRequest;
using namespace platform::ui;

}  // namespace

void HelpViewController::loadView() {
    auto root = std::make_shared<UIView>(defaultViewFrame);
    root->setBackgroundColor(UIColor::white(0.96, 1));

    auto web = std::make_shared<WKWebView>();
    root->addSubview(web);
    // Automatic constraints made from the frame would conflict with the explicit ones below, so
    // they are switched off here and for the button.
    web->translatesAutoresizingMaskIntoConstraints = false;
    auto button = std::make_shared<UIButton>();
    button->setTitle("Done");
    button->titleFont = UIFont("HelveticaNeue-Bold", 17);
    root->addSubview(button);
    button->translatesAutoresizingMaskIntoConstraints = false;
    // Both views must already be in `root`, because constraints between views need a common
    // ancestor. The button spans 6 to 46 points from the top and the web view starts at 52, which
    // leaves a gap of 6.
    NSLayoutConstraint::activate({
        button->topAnchor().constraint(root->topAnchor(), 6),
        button->trailingAnchor().constraint(root->trailingAnchor(), -12),
        button->widthAnchor().constraint(80.0),
        button->heightAnchor().constraint(40.0),
        web->topAnchor().constraint(root->topAnchor(), 52),
        web->leadingAnchor().constraint(root->leadingAnchor()),
        web->bottomAnchor().constraint(root->bottomAnchor()),
        web->trailingAnchor().constraint(root->trailingAnchor()),
    });
    // The controller holds the view and the view holds the button, so a strong pointer in the
    // button's action would form a cycle and keep the controller alive. If the controller is gone,
    // a tap does nothing.
    std::weak_ptr<UIViewController> weakSelf = weak_from_this();
    button->addTarget(
        [weakSelf](UIControl& sender) {
            if (auto self = std::static_pointer_cast<HelpViewController>(weakSelf.lock())) {
                self->onButtonExit(&sender);
            }
        },
        UIControlEvent::touchUpInside);
    setWebView(web);
    setButtonExit(button);
    setView(root);
}

void HelpViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // shared_from_this() requires that a shared_ptr already owns the controller, so it cannot be
    // created on the stack. The cast is needed because the base class hands out a pointer to
    // UIViewController.
    const auto self = std::static_pointer_cast<HelpViewController>(shared_from_this());
    if (const auto web = webView()) {
        web->uiDelegate = self;
        web->navigationDelegate = self;
    }
}

void HelpViewController::didReceiveMemoryWarning() { UIViewController::didReceiveMemoryWarning(); }

void HelpViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // This runs at every appearance, so the content is loaded again each time. An identifier other
    // than these three loads nothing.
    if (identifier == "showDocument") {
        loadDocument();
    } else if (identifier == "showHelp") {
        loadHelpPdf();
    } else if (identifier == "showInfo") {
        navigateWeb();
    }
}

void HelpViewController::onButtonExit(UIControl*) { dismiss(true, [] {}); }

void HelpViewController::load(const URL& url) {
    const auto web = webView();
    if (!web) {
        platform::printLine("HelpViewController: ERROR: The web view is not connected.");
        return;
    }
    // Gives the request 60 seconds before it times out and leaves caching to the protocol's own
    // rules.
    web->load(URLRequest(url, URLRequest::CachePolicy::useProtocolCachePolicy, 60.0));
}

void HelpViewController::loadHelpPdf() {
    const auto manual = Bundle::main().url("manual", "pdf");
    if (!manual) {
        platform::printLine("HelpViewController::loadHelpPdf() : ERROR: The manual is missing from the resources.");
        showMissingManual();
        return;
    }
    load(*manual);
}

// Said on the screen too, at the address where the manual belongs: a blank
// page would leave the person to guess.
void HelpViewController::showMissingManual() {
    const auto web = webView();
    if (!web) {
        platform::printLine("HelpViewController: ERROR: The web view is not connected.");
        return;
    }
    // Falls back to the bundle's own path when there is no resource path, so the message can still
    // name a place.
    const std::string folder = Bundle::main().resourcePath().value_or(Bundle::main().bundlePath());
    std::string escaped;
    // The folder name goes into HTML, where these three characters would otherwise be read as
    // markup. Each source character is replaced once in a single pass, so the ampersands of
    // inserted entities are not escaped again.
    for (const char c : folder) {
        escaped += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    }
    web->loadHTMLString("<html><head><title>The manual is missing</title></head><body><p>The manual, manual.pdf, "
                        "is not among the application's resources in " + escaped +
                        ", so it cannot be shown here.</p></body></html>",
                        URL::fileURL((std::filesystem::path(folder) / "manual.pdf").string()));
}

void HelpViewController::loadDocument() {
    // Without a document address the web view is left as it is and nothing is logged.
    if (documentURL) {
        load(*documentURL);
    }
}

void HelpViewController::navigateWeb() {
    // The page is loaded only if its text parses as an address.
    if (const auto url = URL::string(makerWebPage)) {
        load(*url);
    }
}

void HelpViewController::loadHelpHtml() {
    const auto path = Bundle::main().path("help", "html");
    if (!path) {
        platform::printLine("HelpViewController::loadHelpHtml() : ERROR: The help page is missing from the resources.");
        return;
    }
    std::ifstream in(*path, std::ios::binary);
    std::ostringstream text;
    // An empty file also counts as unreadable, because inserting no characters sets the fail bit
    // of the output stream. EIO supplies a message when errno holds no error.
    if (!in || !(text << in.rdbuf())) {
        platform::printLine("HelpViewController::loadHelpHtml() : ERROR: The help page could not be read: " +
                            std::string(std::strerror(errno ? errno : EIO)));
        return;
    }
    if (const auto web = webView()) {
        // The file's own address serves as the base, so relative links in the page resolve against
        // its folder.
        web->loadHTMLString(text.str(), URL::fileURL(*path));
    } else {
        platform::printLine("HelpViewController: ERROR: The web view is not connected.");
    }
}

// Asked before a request is sent. The web view requires exactly one answer, so each path calls the
// handler once, and a request with an address is allowed whatever the address is.
void HelpViewController::webView(WKWebView&, const WKNavigationAction& action,
                                 std::function<void(WKNavigationActionPolicy)> decisionHandler) {
    platform::printLine("navigationAction: ");
    if (const auto& url = action.request.url) {
        platform::printLine(url->absoluteString());
        decisionHandler(WKNavigationActionPolicy::allow);
        return;
    }
    // Without an address there is nothing to go to, and a navigation left
    // unanswered would wait for ever.
    decisionHandler(WKNavigationActionPolicy::cancel);
}

// Asked when the response has arrived but before its content is shown, and again answered exactly
// once on each path.
void HelpViewController::webView(WKWebView&, const WKNavigationResponse& navigation,
                                 std::function<void(WKNavigationResponsePolicy)> decisionHandler) {
    platform::printLine("navigationResponse: ");
    const auto& url = navigation.response.url;
    if (!url) {
        decisionHandler(WKNavigationResponsePolicy::cancel);
        return;
    }
    platform::printLine(url->absoluteString());
    // Uppercasing makes the comparison ignore case: "manual.pdf" and "MANUAL.PDF" both give PDF
    // and are shown, while "archive.zip" gives ZIP and is cancelled. An address without an
    // extension, as many web pages have, is shown too. The decision rests on the address alone,
    // not on the content type of the response.
    const std::string extension = uppercased(url->pathExtension());
    const bool shown = extension.empty() || extension == "PDF" || extension == "HTML";
    decisionHandler(shown ? WKNavigationResponsePolicy::allow : WKNavigationResponsePolicy::cancel);
}

std::shared_ptr<WKWebView> HelpViewController::webView(WKWebView&, const WKWebViewConfiguration&,
                                                       const WKNavigationAction& action,
                                                       const WKWindowFeatures&) {
    platform::printLine("createWebViewWith:");
    if (const auto& url = action.request.url) {
        platform::printLine(url->absoluteString());
    }
    // Returning null tells the web view that no new window is opened, so a link that asks for one
    // is logged and goes no further.
    return nullptr;
}

}  // namespace zov
