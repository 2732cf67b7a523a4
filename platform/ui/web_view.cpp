/*
 * Loads one resource at a time into a web view and paints it: HTML reduced to plain text, PDF
 * pages as a scrolled column, a card for other types. A load runs from navigate through the action
 * policy, fetch and the response policy to commit, or ends in fail; loadHTMLString skips the fetch
 * and the second question. loading_ names the load under way, and an answer meant for another load
 * is dropped, so a new load supersedes a waiting one. commit replaces address, title, content and
 * document together for draw to read. Page geometry is worked out afresh from the bounds and the
 * document at each call, so layout has to clamp the scroll offset again.
 */
#include "platform/ui/web_view.h"

#include "platform/ascii.h"
#include "platform/ui/attributed_string.h"
#include "platform/ui/drawing_recorder.h"
#include "platform/ui/graphics_context.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

namespace platform::ui {

namespace {

using foundation::Error;
using foundation::URL;
using foundation::URLRequest;
using foundation::URLResponse;

// The strip that draw paints at the top of the view and contentArea leaves out.
constexpr double kAddressBarHeight = 28.0;
// Around and between the pages of a PDF document, in view points.
constexpr double kPageMargin = 24.0;
constexpr double kPageGap = 16.0;
// Pages are fitted to the view's width within these scales: never smaller
// than their own size, where the document's text is as legible as it was
// typeset, and never so large that a line no longer fits the eye.
constexpr double kSmallestPageScale = 1.0;
constexpr double kLargestPageScale = 2.0;

// One loader shared by the web views of the process. It is empty until setResourceLoader is
// called, and fetch then answers an address that is not a file with an error.
WKWebView::ResourceLoader& resourceLoader() {
    static WKWebView::ResourceLoader loader;
    return loader;
}

// Goes over the text once and does not look again at what it has written, so an escaped escape
// loses one level: "&amp;lt;" matches "&amp;", writes "&" and goes on at "lt;", giving "&lt;" and
// not "<". An entity outside the table is copied as it stands.
std::string decodeEntities(const std::string& text) {
    static const std::pair<const char*, const char*> entities[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}};
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&') {
            for (const auto& [name, value] : entities) {
                const std::string_view n(name);
                // compare shortens the range at the end of the text, so an entity cut off there
                // fails to match instead of reading past the end.
                if (text.compare(i, n.size(), n) == 0) {
                    out += value;
                    i += n.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out.push_back(text[i++]);
    }
    return out;
}

// Where the element that opens at `open` (a "<" of `lower`) ends when it is
// one whose content is not shown (script, style, title, head); npos else.
std::size_t endOfHiddenElement(const std::string& lower, std::size_t open, std::size_t close) {
    const std::string tag = lower.substr(open + 1, close - open - 1);
    for (const char* hidden : {"script", "style", "title", "head"}) {
        if (tag.rfind(hidden, 0) == 0) {
            const std::size_t end = lower.find(std::string("</") + hidden, close);
            // Without a closing tag the answer is npos, the same as for a shown element: htmlText
            // then drops the opening tag alone and shows what follows it.
            if (end == std::string::npos) return std::string::npos;
            const std::size_t after = lower.find('>', end);
            // A closing tag that lacks its ">" hides the rest of the page.
            return after == std::string::npos ? lower.size() : after + 1;
        }
    }
    return std::string::npos;
}

// Takes the lowercased text between the angle brackets. Opening and closing tags count alike, as a
// leading slash is skipped before the name is compared.
bool isBlockTag(const std::string& tag) {
    const std::string name = tag.substr(tag.starts_with('/') ? 1 : 0);
    for (const char* block : {"p", "br", "h1", "h2", "h3", "h4", "li", "tr", "div", "dt", "dd"}) {
        const std::string b(block);
        // The name must end there or be followed by a space or slash, so "br/" is a block tag
        // while "pre" is not mistaken for "p".
        if (name == b || name.starts_with(b + " ") || name.starts_with(b + "/")) return true;
    }
    return false;
}

// The readable text of an HTML page: tags dropped, block ends as line
// breaks (a blank line after paragraphs and headings), scripts and styles
// left out, runs of blanks folded.
std::string htmlText(const std::string& html) {
    std::string out;
    // Tags are looked up in the lowercased copy and text is taken from the page itself, with the
    // same offsets used in both. This holds as long as lowercasing keeps the length.
    const std::string lower = asciiLowercased(html);
    // Whether the last character read was a blank, by which a run folds into one space: "a",
    // space, newline, space, "b" gives "a b".
    bool blank = false;
    std::size_t i = 0;
    while (i < html.size()) {
        if (html[i] != '<') {
            const char c = html[i++];
            if (std::isspace(static_cast<unsigned char>(c))) {
                // No space is written at the very start or right after a line break, so the
                // indentation of the markup does not reach the text.
                if (!blank && !out.empty() && out.back() != '\n') out.push_back(' ');
                blank = true;
            } else {
                out.push_back(c);
                blank = false;
            }
            continue;
        }
        const std::size_t close = html.find('>', i);
        // A "<" that is not closed ends the text; what follows it is dropped.
        if (close == std::string::npos) break;
        if (const std::size_t skip = endOfHiddenElement(lower, i, close); skip != std::string::npos) {
            i = skip;
            continue;
        }
        const std::string tag = lower.substr(i + 1, close - i - 1);
        if (isBlockTag(tag)) {
            // A break is added only where the line has not ended yet, so a closing tag followed by
            // an opening one does not double it. "<p>A</p><p>B</p>" gives "A", two breaks, "B",
            // two breaks: the second of each pair comes from the closing tag.
            if (!out.empty() && out.back() != '\n') out.push_back('\n');
            if (tag.starts_with("/p") || tag.starts_with("/h")) out.push_back('\n');
            blank = false;
        }
        i = close + 1;
    }
    // Entities are decoded after the tags are gone; done earlier, "&lt;b&gt;" would turn into a
    // tag and vanish instead of showing as "<b>". Spaces made from "&nbsp;" also escape the
    // folding this way.
    return decodeEntities(out);
}

// Empty when the page has no title element in this plain form; commit then names the page after
// its address.
std::string htmlTitle(const std::string& html) {
    const std::string lower = asciiLowercased(html);
    const std::size_t open = lower.find("<title>");
    const std::size_t close = lower.find("</title>");
    if (open == std::string::npos || close == std::string::npos || close < open) return {};
    // 7 is the length of "<title>". The offsets come from the lowercased copy, the text from the
    // page, which keeps its capitals.
    return decodeEntities(html.substr(open + 7, close - open - 7));
}

}  // namespace

// Answers before it returns, so the next step of the load runs inside this call.
void WKNavigationDelegate::webView(WKWebView&, const WKNavigationAction&,
                                   std::function<void(WKNavigationActionPolicy)> decisionHandler) {
    decisionHandler(WKNavigationActionPolicy::allow);
}

void WKNavigationDelegate::webView(WKWebView&, const WKNavigationResponse&,
                                   std::function<void(WKNavigationResponsePolicy)> decisionHandler) {
    decisionHandler(WKNavigationResponsePolicy::allow);
}

std::shared_ptr<WKWebView> WKUIDelegate::webView(WKWebView&, const WKWebViewConfiguration&,
                                                 const WKNavigationAction&, const WKWindowFeatures&) {
    return nullptr;
}

// One load, shared by the handlers that wait on it. Its pointer is its identity: a load is current
// while loading_ points to this very object, even if another asks for the same address.
struct WKWebView::Navigation {
    WKNavigationAction action;
    std::optional<std::string> html;  // loadHTMLString: the page itself
    // Must be filled before decideResponse or commit runs, as both dereference it unasked.
    std::optional<Resource> resource;
};

WKWebView::WKWebView(const CGRect& frame, WKWebViewConfiguration) : UIView(frame) {
    setBackgroundColor(UIColor::whiteColor());
}

WKWebView::~WKWebView() = default;

void WKWebView::setResourceLoader(ResourceLoader loader) { resourceLoader() = std::move(loader); }

void WKWebView::load(const URLRequest& request) { navigate({request, WKNavigationType::other, WKFrameInfo{}}); }

// Puts one policy question to the delegate and runs act with the answer, at once or whenever the
// handler is called. The handler holds the view and the navigation, so both live until it is let
// go. The view must already be owned by a shared_ptr, or shared_from_this throws; a load cannot
// start in a constructor.
template <typename Policy, typename Question, typename Act>
void WKWebView::decide(const std::shared_ptr<Navigation>& navigation, const Question& question, Act act) {
    const auto self = std::static_pointer_cast<WKWebView>(shared_from_this());
    // On the heap because a std::function may be copied: the copies must share one flag for a
    // second answer to be noticed.
    auto decided = std::make_shared<bool>(false);
    std::function<void(Policy)> handler = [self, navigation, decided, act = std::move(act)](Policy policy) {
        // Drops repeated answers and answers for a load that was stopped or superseded. If A waits
        // and B is loaded, loading_ points to B, and a late "allow" for A fetches nothing. The
        // flag is set before act runs, so a call from within act is dropped too.
        if (*decided || self->loading_ != navigation) return;
        *decided = true;
        act(*self, policy);
    };
    // The delegate is held weakly by the view; the lock keeps it alive through the call. With no
    // delegate the answer is to allow.
    if (const auto delegate = navigationDelegate.lock()) {
        delegate->webView(*this, question, std::move(handler));
    } else {
        handler(Policy::allow);
    }
}

void WKWebView::loadHTMLString(const std::string& html, const std::optional<URL>& baseURL) {
    // A page without a base address is the blank page, as on the platform.
    URLRequest request;
    request.url = baseURL ? baseURL : URL::string("about:blank");
    requests_.push_back(request);
    auto navigation = std::make_shared<Navigation>();
    navigation->action = {request, WKNavigationType::other, WKFrameInfo{}};
    navigation->html = html;
    // Must be set before decide: the delegate may answer inside the call, and the handler ignores
    // an answer whose navigation is not the current one.
    loading_ = navigation;
    decide<WKNavigationActionPolicy>(
        navigation, navigation->action, [navigation](WKWebView& self, WKNavigationActionPolicy policy) {
            if (policy == WKNavigationActionPolicy::cancel) {
                // A cancelled load is forgotten quietly: the content shown stays, and neither the
                // finish nor the failure method of the delegate is called.
                self.loading_.reset();
                return;
            }
            // Wraps the string as if it had been fetched, so that commit handles both kinds of
            // load alike.
            Resource page;
            page.response.url = navigation->action.request.url;
            page.response.mimeType = "text/html";
            page.body.assign(navigation->html->begin(), navigation->html->end());
            navigation->resource = std::move(page);
            self.commit(navigation);
        });
}

// With newWindow the request goes to the UI delegate, without a target frame, and this view's own
// load and content are left alone. The request is still recorded in requests_, as for an ordinary
// load.
void WKWebView::activateLink(const URL& url, bool newWindow) {
    WKNavigationAction action{URLRequest(url), WKNavigationType::linkActivated, WKFrameInfo{}};
    if (newWindow) {
        action.targetFrame.reset();
        requests_.push_back(action.request);
        if (const auto delegate = uiDelegate.lock()) {
            // The view that the delegate returns is not kept here, so the delegate must hold on to
            // one it wants to live.
            delegate->webView(*this, WKWebViewConfiguration{}, action, WKWindowFeatures{});
        }
        return;
    }
    navigate(action);
}

void WKWebView::navigate(const WKNavigationAction& action) {
    requests_.push_back(action.request);
    auto navigation = std::make_shared<Navigation>();
    navigation->action = action;
    loading_ = navigation;
    if (action.request.url) {
        // Set ahead of the answer, so a draw while the load waits shows the address asked for;
        // commit sets it again from the response.
        url_ = action.request.url;
    }
    decide<WKNavigationActionPolicy>(
        navigation, action, [navigation](WKWebView& self, WKNavigationActionPolicy policy) {
            if (policy == WKNavigationActionPolicy::cancel) {
                self.loading_.reset();
                return;
            }
            Error error;
            // Fetching happens within the call of the decision handler, which returns only after
            // the file is read or the loader has answered.
            navigation->resource = self.fetch(navigation->action.request, error);
            if (!navigation->resource) {
                self.fail(navigation, error);
                return;
            }
            self.decideResponse(navigation);
        });
}

// File addresses are read here and do not reach the resource loader. An empty result means
// failure, with the reason in error; an empty file is a success with an empty body.
std::optional<WKWebView::Resource> WKWebView::fetch(const URLRequest& request, Error& error) const {
    if (!request.url) {
        error = {"WebKitErrorDomain", 102, "The request has no address."};
        return std::nullopt;
    }
    const URL& url = *request.url;
    if (url.isFileURL()) {
        std::ifstream in(url.path(), std::ios::binary);
        if (!in) {
            error = {"NSURLErrorDomain", -1100, "The requested URL was not found on this server."};
            return std::nullopt;
        }
        Resource resource;
        resource.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        resource.response.url = url;
        resource.response.mimeType = foundation::mimeTypeForPathExtension(url.pathExtension());
        resource.response.expectedContentLength = static_cast<std::int64_t>(resource.body.size());
        return resource;
    }
    if (const auto& loader = resourceLoader()) {
        return loader(request, error);
    }
    error = {"NSURLErrorDomain", -1009, "This web view shows local files only: " + url.absoluteString()};
    return std::nullopt;
}

void WKWebView::decideResponse(const std::shared_ptr<Navigation>& navigation) {
    const WKNavigationResponse response{navigation->resource->response, true};
    decide<WKNavigationResponsePolicy>(
        navigation, response, [navigation](WKWebView& self, WKNavigationResponsePolicy policy) {
            if (policy == WKNavigationResponsePolicy::cancel) {
                // Unlike a cancelled action, a cancelled response counts as a failure: the error
                // is kept and the delegate hears of it.
                self.fail(navigation, {"WebKitErrorDomain", 102, "Frame load interrupted"});
                return;
            }
            self.commit(navigation);
        });
}

void WKWebView::commit(const std::shared_ptr<Navigation>& navigation) {
    Resource& resource = *navigation->resource;
    url_ = resource.response.url ? resource.response.url : navigation->action.request.url;
    mimeType_ = resource.response.mimeType;
    // The body is moved out, so a navigation can be committed only once.
    content_ = std::move(resource.body);
    title_.clear();
    if (mimeType_ == "text/html") {
        title_ = htmlTitle(std::string(content_.begin(), content_.end()));
    }
    if (title_.empty() && url_) {
        title_ = url_->lastPathComponent();
    }
    document_.reset();
    documentError_.clear();
    contentOffset_ = {};
    if (mimeType_ == "application/pdf") {
        // When the data cannot be read as a PDF, document_ stays null and draw shows
        // documentError_ in place of pages.
        document_ = PDFDocument::fromData(content_, &documentError_);
    }
    lastError_.reset();
    // Cleared before the delegate is told, so that a new load it starts from that call is not
    // wiped out here.
    loading_.reset();
    setNeedsDisplay();
    if (const auto delegate = navigationDelegate.lock()) {
        delegate->webViewDidFinishNavigation(*this);
    }
}

// Leaves the content of the last page in place; draw shows the error only when there is no
// content.
void WKWebView::fail(const std::shared_ptr<Navigation>& navigation, const Error& error) {
    // A load begun meanwhile, say by the resource loader during the fetch, keeps its place.
    if (loading_ == navigation) loading_.reset();
    lastError_ = error;
    setNeedsDisplay();
    if (const auto delegate = navigationDelegate.lock()) {
        delegate->webViewDidFailNavigation(*this, error);
    }
}

// A handler still waiting finds loading_ changed and does nothing when called. The delegate is not
// told.
void WKWebView::stopLoading() { loading_.reset(); }

CGRect WKWebView::contentArea() const {
    const CGRect b = bounds();
    return {b.minX(), b.minY() + kAddressBarHeight, b.width(), std::max(0.0, b.height() - kAddressBarHeight)};
}

// One scale for the whole document, set by its widest page. With a widest page of 612, a view 1000
// wide gives (1000 - 48) / 612, about 1.56; one 600 wide would give 0.9 and is held at 1, so the
// page is wider than the view and scrolls sideways.
double WKWebView::pageScale() const {
    double widest = 0.0;
    for (int i = 0; document_ && i < document_->pageCount(); ++i) {
        widest = std::max(widest, document_->pageSize(i).width);
    }
    // Avoids dividing by zero when there is no document or its pages have no width.
    if (widest <= 0.0) {
        return kSmallestPageScale;
    }
    return std::clamp((contentArea().width() - 2 * kPageMargin) / widest, kSmallestPageScale, kLargestPageScale);
}

// Frames are in content coordinates: the origin is the top left of the scrolled content, without
// the address bar or the scroll offset. drawDocument adds both.
std::vector<CGRect> WKWebView::pageFrames() const {
    std::vector<CGRect> frames;
    if (!document_) {
        return frames;
    }
    const double scale = pageScale();
    double widest = 0.0;
    for (int i = 0; i < document_->pageCount(); ++i) {
        widest = std::max(widest, document_->pageSize(i).width * scale);
    }
    // Narrower than the view, the pages stand in its middle.
    const double width = std::max(contentArea().width(), widest + 2 * kPageMargin);
    double y = kPageMargin;
    for (int i = 0; i < document_->pageCount(); ++i) {
        const CGSize size = document_->pageSize(i);
        // In a view 1000 wide a page of 400 by 500 is scaled by 2 and stands at x = (1000 - 800) /
        // 2 = 100, y = 24; the next page starts at 24 + 1000 + 16 = 1040.
        frames.push_back({(width - size.width * scale) / 2, y, size.width * scale, size.height * scale});
        y += size.height * scale + kPageGap;
    }
    return frames;
}

CGRect WKWebView::pageFrame(int index) const {
    const auto frames = pageFrames();
    return index >= 0 && index < static_cast<int>(frames.size()) ? frames[static_cast<std::size_t>(index)] : CGRect{};
}

CGSize WKWebView::contentSize() const {
    const CGRect area = contentArea();
    // Starts from the visible area, so the content is never smaller than it. setContentOffset
    // relies on this: std::clamp needs an upper bound that is not below 0.
    CGSize size = area.size;
    for (const CGRect& page : pageFrames()) {
        size.width = std::max(size.width, page.maxX() + kPageMargin);
        size.height = std::max(size.height, page.maxY() + kPageMargin);
    }
    return size;
}

void WKWebView::setContentOffset(CGPoint offset) {
    const CGSize content = contentSize();
    const CGSize area = contentArea().size;
    const CGPoint held{std::clamp(offset.x, 0.0, content.width - area.width),
                       std::clamp(offset.y, 0.0, content.height - area.height)};
    // Redraws only on a real change, so dragging against an edge or laying out again costs no
    // drawing.
    if (held.x != contentOffset_.x || held.y != contentOffset_.y) {
        contentOffset_ = held;
        setNeedsDisplay();
    }
}

void WKWebView::layoutSubviews() {
    UIView::layoutSubviews();
    // A resize changes the area and perhaps the page scale, which can leave the old offset beyond
    // the new end; setting it again brings it back into range.
    setContentOffset(contentOffset_);
}

void WKWebView::touchesBegan(const UITouchSet& touches, const UIEvent*) {
    if (touches.empty()) return;
    dragStart_ = touches.front()->location(this);
    dragStartOffset_ = contentOffset_;
}

void WKWebView::touchesMoved(const UITouchSet& touches, const UIEvent*) {
    if (touches.empty()) return;
    const CGPoint now = touches.front()->location(this);
    // Reckoned from the start of the drag rather than from the last move, so the page stays under
    // the finger after a drag beyond the edge and back. Content moves with the finger: from offset
    // 100, a finger going from y 300 to 260 gives 100 + 40 = 140.
    setContentOffset({dragStartOffset_.x - (now.x - dragStart_.x), dragStartOffset_.y - (now.y - dragStart_.y)});
}

void WKWebView::drawDocument(CGContext& context) const {
    const CGRect area = contentArea();
    context.saveGState();
    context.clip(area);
    context.setFillColor(UIColor::white(0.55, 1));
    context.fill(area);
    const double scale = pageScale();
    const auto frames = pageFrames();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // From content to view coordinates: with the bounds at 0, a page at y 1040 and an offset
        // of 500 is drawn at 1040 + 28 - 500 = 568.
        const CGRect page = frames[i].offsetBy(area.minX() - contentOffset_.x, area.minY() - contentOffset_.y);
        if (!page.intersects(area)) {
            continue;
        }
        context.setFillColor(UIColor::white(0.35, 1));
        // The shadow goes down first; the page painted over it leaves a thin edge at the right and
        // bottom.
        context.fill(page.offsetBy(1.5, 2.5));
        context.setFillColor(UIColor::whiteColor());
        context.fill(page);
        // Saved for each page, so that its shift, scale and clip are gone before the next page is
        // placed in view coordinates.
        context.saveGState();
        // Shift first, then scale: the other way round, the page's position would be scaled as
        // well.
        context.translateBy(page.minX(), page.minY());
        context.scaleBy(scale, scale);
        const CGSize size = document_->pageSize(static_cast<int>(i));
        // In the page's own units from here on, which keeps its drawing from spilling over the gap
        // and its neighbours.
        context.clip(CGRect(0, 0, size.width, size.height));
        document_->drawPage(static_cast<int>(i), context);
        // A test reads the lines of text that show, where they show.
        if (DrawingRecorder* recorder = context.recorder()) {
            const CGRect shown = context.clipBoundingBox();
            for (const auto& line : document_->textLines(static_cast<int>(i))) {
                if (line.bounds.intersects(shown)) {
                    recorder->recordText(
                        context, NSAttributedString(line.text, {UIFont(line.fontName, line.fontSize), UIColor::black(), {}}),
                        line.bounds, line.bounds, false);
                }
            }
        }
        context.restoreGState();
    }
    // Where the view stands in a document taller than it.
    const CGSize content = contentSize();
    // Also keeps the divisor below above zero.
    if (content.height > area.height() && area.height() > 0.0) {
        // The bar's length is to the area as the area is to the content, but at least 24. An area
        // of 500 in a content of 2000 gives a length of 125 and a travel of 375; offset 750 of
        // 1500 puts the bar 187.5 down, and the largest offset puts it at the bottom.
        const double length = std::max(24.0, area.height() * area.height() / content.height);
        const double travel = area.height() - length;
        const double y = area.minY() + travel * contentOffset_.y / (content.height - area.height());
        context.setFillColor(UIColor::white(0.1, 0.45));
        context.fillPath(UIBezierPath::roundedRect({area.maxX() - 7, y + 2, 4, length - 4}, 2));
    }
    context.restoreGState();
}

