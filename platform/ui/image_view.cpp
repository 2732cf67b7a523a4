/*
 * Places an image inside a view's bounds according to the content mode and draws it clipped to
 * them. The target rectangle starts as the full bounds, which the stretching modes keep; the
 * aspect modes and centring replace it. Nothing is drawn without a current context, an image, or a
 * positive image size.
 */
#include "platform/ui/image_view.h"

#include "platform/ui/graphics_context.h"

#include <algorithm>

namespace platform::ui {

UIImageView::UIImageView(std::shared_ptr<UIImage> image)
    : UIView(image ? CGRect({0, 0}, image->size()) : CGRect{}), image_(std::move(image)) {}

void UIImageView::setImage(std::shared_ptr<UIImage> image) {
    image_ = std::move(image);
    setNeedsDisplay();
}

void UIImageView::draw(const CGRect&) {
    CGContext* context = UIGraphicsGetCurrentContext();
    if (!context || !image_) return;
    const CGRect b = bounds();
    const CGSize s = image_->size();
    if (s.width <= 0 || s.height <= 0) return;
    CGRect target = b;
    const double sx = b.width() / s.width;
    const double sy = b.height() / s.height;
    switch (contentMode) {
        case UIViewContentMode::scaleAspectFit:
        case UIViewContentMode::scaleAspectFill: {
            // Fit takes the smaller factor, fill the larger. A 100 x 50 image in 200 x 200 bounds
            // has factors 2 and 4: fit gives 200 x 100, fill gives 400 x 200 with the sides
            // clipped.
            const double k = contentMode == UIViewContentMode::scaleAspectFit ? std::min(sx, sy)
                                                                              : std::max(sx, sy);
            target = {b.midX() - s.width * k / 2, b.midY() - s.height * k / 2, s.width * k, s.height * k};
            break;
        }
        case UIViewContentMode::center:
            target = {b.midX() - s.width / 2, b.midY() - s.height / 2, s.width, s.height};
            break;
        case UIViewContentMode::scaleToFill:
        case UIViewContentMode::redraw:
            break;
    }
    context->saveGState();
    context->clip(b);
    context->draw(*image_, target);
    context->restoreGState();
}

}  // namespace platform::ui
