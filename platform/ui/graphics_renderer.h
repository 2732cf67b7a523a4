#pragma once

#include "platform/ui/graphics_context.h"
#include "platform/ui/image.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::ui {

// Draws into a new bitmap image: the actions get a context (also current
// while they run) whose units are points, `scale` pixels each.
class UIGraphicsImageRenderer {
public:
    explicit UIGraphicsImageRenderer(CGSize size, double scale = 1.0) : size_(size), scale_(scale) {}

    std::shared_ptr<UIImage> image(const std::function<void(CGContext&)>& actions) const;
    std::vector<std::uint8_t> pngData(const std::function<void(CGContext&)>& actions) const;

private:
    CGSize size_;
    double scale_;
};

// The context of a PDF being drawn: pages begin on request; each page has
// the renderer's bounds, in points (1/72 inch), origin at the top left.
class UIGraphicsPDFRendererContext {
public:
    void beginPage();
    CGContext& cgContext() { return *context_; }
    CGRect pdfContextBounds() const { return bounds_; }
    int pageCount() const { return pages_; }

private:
    friend class UIGraphicsPDFRenderer;
    UIGraphicsPDFRendererContext(CGContext& context, CGRect bounds, struct _cairo* cr)
        : context_(&context), bounds_(bounds), cr_(cr) {}
    CGContext* context_;
    CGRect bounds_;
    struct _cairo* cr_;
    int pages_ = 0;
};

// Draws a PDF document with pages of `bounds` size.
class UIGraphicsPDFRenderer {
public:
    explicit UIGraphicsPDFRenderer(CGRect bounds) : bounds_(bounds) {}

    // The date the document says it was made and last changed (UTC), in
    // place of the time it is drawn: a document drawn from the same actions
    // with the same date is the same bytes. Years 1970 to 9999 only.
    void setDocumentDate(std::chrono::sys_seconds date) { date_ = date; }

    // Writes the document through a temporary file renamed into place;
    // false, with the reason in `error`, when it cannot (or when its date
    // lies outside the years a document can carry).
    bool writePDF(const std::string& path, const std::function<void(UIGraphicsPDFRendererContext&)>& actions,
                  std::string* error = nullptr) const;

private:
    CGRect bounds_;
    std::optional<std::chrono::sys_seconds> date_;
};

}  // namespace platform::ui
