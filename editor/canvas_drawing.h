#pragma once

#include "platform/ui/attributed_string.h"
#include "platform/ui/bezier_path.h"
#include "platform/ui/color.h"
#include "platform/ui/font.h"
#include "platform/ui/geometry.h"
#include "platform/ui/graphics_context.h"

#include <string>

namespace zov {

// Helpers of the editor's drawing code, which draws fixed canvases (literal
// coordinates, origin at the top left) fitted into the frames it is given.
// Main thread, inside a drawing pass.

// Maps a canvas onto its fitted rectangle in the current context for one
// scope: saves the state, moves the origin to the rectangle's and scales by
// its size over the canvas size; the destructor restores the state.
// context() is null, and nothing must be drawn, when there is no current
// context or the fitted canvas has no area (or no finite one), where a
// degenerate scale would spoil the context for everything drawn after.
class FittedCanvas {
public:
    FittedCanvas(platform::ui::CGSize canvas, const platform::ui::CGRect& fitted);
    ~FittedCanvas();
    FittedCanvas(const FittedCanvas&) = delete;
    FittedCanvas& operator=(const FittedCanvas&) = delete;

    platform::ui::CGContext* context() const { return drawable_ ? context_ : nullptr; }

private:
    platform::ui::CGContext* context_;
    bool drawable_ = false;
};

// A child drawn in a box of the current canvas, for one scope: saves the
// state, clips to the box and moves the origin to its top left.
class ChildCanvas {
public:
    ChildCanvas(platform::ui::CGContext& context, const platform::ui::CGRect& box);
    ~ChildCanvas() { context_.restoreGState(); }
    ChildCanvas(const ChildCanvas&) = delete;
    ChildCanvas& operator=(const ChildCanvas&) = delete;

private:
    platform::ui::CGContext& context_;
};

enum class VerticalPlacement { centred, bottom };

// Draws `text` in `box`: measured as wrapped to the box's width, aligned
// across by `alignment`, centred in the box or set on its bottom edge, and
// cut off at the box's edges.
void drawText(platform::ui::CGContext& context, const std::string& text, const platform::ui::CGRect& box,
              const platform::ui::UIFont& font, const platform::ui::UIColor& color,
              platform::ui::NSTextAlignment alignment, VerticalPlacement placement = VerticalPlacement::centred);

// Line styles of the drawing code: width and round or default caps and
// joins, on a copy of `path`.
platform::ui::UIBezierPath styled(platform::ui::UIBezierPath path, double lineWidth,
                                  platform::ui::CGLineCap cap = platform::ui::CGLineCap::round,
                                  platform::ui::CGLineJoin join = platform::ui::CGLineJoin::round);

// A closed triangle through three points.
platform::ui::UIBezierPath triangle(platform::ui::CGPoint a, platform::ui::CGPoint b, platform::ui::CGPoint c);

// Fills `path` in `fill`, then strokes it in `stroke` with its own style.
void fillAndStroke(platform::ui::CGContext& context, const platform::ui::UIBezierPath& path,
                   const platform::ui::UIColor& fill, const platform::ui::UIColor& stroke);
void strokeOnly(platform::ui::CGContext& context, const platform::ui::UIBezierPath& path,
                const platform::ui::UIColor& stroke);
void fillOnly(platform::ui::CGContext& context, const platform::ui::UIBezierPath& path,
              const platform::ui::UIColor& fill);

}  // namespace zov
