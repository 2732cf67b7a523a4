#include "platform/ui/view_snapshot.h"

#include "platform/ui/graphics_context.h"
#include "platform/ui/view.h"

#include <algorithm>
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

void renderTree(UIView& view, CGContext& context) {
    if (view.isHidden() || view.alpha() <= 0.0) {
        return;
    }
    const CGRect b = view.bounds();
    context.saveGState();
    context.translateBy(view.center().x, view.center().y);
    context.concatenate(view.transform());
    context.translateBy(-b.size.width / 2, -b.size.height / 2);
    const bool layered = view.alpha() < 1.0;
    if (layered) {
        context.beginTransparencyLayer(view.alpha());
    }
    if (view.clipsToBounds) {
        context.clip(CGRect(0, 0, b.size.width, b.size.height));
    }
    if (const auto background = view.backgroundColor()) {
        context.setFillColor(*background);
        context.fill(CGRect(0, 0, b.size.width, b.size.height));
    }
    context.translateBy(-b.origin.x, -b.origin.y);
    view.display(context);
    const auto subviews = view.subviews();
    for (const auto& subview : subviews) {
        renderTree(*subview, context);
    }
    if (layered) {
        context.endTransparencyLayer();
    }
    context.restoreGState();
}

}  // namespace

std::shared_ptr<UIImage> snapshotImage(UIView& view, double scale) {
    if (!(scale > 0.0)) scale = 1.0;
    view.layoutIfNeeded();
    const CGRect b = view.bounds();
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels(b.width(), scale), pixels(b.height(), scale));
    cairo_t* cr = cairo_create(surface);
    {
        CGContext context(cr);
        context.scaleBy(scale, scale);
        // The view's own placement in its superview is left out: the
        // snapshot shows the view at its bounds.
        context.translateBy(b.size.width / 2 - view.center().x, b.size.height / 2 - view.center().y);
        context.translateBy(view.center().x, view.center().y);
        context.concatenate(view.transform().inverted());
        context.translateBy(-view.center().x, -view.center().y);
        renderTree(view, context);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return UIImage::fromSurface(surface, scale);
}

bool writePNG(UIView& view, const std::string& path, double scale, std::string* error) {
    return snapshotImage(view, scale)->writePNG(path, error);
}

}  // namespace platform::ui
