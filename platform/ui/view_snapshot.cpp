/*
 * Draws a view tree into an image by recursion. Each view saves the context, moves into its own
 * coordinates, paints background, content and then subviews on top, and restores the context for
 * its next sibling.
 */
#include "platform/ui/view_snapshot.h"

#include "platform/ui/graphics_renderer.h"
#include "platform/ui/text_layout.h"
#include "platform/ui/view.h"

namespace platform::ui {

namespace {

void renderTree(UIView& view, CGContext& context) {
    if (view.isHidden() || view.alpha() <= 0.0) {
        return;
    }
    const CGRect b = view.bounds();
    context.saveGState();
    context.translateBy(view.center().x, view.center().y);
    context.concatenate(view.transform());
    // With centre (50, 40), size 20 by 10 and no transform, the view's corner lands at (40, 35).
    context.translateBy(-b.size.width / 2, -b.size.height / 2);
    const bool layered = view.alpha() < 1.0;
    if (layered) {
        // The layer fades the view and its subtree as one picture, so overlapping subviews do not
        // show through each other.
        context.beginTransparencyLayer(view.alpha());
    }
    if (view.clipsToBounds) {
        context.clip(CGRect(0, 0, b.size.width, b.size.height));
    }
    if (const auto background = view.backgroundColor()) {
        context.setFillColor(*background);
        context.fill(CGRect(0, 0, b.size.width, b.size.height));
    }
    // Clip and background ignore the bounds' origin; content does not. With origin (0, 100),
    // content at y 100 shows at the top edge.
    context.translateBy(-b.origin.x, -b.origin.y);
    view.display(context);
    // A copy, so a draw() that changes the hierarchy cannot upset the loop.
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

std::shared_ptr<UIImage> snapshotImage(UIView& view, double scale, DrawingRecorder* recorder) {
    view.layoutIfNeeded();
    const CGRect b = view.bounds();
    return UIGraphicsImageRenderer(b.size, scale).image([&](CGContext& context) {
        context.setRecorder(recorder);
        // The view's own placement in its superview is left out: the
        // snapshot shows the view at its bounds.
        context.translateBy(b.size.width / 2 - view.center().x, b.size.height / 2 - view.center().y);
        // Together with the shift above, these steps cancel the centre and transform that
        // renderTree() applies to the root.
        context.translateBy(view.center().x, view.center().y);
        context.concatenate(view.transform().inverted());
        context.translateBy(-view.center().x, -view.center().y);
        renderTree(view, context);
        context.setRecorder(nullptr);
    });
}

bool writePNG(UIView& view, const std::string& path, double scale, std::string* error) {
    if (!textCanBeLaidOut(error)) {
        return false;
    }
    return snapshotImage(view, scale)->writePNG(path, error);
}

}  // namespace platform::ui
