#pragma once

#include "platform/foundation/error.h"
#include "platform/foundation/url_request.h"
#include "platform/foundation/url_response.h"
#include "platform/ui/image_view.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zov {

// Loads an image view's image from an address, later, on the main queue.
// Only local files can be read this way; each failure logs one line
// through debugprint and leaves the image as it was:
//   "UIImageView::loadFrom() : Could not encode url string : " + text
//   "UIImageView::loadFrom() : Could not encode image data."
//   "UIImageView::loadFrom() : Could not assign image."
// The view is held weakly meanwhile: a view that goes away gets nothing.
// Main thread.
void loadFrom(const std::shared_ptr<platform::ui::UIImageView>& imageView, const std::string& URLAddress);

// Asks for the image over the URL session (60 s time-out) and sets what
// comes back, on the main queue; the view is kept alive until then. An
// address that does not parse is ignored. A failed request prints the
// error's description; a status 200 prints "Fetched image successfully".
// Only a successful answer (2xx, or a response that is not HTTP) sets the
// image: a body that is no image then clears it. Error statuses leave the
// image as it was. Main thread.
void getImageFromURLString(const std::shared_ptr<platform::ui::UIImageView>& imageView,
                           const std::string& imageURLString);

// What the image request needs of a URL session: one data request whose
// answer comes back once, on any thread.
struct DataTaskAnswer {
    std::vector<std::uint8_t> data;
    std::optional<platform::foundation::URLResponse> response;
    std::optional<platform::foundation::Error> error;
};
using DataTaskRequester = std::function<void(const platform::foundation::URLRequest& request,
                                             std::function<void(DataTaskAnswer)> completion)>;

// Replaces the shared URL session as the way image requests go out (tests
// install a fake); an empty requester goes back to the shared session.
void setImageDataRequester(DataTaskRequester requester);

}  // namespace zov
