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

// A Pango layout for one text, owned for a scope.
class TextLayout {
public:
    // Lays out on `cr`, or on a private measuring context when null.
    TextLayout(cairo_t* cr, const std::string& text, const UIFont& font, const LayoutRequest& request);
    ~TextLayout();
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    // Logical extents in points.
    CGSize size() const;
    // Draws with the top left of the layout box at (x, y) in `cr`'s units.
    void show(cairo_t* cr, double x, double y) const;
    // The box the lines take when shown at (x, y): alignment applied.
    CGRect bounds(double x, double y) const;
    // True when the text was cut short with an ellipsis.
    bool isTruncated() const { return pango_layout_is_ellipsized(layout_) != FALSE; }

    PangoLayout* layout() const { return layout_; }

private:
    std::optional<ScratchCairo> scratch_;  // the measuring context, when no `cr` was given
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
