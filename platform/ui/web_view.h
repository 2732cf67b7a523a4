#pragma once

#include "platform/foundation/error.h"
#include "platform/foundation/url.h"
#include "platform/ui/pdf_document.h"
#include "platform/ui/view.h"
#include "platform/ui/web_navigation.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

// A web view without a web engine: it runs the navigation protocol of the
// platform's web view (action policy, fetch, response policy, commit, finish
// or fail) against its delegates and shows what it loaded under an address
// bar: the page's title and text for HTML and text, the pages of a PDF
// document one below the other (drawn by Poppler), a document card for
// other files. A PDF document is shown at the view's width, but never
// smaller than its own size, so every page stays legible; what does not fit
// scrolls under a finger dragged across it. Local files (file URLs) are read
// from disk; other schemes go to a resource loader that a host may install
// (by default none: the navigation fails with an error that says so).
// Main thread only.
class WKWebView : public UIView {
public:
    explicit WKWebView(const CGRect& frame = {}, WKWebViewConfiguration configuration = {});
    ~WKWebView() override;

    std::weak_ptr<WKNavigationDelegate> navigationDelegate;
    std::weak_ptr<WKUIDelegate> uiDelegate;

    // Starts a navigation to the request (navigation type other).
    void load(const foundation::URLRequest& request);
    // Shows the HTML at once, with `baseURL` as the page's address
    // ("about:blank" without one); the action policy is asked first, as for
    // any navigation.
    void loadHTMLString(const std::string& html, const std::optional<foundation::URL>& baseURL);
    // A link on the page is followed: in this view, or, with
    // `newWindow`, through the UI delegate's new-window request.
    void activateLink(const foundation::URL& url, bool newWindow = false);
    // Runs a navigation for an action made elsewhere (a page's script).
    void navigate(const WKNavigationAction& action);
    void stopLoading();

    // The address of the page shown, or being loaded.
    std::optional<foundation::URL> url() const { return url_; }
    bool isLoading() const { return loading_ != nullptr; }
    std::string title() const { return title_; }
    std::string mimeType() const { return mimeType_; }
    const std::vector<std::uint8_t>& content() const { return content_; }
    // Requests in the order they were made (load, links, HTML).
    const std::vector<foundation::URLRequest>& requestLog() const { return requests_; }
    std::optional<foundation::Error> lastError() const { return lastError_; }
    // The PDF document shown, or null (also for a PDF Poppler cannot read).
    const PDFDocument* pdfDocument() const { return document_.get(); }

    // --- Scrolling. The content is what the view shows below its address
    // bar; the offset is the content's point at that area's top left, held
    // between zero and the content's size less the area's.
    CGSize contentSize() const;
    CGPoint contentOffset() const { return contentOffset_; }
    void setContentOffset(CGPoint offset);
    // Where page `index` of the PDF document lies in the content, at the
    // scale it is shown (its size over its size in points).
    CGRect pageFrame(int index) const;

    // Holds the offset within the content of the view's new size.
    void layoutSubviews() override;
    // A finger drags the content along with it.
    void touchesBegan(const UITouchSet& touches, const UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, const UIEvent* event) override;

    // What a fetch of a non-file address brings back.
    struct Resource {
        foundation::URLResponse response;
        std::vector<std::uint8_t> body;
    };
    using ResourceLoader =
        std::function<std::optional<Resource>(const foundation::URLRequest&, foundation::Error& error)>;
    static void setResourceLoader(ResourceLoader loader);

    void draw(const CGRect& rect) override;

private:
    struct Navigation;
    // Puts `question` to the navigation delegate (or allows, without one)
    // and hands the answer to `act`: once, and only while `navigation` is
    // still the one loading; a late or repeated answer is dropped.
    template <typename Policy, typename Question, typename Act>
    void decide(const std::shared_ptr<Navigation>& navigation, const Question& question, Act act);
    void decideResponse(const std::shared_ptr<Navigation>& navigation);
    void commit(const std::shared_ptr<Navigation>& navigation);
    void fail(const std::shared_ptr<Navigation>& navigation, const foundation::Error& error);
    std::optional<Resource> fetch(const foundation::URLRequest& request, foundation::Error& error) const;
    // Below the address bar, in the view's coordinates.
    CGRect contentArea() const;
    // The scale the PDF document's pages are shown at in this view, and
    // where each lies in the content.
    double pageScale() const;
    std::vector<CGRect> pageFrames() const;
    void drawDocument(CGContext& context) const;

    std::shared_ptr<Navigation> loading_;
    std::optional<foundation::URL> url_;
    std::string title_;
    std::string mimeType_;
    std::vector<std::uint8_t> content_;
    std::vector<foundation::URLRequest> requests_;
    std::optional<foundation::Error> lastError_;
    std::unique_ptr<PDFDocument> document_;
    std::string documentError_;  // why a PDF loaded is not shown
    CGPoint contentOffset_;
    CGPoint dragStart_;        // where the finger went down, in the view
    CGPoint dragStartOffset_;  // the offset then
};

}  // namespace platform::ui
