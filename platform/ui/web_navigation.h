#pragma once

#include "platform/foundation/error.h"
#include "platform/foundation/url_request.h"
#include "platform/foundation/url_response.h"

#include <functional>
#include <memory>
#include <optional>

namespace platform::ui {

class WKWebView;

enum class WKNavigationActionPolicy { cancel, allow };
enum class WKNavigationResponsePolicy { cancel, allow };
enum class WKNavigationType { linkActivated, formSubmitted, backForward, reload, formResubmitted, other };

struct WKFrameInfo {
    bool isMainFrame = true;
};

// What a page or the program asks the web view to load.
struct WKNavigationAction {
    foundation::URLRequest request;
    WKNavigationType navigationType = WKNavigationType::other;
    // Absent when the navigation asks for a new window.
    std::optional<WKFrameInfo> targetFrame = WKFrameInfo{};
};

// The answer that came for a navigation, before it is shown.
struct WKNavigationResponse {
    foundation::URLResponse response;
    bool isForMainFrame = true;
};

struct WKWindowFeatures {};
struct WKWebViewConfiguration {};

// Asked by the web view, on the main thread, before it loads and before it
// shows an answer. Each decision handler must be called exactly once; the
// navigation waits until it is (later calls are ignored). The defaults
// allow.
class WKNavigationDelegate {
public:
    virtual ~WKNavigationDelegate() = default;

    virtual void webView(WKWebView& webView, const WKNavigationAction& decidePolicyFor,
                         std::function<void(WKNavigationActionPolicy)> decisionHandler);
    virtual void webView(WKWebView& webView, const WKNavigationResponse& decidePolicyFor,
                         std::function<void(WKNavigationResponsePolicy)> decisionHandler);
    virtual void webViewDidFinishNavigation(WKWebView& /*webView*/) {}
    virtual void webViewDidFailNavigation(WKWebView& /*webView*/, const foundation::Error& /*error*/) {}
};

// Asked when a page wants a new window; answering nullptr drops the
// request (the default).
class WKUIDelegate {
public:
    virtual ~WKUIDelegate() = default;

    virtual std::shared_ptr<WKWebView> webView(WKWebView& webView,
                                               const WKWebViewConfiguration& createWebViewWith,
                                               const WKNavigationAction& forNavigationAction,
                                               const WKWindowFeatures& windowFeatures);
};

}  // namespace platform::ui