void WKWebView::draw(const CGRect&) {
    CGContext* context = UIGraphicsGetCurrentContext();
    if (!context) return;
    const CGRect b = bounds();
    // Address bar.
    context->setFillColor(UIColor::white(0.93, 1));
    context->fill({b.minX(), b.minY(), b.width(), kAddressBarHeight});
    const std::string address = url_ ? url_->absoluteString() : std::string("about:blank");
    NSAttributedString(address, {UIFont("HelveticaNeue", 12), UIColor::darkGray(),
                                 NSParagraphStyle{NSTextAlignment::center, NSLineBreakMode::byTruncatingTail}})
        .draw(CGRect(b.minX() + 8, b.minY() + 7, b.width() - 16, 16));

    // A readable PDF takes its own path, as it fills the area below the address bar and scrolls;
    // the cases below draw into a fixed, inset page.
    if (document_) {
        drawDocument(*context);
        return;
    }
    const CGRect page{b.minX() + 24, b.minY() + 44, b.width() - 48, b.height() - 60};
    context->saveGState();
    context->clip(page);
    // A failed load over a page that is already shown leaves that page on view.
    if (lastError_ && content_.empty()) {
        NSAttributedString(lastError_->localizedDescription,
                           {UIFont("HelveticaNeue", 15), UIColor::gray(),
                            NSParagraphStyle{NSTextAlignment::center, NSLineBreakMode::byWordWrapping}})
            .draw(page);
    } else if (mimeType_ == "text/html" || mimeType_ == "text/plain") {
        const std::string text(content_.begin(), content_.end());
        double y = page.minY();
        if (!title_.empty()) {
            const NSAttributedString heading(title_, {UIFont("HelveticaNeue-Bold", 22), UIColor::black(), {}});
            heading.draw(CGRect(page.minX(), y, page.width(), 30));
            y += 40;
        }
        NSAttributedString(mimeType_ == "text/html" ? htmlText(text) : text,
                           {UIFont("HelveticaNeue", 14), UIColor::black(), {}})
            .draw(CGRect(page.minX(), y, page.width(), page.maxY() - y));
    } else if (mimeType_ == "application/pdf") {
        // Reached only when the PDF could not be read, since a document that opened has returned
        // above.
        NSAttributedString("This PDF document cannot be shown: " + documentError_,
                           {UIFont("HelveticaNeue", 15), UIColor::gray(),
                            NSParagraphStyle{NSTextAlignment::center, NSLineBreakMode::byWordWrapping}})
            .draw(page);
    } else if (!content_.empty()) {
        // 110 is half the card's width of 220, which centres it.
        const CGRect card{page.midX() - 110, page.minY() + 20, 220, 280};
        context->setFillColor(UIColor::white(0.98, 1));
        context->fillPath(UIBezierPath::roundedRect(card, 6));
        context->setStrokeColor(UIColor::white(0.75, 1));
        context->strokePath(UIBezierPath::roundedRect(card, 6));
        NSAttributedString(mimeType_, {UIFont("HelveticaNeue-Bold", 28), UIColor(0.75, 0.1, 0.1, 1),
                                  NSParagraphStyle{NSTextAlignment::center, NSLineBreakMode::byTruncatingTail}})
            .draw(CGRect(card.minX(), card.minY() + 90, card.width(), 40));
        NSAttributedString(title_ + "\n" + std::to_string(content_.size()) + " bytes",
                           {UIFont("HelveticaNeue", 13), UIColor::darkGray(),
                            NSParagraphStyle{NSTextAlignment::center, NSLineBreakMode::byWordWrapping}})
            .draw(CGRect(card.minX() + 10, card.minY() + 150, card.width() - 20, 60));
    }
    context->restoreGState();
}

}  // namespace platform::ui
