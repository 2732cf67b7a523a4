/*
 * Maps touches along a horizontal track to a value and draws the track, its filled part and the
 * thumb. Touches go through track(), which converts the position and calls setValue to clamp,
 * store and request a redraw. Only track() sends valueChanged; setting the value from code does
 * not.
 */
#include "platform/ui/slider.h"

#include "platform/ui/bezier_path.h"
#include "platform/ui/graphics_context.h"

#include <algorithm>

namespace platform::ui {

void UISlider::setValue(float value) {
    // Sorting the limits keeps std::clamp valid when the minimum is above the maximum.
    const float low = std::min(minimumValue, maximumValue);
    const float high = std::max(minimumValue, maximumValue);
    value_ = std::clamp(value, low, high);
    setNeedsDisplay();
}

void UISlider::track(const UITouchSet& touches) {
    if (touches.empty() || !isEnabled()) return;
    const CGRect b = bounds();
    // The thumb's centre stops one radius short of each end. With radius 10 and width 220, 200
    // points are usable, so a touch at 60 gives (60 - 10) / 200 = 0.25.
    const double usable = b.width() - 2 * thumbRadius;
    const double x = touches.front()->location(this).x - b.minX() - thumbRadius;
    const double fraction = usable > 0 ? std::clamp(x / usable, 0.0, 1.0) : 0.0;
    const float old = value_;
    setValue(minimumValue + static_cast<float>(fraction) * (maximumValue - minimumValue));
    // Compares the clamped value, so dragging on past an end sends nothing more.
    if (value_ != old) {
        sendActions(UIControlEvent::valueChanged);
    }
}

void UISlider::touchesBegan(const UITouchSet& touches, const UIEvent* event) {
    UIControl::touchesBegan(touches, event);
    track(touches);
}

void UISlider::touchesMoved(const UITouchSet& touches, const UIEvent* event) {
    UIControl::touchesMoved(touches, event);
    track(touches);
}

void UISlider::draw(const CGRect&) {
    CGContext* context = UIGraphicsGetCurrentContext();
    if (!context) return;
    const CGRect b = bounds();
    const double span = maximumValue - minimumValue;
    // Reversed limits work too: from 10 to 0, a value of 7 gives -3 / -10 = 0.3. Equal limits put
    // the thumb at the left end.
    const double fraction = span != 0.0 ? std::clamp((value_ - minimumValue) / span, 0.0, 1.0) : 0.0;
    const double left = b.minX() + thumbRadius;
    const double right = b.maxX() - thumbRadius;
    const double x = left + (right - left) * fraction;
    const double y = b.midY();
    context->setFillColor(maximumTrackTintColor);
    context->fillPath(UIBezierPath::roundedRect({left, y - 2, right - left, 4}, 2));
    context->setFillColor(minimumTrackTintColor);
    // Painted over the full track, from its left end to the thumb's centre; the thumb drawn next
    // hides the join.
    context->fillPath(UIBezierPath::roundedRect({left, y - 2, x - left, 4}, 2));
    const UIBezierPath thumb = UIBezierPath::ovalIn({x - thumbRadius, y - thumbRadius, 2 * thumbRadius,
                                                     2 * thumbRadius});
    context->setFillColor(thumbTintColor);
    context->fillPath(thumb);
    context->setStrokeColor(UIColor::white(0.0, 0.25));
    context->strokePath(thumb);
}

}  // namespace platform::ui
