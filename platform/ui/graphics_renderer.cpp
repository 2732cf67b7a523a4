/*
 * Runs the caller's drawing closure on a new cairo surface and delivers the result as an image,
 * PNG bytes or a PDF file. Both renderers keep the same order: create surface and cairo context,
 * draw in an inner scope, destroy the cairo context, then read the surface. The PDF is gathered in
 * memory and goes to disk only after cairo reports success, so a drawing error leaves the target
 * path untouched.
 */
#include "platform/ui/graphics_renderer.h"

#include "platform/ui/atomic_file.h"

#include <algorithm>
#include <cairo-pdf.h>
#include <cairo.h>
#include <cmath>
#include <cstdio>

namespace platform::ui {

namespace {

// The pixel size of a side: at least 1, at most 16384 (cairo's limit).
int pixelSide(double points, double scale) {
    // Rounds up so that a partly covered pixel keeps its room: 10.2 points at scale 2 is 20.4,
    // giving 21.
    const double p = std::ceil(points * scale);
    // Written as a negation so that NaN also yields 1; it would slip past p < 1.0 and reach the
    // integer cast, which is undefined for it.
    if (!(p >= 1.0)) return 1;
    return static_cast<int>(std::min(p, 16384.0));
}

// A date in the form cairo takes for a document's dates (ISO 8601, UTC);
// nothing outside the years 1970 to 9999, which a document's date cannot carry.
std::optional<std::string> documentDate(std::chrono::sys_seconds date) {
    using namespace std::chrono;
    // floor goes to the earlier day for negative times too: one second before 1970 is 1969-12-31,
    // which the next line refuses.
    const year_month_day day{floor<days>(date)};
    if (day.year() < year(1970) || day.year() > year(9999)) return std::nullopt;
    const hh_mm_ss time{date - floor<days>(date)};
    // Room for any value of each field: the compiler cannot know their ranges.
    char text[80];
    const int length = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(day.year()),
                                     static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()),
                                     static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                                     static_cast<int>(time.seconds().count()));
    return std::string(text, static_cast<std::size_t>(length));
}

// cairo hands over the document in consecutive pieces, so each is appended. The vector behind
// closure must live until the surface is finished.
cairo_status_t appendChunk(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::shared_ptr<UIImage> UIGraphicsImageRenderer::image(const std::function<void(CGContext&)>& actions) const {
    const double scale = scale_ > 0.0 ? scale_ : 1.0;
    cairo_surface_t* surface = cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, pixelSide(size_.width, scale), pixelSide(size_.height, scale));
    cairo_t* cr = cairo_create(surface);
    {
        // The inner scope ends both objects before cairo_destroy, as the context keeps a bare
        // pointer to cr and the current-context stack one to the context.
        CGContext context(cr, scale);
        CurrentContextScope current(context);
        if (actions) actions(context);
    }
    cairo_destroy(cr);
    // Completes pending drawing so that the pixels are up to date before the image takes the
    // surface.
    cairo_surface_flush(surface);
    return UIImage::fromSurface(surface, scale);
}

std::vector<std::uint8_t> UIGraphicsImageRenderer::pngData(
    const std::function<void(CGContext&)>& actions) const {
    return image(actions)->pngData();
}

void UIGraphicsPDFRendererContext::beginPage() {
    // The first call only counts; each later one closes the page before it. Three calls make two
    // cairo_show_page calls, and the last page is left to the finishing of the surface.
    if (pages_ > 0) {
        cairo_show_page(cr_);
    }
    ++pages_;
}

bool UIGraphicsPDFRenderer::writePDF(const std::string& path,
                                     const std::function<void(UIGraphicsPDFRendererContext&)>& actions,
                                     std::string* error) const {
    std::optional<std::string> date;
    if (date_) {
        // Checked before any drawing, so a refused date runs no actions and writes nothing.
        date = documentDate(*date_);
        if (!date) {
            if (error) *error = "the document's date lies outside the years 1970 to 9999";
            return false;
        }
    }
    std::vector<std::uint8_t> bytes;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(appendChunk, &bytes, bounds_.width(),
                                                                   bounds_.height());
    if (date) {
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, date->c_str());
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_MOD_DATE, date->c_str());
    }
    cairo_t* cr = cairo_create(surface);
    {
        // Scale stays 1 because a PDF surface already measures in points.
        CGContext context(cr);
        CurrentContextScope current(context);
        UIGraphicsPDFRendererContext pdf(context, {0, 0, bounds_.width(), bounds_.height()}, cr);
        if (actions) actions(pdf);
        if (pdf.pageCount() == 0) {
            pdf.beginPage();  // a document has at least one page
        }
    }
    cairo_destroy(cr);
    // Finishing sends the rest of the document through appendChunk, so bytes is complete only
    // after this. The status is read next, while the surface still exists.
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
