/*
 * Fills image views from an address in two separate ways. loadFrom reads a local file and sets the
 * image in one task on the main queue. getImageFromURLString goes to a global queue, sends the
 * request through the installed requester or the shared session, and returns to the main queue to
 * set the image. The requester slot is the one piece of shared state, and a mutex guards it.
 */
#include "common/ui/image_view_extensions.h"

#include "common/log.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/url.h"
#include "platform/foundation/url_session.h"
#include "platform/line_sink.h"

#include <fstream>
#include <iterator>
#include <mutex>

namespace zov {

namespace {

using platform::dispatch::DispatchQueue;
using platform::foundation::URL;
using platform::foundation::URLRequest;
using platform::ui::UIImage;
using platform::ui::UIImageView;

std::mutex requesterMutex;
// Hands out a bare reference, so callers must hold requesterMutex for as long as they use it.
DataTaskRequester& requesterSlot() {
    static DataTaskRequester requester;
    return requester;
}

// The product's path: one data task of the shared URL session.
void sessionRequest(const URLRequest& request, std::function<void(DataTaskAnswer)> completion) {
    using platform::foundation::URLSession;
    URLSession::shared()
        ->dataTask(request,
                   [completion = std::move(completion)](std::optional<URLSession::Data> data,
                                                        std::optional<platform::foundation::URLResponse> response,
                                                        std::optional<platform::foundation::Error> error) {
                       completion({data.value_or(URLSession::Data{}), std::move(response), std::move(error)});
                   })
        ->resume();
}

DataTaskRequester currentRequester() {
    std::lock_guard lock(requesterMutex);
    // Returns a copy, so the lock is released before the request runs. A requester may therefore
    // answer at once or install another one without deadlock, and a replacement affects later
    // requests only.
    return requesterSlot() ? requesterSlot() : DataTaskRequester(sessionRequest);
}

std::optional<std::vector<std::uint8_t>> readContents(const URL& url) {
    if (!url.isFileURL()) {
        return std::nullopt;  // a synchronous read reaches local files only
    }
    std::ifstream in(url.path(), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // An empty file gives an empty vector, not nullopt, and so goes on to image decoding. The
    // extra parentheses keep this line from being parsed as a function declaration.
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::nullopt;
    }
    return data;
}

void requestImageFromURL(const std::shared_ptr<UIImageView>& imageView, const URL& url) {
    const URLRequest request(url, URLRequest::CachePolicy::useProtocolCachePolicy, 60.0);
    auto completion = [imageView](DataTaskAnswer answer) {
        if (answer.error) {
            platform::printLine(answer.error->localizedDescription);
            return;
        }
        // Stays absent when there is no response or no HTTP status, and the range test below then
        // lets the answer through. A 204 also passes, but without the printed line.
        const auto status = answer.response ? answer.response->httpStatusCode : std::nullopt;
        if (status == 200) {
            platform::printLine("Fetched image successfully");
        }
        // An error page is no answer to the request: keep the image.
        if (status && (*status < 200 || *status > 299)) {
            return;
        }
        // The completion may run on any thread, so the view is touched only after this hop to the
        // main queue.
        DispatchQueue::main().async([imageView, data = std::move(answer.data)] {
            imageView->setImage(UIImage::fromData(data));
        });
    };
    currentRequester()(request, std::move(completion));
}

}  // namespace

void loadFrom(const std::shared_ptr<UIImageView>& imageView, const std::string& URLAddress) {
    const auto url = URL::string(URLAddress);
    if (!url) {
        debugprint("UIImageView::loadFrom() : Could not encode url string : " + URLAddress);
        return;
    }
    std::weak_ptr<UIImageView> weakView = imageView;
    DispatchQueue::main().async([location = *url, weakView] {
        const auto data = readContents(location);
        if (!data) {
            debugprint("UIImageView::loadFrom() : Could not encode image data.");
            return;
        }
        const auto image = UIImage::fromData(*data);
        // The view is looked up only after reading and decoding, so a null or vanished view is
        // reported here by the last message.
        const auto view = weakView.lock();
        if (image && view) {
            view->setImage(image);
            return;
        }
        debugprint("UIImageView::loadFrom() : Could not assign image.");
    });
}

void getImageFromURLString(const std::shared_ptr<UIImageView>& imageView, const std::string& imageURLString) {
    const auto url = URL::string(imageURLString);
    // A null view has to stop here, because the completion later dereferences its strong pointer
    // unchecked.
    if (!url || !imageView) {
        return;
    }
    // The request starts off the caller's stack and nothing waits for it.
    DispatchQueue::global().async([imageView, location = *url] { requestImageFromURL(imageView, location); });
}

void setImageDataRequester(DataTaskRequester requester) {
    std::lock_guard lock(requesterMutex);
    requesterSlot() = std::move(requester);
}

}  // namespace zov
