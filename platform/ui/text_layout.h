#pragma once

// Internal to the UI layer: Pango text layout on cairo, one point per user
// unit, unhinted, so measured sizes and drawn glyphs agree at every scale.

#include "platform/ui/attributed_string.h"
#include "platform/ui/cairo_path.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <optional>
#include <string>

namespace platform::ui {

struct LayoutRequest {
    double width = -1.0;  // < 0: no wrapping
    NSTextAlignment alignment = NSTextAlignment::natural;
    NSLineBreakMode lineBreak = NSLineBreakMode::byWordWrapping;
    int maximumLines = 0;  // 0: no limit
};

class CGContext;

// A Pango layout for one text, owned for a scope.
//
// Each size text is laid out at makes fonts of its own (Pango's, with
// fontconfig's patterns, kept until the layer lets go of them past a bound:
// see text_layout.cpp), and each size it is drawn at makes glyphs of its
// own (cairo keeps a few hundred sizes). Text that a view's transform
// scales as it animates (a banner growing from nothing) would make them
// for every scale a picture of it was drawn at, the more the more pictures
// a busy machine drops. So text that a transform scales (its scale is not
// the context's own, deviceScale()) is laid out at the context's own scale,
// with the fonts of its size at rest, and drawn at one of a few scales: in
// steps of a quarter of a pixel of its font at rest, the step at or below
// the scale asked for, the matrix it is shown with scaled about the middle
// of its text. While a transform scales it, it is then at most a quarter of
// a pixel of its font smaller than asked (1.6 % of a font of 16 pixels),
// never larger, and within where the transform would draw it; wherever
// nothing scales it, it is drawn exactly as before: at rest, in screenshots
// at any scale, in windows fitted to their screens.
class TextLayout {
public:
    // Lays out to draw into `context`, or on a private measuring context
    // when null.
    TextLayout(const CGContext* context, const std::string& text, const UIFont& font, const LayoutRequest& request);
    ~TextLayout();
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    // Logical extents in points, as laid out.
    CGSize size() const;
    // Draws into the context it was laid out for, with the top left of the
    // layout box at (x, y) in its current units.
    void show(double x, double y) const;
    // The box the lines take when shown at (x, y): alignment applied.
    CGRect bounds(double x, double y) const;
    // True when the text was cut short with an ellipsis.
    bool isTruncated() const { return pango_layout_is_ellipsized(layout_) != FALSE; }

    PangoLayout* layout() const { return layout_; }

private:
    // The middle of the text's lines shown at (x, y).
    CGPoint middle(double x, double y) const;

    std::optional<ScratchCairo> scratch_;  // the measuring context, when no context was given
    cairo_t* cr_ = nullptr;
    // The scale, as a whole, the text is drawn at where a transform scales
    // it; 0 where none does.
    double snappedScale_ = 0.0;
    // How much larger the text is drawn than the context's matrix would
    // draw it: the scale snapped to over the scale asked for.
    double ratio_ = 1.0;
    PangoLayout* layout_ = nullptr;
};

PangoFontDescription* newFontDescription(const UIFont& font);

// Pango looks for fonts on threads of its own, and where the system starts
// none (a user at the limit of their processes and threads, a full pids
// cgroup) GLib ends the process. Whether a thread can be started now, else
// false with "a thread cannot be started: <reason>" in `error`: what is
// about to draw text (a window, a screenshot) fails with it instead.
bool textCanBeLaidOut(std::string* error);

}  // namespace platform::ui
