#include "platform/ui/text_layout.h"

#include "platform/thread_start.h"
#include "platform/ui/graphics_context.h"

#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>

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

// Steps of the sizes text is drawn at under a transform that scales it, a
// pixel of its font at the context's own scale.
constexpr double kStepsAPixel = 4.0;

// How much `m` scales, as a whole (the root of its area's scale).
double scaleOf(const cairo_matrix_t& m) { return std::sqrt(std::fabs(m.xx * m.yy - m.xy * m.yx)); }

// The scale text of `points` is drawn at under `m` where a transform
// scales it: `m`'s, relative to `deviceScale`, snapped down to a step (see
// TextLayout), or `m`'s own where that is less than a step; 0 where
// nothing scales it.
double snappedScale(const cairo_matrix_t& m, double deviceScale, double points) {
    const double scale = scaleOf(m);
    if (!(scale > 0.0) || !std::isfinite(scale) || !(deviceScale > 0.0) || !std::isfinite(deviceScale) ||
        scale == deviceScale) {
        return 0.0;
    }
    const double steps = std::clamp(std::ceil(kStepsAPixel * points * deviceScale), 1.0, 1e6);
    // Down, never up: text drawn smaller about its middle stays within
    // where the transform would draw it, and so within the box a label
    // clips it to. What is left of a transform undone (a scale times its
    // inverse) is not a step less.
    const double step = std::floor(scale / deviceScale * steps + 1e-6);
    return step >= 1.0 ? step / steps * deviceScale : scale;
}

// `m` with its scale made `scale`, as a whole, about `anchor` (in `m`'s
// user units), which stays where it was. The scale is set, not multiplied:
// the same step gives the same matrix, and so the same font, whatever
// scale it was snapped from (for a pure scale; a rotation keeps its own).
cairo_matrix_t scaledAbout(const cairo_matrix_t& m, double scale, CGPoint anchor) {
    const double from = scaleOf(m);
    cairo_matrix_t out = m;
    out.xx = m.xx / from * scale;
    out.yx = m.yx / from * scale;
    out.xy = m.xy / from * scale;
    out.yy = m.yy / from * scale;
    double x = anchor.x;
    double y = anchor.y;
    cairo_matrix_transform_point(&m, &x, &y);
    out.x0 = x - (out.xx * anchor.x + out.xy * anchor.y);
    out.y0 = y - (out.yx * anchor.x + out.yy * anchor.y);
    return out;
}

// Pango's font map keeps the pattern of every font it was asked for (a
// family and style at a size, under the scale of a drawing, with the
// fallbacks fontconfig sorted for it: 20 to 30 kB each) for the life of the
// map, whether or not the font is still in use; only a clear of its caches
// lets them go. A picture at a scale of its own (a window resized by hand,
// a screen of another density), text at a size of its own (an editor
// sized by its host) or in a font of its own adds to them, for as long as
// the process lives. So the fonts asked for since the last clear are
// counted, per thread as Pango's default font map is, and the one that
// would pass kFontsKept clears the map's caches first: fonts in use stay
// valid, and the next pictures find what they use again. Many times the
// fonts a screen of the application shows at once (the editor's are six;
// text a transform scales takes those of its size at rest: see
// TextLayout), so that a window drawn at one scale clears nothing.
constexpr std::size_t kFontsKept = 128;

void keepFontsBounded(const PangoFontDescription* description, const cairo_matrix_t& m) {
    thread_local std::unordered_set<std::string> asked;
    char* const named = pango_font_description_to_string(description);
    // Pango's key takes the matrix without its translation.
    std::string key(named);
    g_free(named);
    const double scale[] = {m.xx, m.yx, m.xy, m.yy};
    key.append(reinterpret_cast<const char*>(scale), sizeof scale);
    if (asked.contains(key)) {
        return;
    }
    if (asked.size() >= kFontsKept) {
        PangoFontMap* const map = pango_cairo_font_map_get_default();
        if (PANGO_IS_FC_FONT_MAP(map)) {
            pango_fc_font_map_cache_clear(PANGO_FC_FONT_MAP(map));
        }
        asked.clear();
    }
    asked.insert(std::move(key));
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
    if (!platform::aThreadStarts(why)) {
        if (error != nullptr) {
            *error = "a thread cannot be started: " + why.message();
        }
        return false;
    }
    return true;
}

TextLayout::TextLayout(const CGContext* context, const std::string& text, const UIFont& font,
                       const LayoutRequest& request)
    : cr_(context ? context->native() : scratch_.emplace().cr) {
    cairo_t* const cr = cr_;
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    if (context) {
        snappedScale_ = snappedScale(matrix, context->deviceScale(), font.pointSize());
    }
    // Text a transform scales is laid out at the context's own scale, with
    // the fonts of that size, and drawn at the scale snapped to (show()):
    // cairo then draws the glyphs of the same fonts at that scale.
    cairo_save(cr);
    if (snappedScale_ > 0.0) {
        ratio_ = snappedScale_ / scaleOf(matrix);
        matrix = scaledAbout(matrix, context->deviceScale(), {0, 0});
        cairo_set_matrix(cr, &matrix);
    }
    PangoFontDescription* description = newFontDescription(font);
    keepFontsBounded(description, matrix);
    layout_ = pango_cairo_create_layout(cr);
    configureContext(pango_layout_get_context(layout_));
    pango_layout_context_changed(layout_);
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
    cairo_restore(cr);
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

CGPoint TextLayout::middle(double x, double y) const {
    PangoRectangle logical;
    pango_layout_get_extents(layout_, nullptr, &logical);
    return {x + (logical.x + logical.width / 2.0) / PANGO_SCALE, y + (logical.y + logical.height / 2.0) / PANGO_SCALE};
}

CGRect TextLayout::bounds(double x, double y) const {
    PangoRectangle logical;
    pango_layout_get_extents(layout_, nullptr, &logical);
    const CGRect laid{x + static_cast<double>(logical.x) / PANGO_SCALE, y + static_cast<double>(logical.y) / PANGO_SCALE,
                      static_cast<double>(logical.width) / PANGO_SCALE,
                      static_cast<double>(logical.height) / PANGO_SCALE};
    if (ratio_ == 1.0) {
        return laid;
    }
    const CGPoint anchor = middle(x, y);
    return {anchor.x + (laid.minX() - anchor.x) * ratio_, anchor.y + (laid.minY() - anchor.y) * ratio_,
            laid.width() * ratio_, laid.height() * ratio_};
}

void TextLayout::show(double x, double y) const {
    cairo_t* const cr = cr_;
    cairo_save(cr);
    if (snappedScale_ > 0.0) {
        // The layout keeps the scale it was laid out at.
        cairo_matrix_t matrix;
        cairo_get_matrix(cr, &matrix);
        const cairo_matrix_t snapped = scaledAbout(matrix, snappedScale_, middle(x, y));
        cairo_set_matrix(cr, &snapped);
    } else {
        pango_cairo_update_layout(cr, layout_);
    }
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout_);
    cairo_restore(cr);
}

}  // namespace platform::ui
