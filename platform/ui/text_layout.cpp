#include "platform/ui/text_layout.h"

#include "platform/thread_start.h"

#include <cmath>

namespace platform::ui {

namespace {

void configureContext(PangoContext* context) {
    pango_cairo_context_set_resolution(context, 72.0);  // one point per user unit
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
}

int toPango(double points) {
    if (!(points > 0.0)) {
        return 0;
    }
    return static_cast<int>(std::lround(std::fmin(points, 1e6) * PANGO_SCALE));
}

}  // namespace

PangoFontDescription* newFontDescription(const UIFont& font) {
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, font.familyName().c_str());
    pango_font_description_set_weight(description, static_cast<PangoWeight>(font.weight()));
    pango_font_description_set_stretch(description,
                                       font.isCondensed() ? PANGO_STRETCH_CONDENSED : PANGO_STRETCH_NORMAL);
    pango_font_description_set_style(description,
                                     font.isItalic() ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    const int size = toPango(font.pointSize());
    pango_font_description_set_absolute_size(description, size > 0 ? size : PANGO_SCALE);
    return description;
}

bool textCanBeLaidOut(std::string* error) {
    std::error_code why;
    auto probe = platform::tryStartThread([] {}, why);
    if (!probe) {
        if (error != nullptr) {
            *error = "a thread cannot be started: " + why.message();
        }
        return false;
    }
    probe->join();
    return true;
}

TextLayout::TextLayout(cairo_t* cr, const std::string& text, const UIFont& font,
                       const LayoutRequest& request) {
    if (!cr) {
        cr = scratch_.emplace().cr;
    }
    layout_ = pango_cairo_create_layout(cr);
    configureContext(pango_layout_get_context(layout_));
    pango_layout_context_changed(layout_);
    PangoFontDescription* description = newFontDescription(font);
    pango_layout_set_font_description(layout_, description);
    pango_font_description_free(description);
    pango_layout_set_text(layout_, text.c_str(), static_cast<int>(text.size()));

    if (request.width >= 0.0) {
        pango_layout_set_width(layout_, std::max(toPango(request.width), 1));
        switch (request.lineBreak) {
            case NSLineBreakMode::byCharWrapping:
                pango_layout_set_wrap(layout_, PANGO_WRAP_CHAR);
                break;
            case NSLineBreakMode::byTruncatingTail:
                pango_layout_set_ellipsize(layout_, PANGO_ELLIPSIZE_END);
                break;
            case NSLineBreakMode::byClipping:
            case NSLineBreakMode::byWordWrapping:
                pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
                break;
        }
    }
    if (request.maximumLines > 0) {
        // A negative height limits the number of lines (with ellipsizing).
        pango_layout_set_height(layout_, -request.maximumLines);
        if (request.lineBreak != NSLineBreakMode::byClipping) {
            pango_layout_set_ellipsize(layout_, PANGO_ELLIPSIZE_END);
        }
    }
    switch (request.alignment) {
        case NSTextAlignment::center:
            pango_layout_set_alignment(layout_, PANGO_ALIGN_CENTER);
            break;
        case NSTextAlignment::right:
            pango_layout_set_alignment(layout_, PANGO_ALIGN_RIGHT);
            break;
        case NSTextAlignment::justified:
            pango_layout_set_justify(layout_, TRUE);
            break;
        case NSTextAlignment::left:
        case NSTextAlignment::natural:
            pango_layout_set_alignment(layout_, PANGO_ALIGN_LEFT);
            break;
    }
    pango_cairo_update_layout(cr, layout_);
}

TextLayout::~TextLayout() { g_object_unref(layout_); }

CGSize TextLayout::size() const {
    PangoRectangle logical;
    pango_layout_get_extents(layout_, nullptr, &logical);
    const double width = pango_layout_get_width(layout_) >= 0
                             ? static_cast<double>(logical.x + logical.width) / PANGO_SCALE
                             : static_cast<double>(logical.width) / PANGO_SCALE;
    return {std::ceil(width * 1000.0) / 1000.0,
            std::ceil(static_cast<double>(logical.height) / PANGO_SCALE * 1000.0) / 1000.0};
}

CGRect TextLayout::bounds(double x, double y) const {
    PangoRectangle logical;
    pango_layout_get_extents(layout_, nullptr, &logical);
    return {x + static_cast<double>(logical.x) / PANGO_SCALE, y + static_cast<double>(logical.y) / PANGO_SCALE,
            static_cast<double>(logical.width) / PANGO_SCALE, static_cast<double>(logical.height) / PANGO_SCALE};
}

void TextLayout::show(cairo_t* cr, double x, double y) const {
    cairo_move_to(cr, x, y);
    pango_cairo_update_layout(cr, layout_);
    pango_cairo_show_layout(cr, layout_);
}

}  // namespace platform::ui
