#include "platform/ui/graphics_renderer.h"

#include "platform/ui/atomic_file.h"

#include <algorithm>
#include <cairo-pdf.h>
#include <cairo.h>
#include <cmath>

namespace platform::ui {

namespace {

// The pixel size of a side: at least 1, at most 16384 (cairo's limit).
int pixels(double points, double scale) {
    const double p = std::ceil(points * scale);
    if (!(p >= 1.0)) return 1;
    return static_cast<int>(std::min(p, 16384.0));
}

cairo_status_t appendChunk(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::shared_ptr<UIImage> UIGraphicsImageRenderer::image(const std::function<void(CGContext&)>& actions) const {
    const double scale = scale_ > 0.0 ? scale_ : 1.0;
    cairo_surface_t* surface = cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, pixels(size_.width, scale), pixels(size_.height, scale));
    cairo_t* cr = cairo_create(surface);
    {
        CGContext context(cr);
        context.scaleBy(scale, scale);
        CurrentContextScope current(context);
        if (actions) actions(context);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return UIImage::fromSurface(surface, scale);
}

std::vector<std::uint8_t> UIGraphicsImageRenderer::pngData(
    const std::function<void(CGContext&)>& actions) const {
    return image(actions)->pngData();
}

void UIGraphicsPDFRendererContext::beginPage() {
    if (pages_ > 0) {
        cairo_show_page(cr_);
    }
    ++pages_;
}

bool UIGraphicsPDFRenderer::writePDF(const std::string& path,
                                     const std::function<void(UIGraphicsPDFRendererContext&)>& actions,
                                     std::string* error) const {
    std::vector<std::uint8_t> bytes;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(appendChunk, &bytes, bounds_.width(),
                                                                   bounds_.height());
    cairo_t* cr = cairo_create(surface);
    {
        CGContext context(cr);
        CurrentContextScope current(context);
        UIGraphicsPDFRendererContext pdf(context, {0, 0, bounds_.width(), bounds_.height()}, cr);
        if (actions) actions(pdf);
        if (pdf.pageCount() == 0) {
            pdf.beginPage();  // a document has at least one page
        }
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        if (error) *error = cairo_status_to_string(status);
        return false;
    }
    return writeFileAtomically(path, bytes, error);
}

}  // namespace platform::ui
