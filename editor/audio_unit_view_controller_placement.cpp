// Where the plug-in view goes: fitted into the root view at every layout
// pass, moved by a pan, scaled by a pinch, fitted again by a double tap; a
// long press shows or hides the contrast and freeze buttons.

#include "editor/audio_unit_view_controller.h"

namespace zov {

using namespace platform::ui;

namespace {

// Widths a pinch may give the plug-in view, and those of the scaling helper.
constexpr double kPinchMinWidth = 128.0;
// The floor for doScalingTransform, twice that of a pinch; both share the ceiling below.
constexpr double kScalingMinWidth = 256.0;
constexpr double kMaxWidth = 2048.0;

// `rect` scaled by `s` about its own centre.
CGRect scaledAboutCentre(const CGRect& rect, double s) {
    const double cx = rect.midX();
    const double cy = rect.midY();
    // The rectangle is moved so that its centre lies on the origin, because scaling about the
    // origin then leaves the centre where it is. For {100, 100, 200, 200} and a scale of 1.5 the
    // steps give {-100, -100, 200, 200}, then {-150, -150, 300, 300}, then {50, 50, 300, 300},
    // still centred on (200, 200).
    const CGRect centred = CGAffineTransform::makeTranslation(-cx, -cy).apply(rect);
    const CGRect scaled = CGAffineTransform::makeScale(s, s).apply(centred);
    return CGAffineTransform::makeTranslation(cx, cy).apply(scaled);
}

// Both limits are themselves accepted. Width alone is tested, since the callers scale both sides
// by one factor and the height follows.
bool widthWithin(const CGRect& rect, double minimum) {
    return rect.size.width >= minimum && rect.size.width <= kMaxWidth;
}

}  // namespace

// The lock keeps a layout pass from undoing a gesture under way. Once it is released, the next
// pass fits the view again.
void AudioUnitViewController::viewDidLayoutSubviews() {
    AUViewController::viewDidLayoutSubviews();
    if (!lockAutoLayout) {
        centerpluginView();
    }
}

void AudioUnitViewController::centerpluginView() {
    const CGRect bounds = view()->bounds();
    resetpluginView(bounds.width(), bounds.height(), 0.0);
}

// `ratio` is height over width and must not be zero. With a ratio of 1 and no inset, an 800 by 600
// root with fitToHeight set gives {100, 0, 600, 600}; a 600 by 800 root gives {0, 100, 600, 600}.
void AudioUnitViewController::resetpluginView(double w, double h, double inset) {
    const CGRect root = view()->bounds();
    const double width = w - 2 * inset;
    const double height = h - 2 * inset;
    if (height < width && fitToHeight) {
        const double fittedWidth = height / ratio;
        currentView->setFrame({root.width() / 2 - fittedWidth / 2, inset, fittedWidth, height});
    } else {
        const double fittedHeight = width * ratio;
        currentView->setFrame({inset, root.height() / 2 - fittedHeight / 2, width, fittedHeight});
    }
}

// Records the frame a gesture starts from. Each change is worked out from this frame, not from the
// current one, because a recognizer's translation and scale count from the gesture's start and
// would otherwise pile up.
void AudioUnitViewController::holdPlacement() {
    lockAutoLayout = true;
    controlFrame = currentView->frame();
}

void AudioUnitViewController::onPanGesture(UIPanGestureRecognizer& recognizer) {
    // A long press that has just shown the buttons sets touchesLocked, so the same finger does not
    // also drag the panel.
    if (!isSizeable || touchesLocked) {
        return;
    }
    switch (recognizer.state()) {
        case UIGestureRecognizerState::began: holdPlacement(); break;
        case UIGestureRecognizerState::changed: {
            const CGPoint translation = recognizer.translation(view().get());
            currentView->setFrame(controlFrame.offsetBy(translation.x, translation.y));
            break;
        }
        case UIGestureRecognizerState::ended:
            lockAutoLayout = false;
            controlFrame = currentView->frame();
            touchesLocked = false;
            break;
        case UIGestureRecognizerState::cancelled:
            controlFrame = currentView->frame();
            lockAutoLayout = false;
            touchesLocked = false;
            break;
        default: break;
    }
}

void AudioUnitViewController::onPinchGesture(UIPinchGestureRecognizer& recognizer) {
    if (!isSizeable) {
        return;
    }
    touchesLocked = false;
    switch (recognizer.state()) {
        case UIGestureRecognizerState::began: holdPlacement(); break;
        case UIGestureRecognizerState::changed: {
            const CGRect scaled = scaledAboutCentre(controlFrame, recognizer.scale);
            // A width out of range is dropped, not clamped, so the last accepted frame stays. From
            // a start width of 600, a scale of 3 gives 1800 and is used; 0.2 gives 120 and 4 gives
            // 2400, and both are ignored.
            if (widthWithin(scaled, kPinchMinWidth)) {
                currentView->setFrame(scaled);
            }
            break;
        }
        case UIGestureRecognizerState::ended:
            lockAutoLayout = false;
            controlFrame = currentView->frame();
            break;
        case UIGestureRecognizerState::cancelled: lockAutoLayout = false; break;
        default: break;
    }
}

// Fits the view directly, without asking lockAutoLayout, which guards only the layout pass.
void AudioUnitViewController::onDoubleTapGesture(UITapGestureRecognizer& /*recognizer*/) {
    touchesLocked = false;
    const CGRect bounds = view()->bounds();
    resetpluginView(bounds.width(), bounds.height(), 0.0);
}

void AudioUnitViewController::onTapGesture(UITapGestureRecognizer& /*recognizer*/) {
    touchesLocked = false;
    controlFrame = currentView->frame();
}

void AudioUnitViewController::onlongPressGesture(UILongPressGestureRecognizer& recognizer) {
    switch (recognizer.state()) {
        case UIGestureRecognizerState::began: {
            contrastButton->setHidden(!contrastButton->isHidden());
            // The freeze button copies the contrast button's new state instead of flipping its
            // own, so the two cannot get out of step.
            freezeButton->setHidden(contrastButton->isHidden());
            const bool shown = !contrastButton->isHidden();
            if (!shown) {
                // The slider goes away with the buttons but is not brought back with them.
                brightnessSlider->setHidden(true);
            }
            touchesLocked = shown;
            break;
        }
        case UIGestureRecognizerState::ended:
            contrastButton->setAlpha(1.0);
            touchesLocked = false;
            break;
        default: break;
    }
}

// The frame comes from `origin`, so repeated calls with the same origin replace one another and do
// not add up.
void AudioUnitViewController::doTranslationTransform(UIView& view, const CGRect& origin, CGPoint position) {
    view.setFrame(origin.offsetBy(position.x, position.y));
    view.setNeedsDisplay();
}

void AudioUnitViewController::doScalingTransform(UIView& view, const CGRect& origin, double scaling) {
    const CGRect scaled = scaledAboutCentre(origin, scaling);
    if (widthWithin(scaled, kScalingMinWidth)) {
        view.setFrame(scaled);
        view.setNeedsDisplay();
    }
}

}  // namespace zov
