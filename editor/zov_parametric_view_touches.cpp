// Touch editing of the parametric panel: one finger scrolls the list, drags
// a row's value or changes the MIDI controller assigned to a row.

#include "editor/zov_parametric_view.h"

#include "common/log.h"
#include "platform/line_sink.h"
#include "platform/ui/tap_gesture_recognizer.h"

#include <algorithm>
#include <cmath>

namespace zov {

using namespace platform::ui;
namespace pa = platform::audiounit;

namespace {

// How far a drag has to go for a full change, per unit of the drag measure.
constexpr float kScrollDivisor = 400.0f;
// With a scaling factor of 1, a drag measure of 40 changes the normalized value by 40 / 400 = 0.1.
constexpr float kValueDivisor = 400.0f;
// Switches react to short drags. With a factor of 1, one that is on reaches 0 and goes off at a
// measure of 10, while one that is off goes on as soon as its value leaves 0.
constexpr float kSwitchDivisor = 10.0f;
// Twice the value divisor, for finer steps among the controller numbers: a measure of 80 changes
// the value by 0.1, or 12.7 of 127.
constexpr float kMIDIDivisor = 800.0f;

// All three arguments must have the same type or T cannot be deduced, hence the float literals in
// some calls and double ones in others. As std::clamp demands, low must not exceed high.
template <typename T>
T limited(T value, T low, T high) {
    return std::clamp(value, low, high);
}

bool isWritable(const pa::AUParameter& parameter) {
    return (parameter.flags() & pa::kAudioUnitParameterFlag_IsWritable) != 0;
}

}  // namespace

// The mode as text for the log; the two row modes carry the row's index, such as "value3".
std::string ZovParametricView::currentEditingMode() const {
    switch (mode_) {
        case Mode::none: return "";
        case Mode::expert: return "expert";
        case Mode::scroll: return "scroll";
        case Mode::view: return "view";
        case Mode::value: return "value" + std::to_string(modeIndex_);
        case Mode::midi: return "midi" + std::to_string(modeIndex_);
    }
    // Reached only if mode_ holds none of the listed values; it gives every path a result.
    return "";
}

// Gives the controller only while the delegate is alive too, so the touch handlers give up early
// when either is gone. The delegate itself is not returned; touchesMoved locks it on its own.
std::shared_ptr<ZovParametricViewOwner> ZovParametricView::checkedController() const {
    auto controller = viewController_.lock();
    if (!controller) {
        platform::printLine("View controller is nil!");
        return nullptr;
    }
    if (!delegate.lock()) {
        platform::printLine("Delegate is nil!");
        return nullptr;
    }
    return controller;
}

// Undoes the panel's mapping from canvas to view: with an origin of 20 and a scaling of 0.5, a
// touch at x 120 lies at canvas x 200. The set must not be empty, which the callers check first.
CGPoint ZovParametricView::canvasLocation(const UITouchSet& touches) const {
    const CGPoint point = touches.front()->location(this);
    const CGPoint origin = baseClass_.canvasOrigin;
    return {(point.x - origin.x) / baseClass_.scaling.width, (point.y - origin.y) / baseClass_.scaling.height};
}

bool ZovParametricView::hitTest(CGPoint location, const UIBezierPath& path) { return path.contains(location); }

// Picks the mode from the first area that holds the point, in the order expert button, scrollbar,
// list. Inside the list a second pass looks for the row and keeps its index in modeIndex_, which
// has meaning only in the value and midi modes.
void ZovParametricView::setCurrentMode(CGPoint location) {
    ZovParametricViewBase& base = baseClass_;
    if (hitTest(location, base.hotspotExpertPath)) {
        mode_ = Mode::expert;
    } else if (hitTest(location, base.hotspotScrollbarPath)) {
        mode_ = Mode::scroll;
    } else if (hitTest(location, base.hotspotScrollviewPath)) {
        mode_ = Mode::view;
        safeprint("Current editing mode is '" + currentEditingMode() + "'.");
        // The shorter of the two lists bounds the loop, so i is valid in both.
        const std::size_t rows = std::min(base.dynamicHotspotMIDIPaths.size(), base.dynamicHotspotSliderPaths.size());
        for (std::size_t i = 0; i < rows; ++i) {
            // The loop does not stop at a hit, so where areas of different rows overlap the later
            // row wins. Within one row the slider area goes before the MIDI area. Without a hit
            // the mode stays at view.
            if (hitTest(location, base.dynamicHotspotSliderPaths[i])) {
                mode_ = Mode::value;
                modeIndex_ = i;
            } else if (hitTest(location, base.dynamicHotspotMIDIPaths[i])) {
                mode_ = Mode::midi;
                modeIndex_ = i;
            }
        }
    } else {
        mode_ = Mode::none;
        return;
    }
    safeprint("ZovParametricView: Current editing mode is '" + currentEditingMode() + "'.");
}

void ZovParametricView::touchesBegan(const UITouchSet& touches, const UIEvent* /*event*/) {
    const auto controller = checkedController();
    if (!controller || touches.empty()) {
        return;
    }
    ZovParametricViewBase& base = baseClass_;
    isLocked_ = true;
    // The finger lands on the panel as it stands now, drawn or not yet: a
    // panel just shown, resized or scrolled is pressed where it shows.
    base.layoutTouchAreas(bounds());
    // The point must be in canvas units before the mode is chosen, as the areas are. It also stays
    // the fixed reference for the whole drag.
    startLocation_ = canvasLocation(touches);
    setCurrentMode(startLocation_);
    // A touch outside the areas edits nothing, so the controller's pan gesture is left free to
    // move the view.
    if (mode_ == Mode::none) {
        controller->touchesLocked = false;
        return;
    }
    controller->touchesLocked = true;
    if (mode_ == Mode::scroll) {
        // The offset at the start of the drag; touchesMoved adds the whole distance to it on every
        // move.
        valueOffset_ = base.valueOffset;
        base.isScrollbarActive = true;
    }
    std::fill(base.isParameterActive.begin(), base.isParameterActive.end(), false);
    const std::size_t i = modeIndex_;
    if (mode_ == Mode::value && i < base.isParameterActive.size() && i < base.values.size()) {
        base.isParameterActive[i] = true;
        // Kept apart from base.values, which changes during the drag, so that each move is worked
        // out from the starting value and moves do not add up.
        valueParameter_ = base.values[i];
    } else if (mode_ == Mode::midi && i < base.isParameterActive.size() && i < base.isMIDIActive.size()) {
        base.isParameterActive[i] = true;
        base.isMIDIActive[i] = true;
        const auto& parameters = controller->getParameters();
        const std::uint8_t assigned =
            i < parameters.size() ? base.findControllerFor(parameters[i]->address()) : kNoController;
        // Brings the controller number into the range 0 to 1, so 64 becomes about 0.504. A row
        // without a controller starts from 0, not from the marker value.
        valueParameter_ = assigned == kNoController ? 0.0 : assigned / 127.0;
    }
    setNeedsDisplay();
}

// Works out the distance from the start of the touch, turns it into one signed measure and applies
// it according to the mode. The expert and view modes change nothing here and only ask for a
// redraw.
void ZovParametricView::touchesMoved(const UITouchSet& touches, const UIEvent* /*event*/) {
    const auto controller = checkedController();
    const auto listener = delegate.lock();
    if (!controller || touches.empty()) {
        return;
    }
    ZovParametricViewBase& base = baseClass_;
    const CGPoint current = canvasLocation(touches);
    scaler = base.scaling.width;
    // Because scaler is the width scaling, dx keeps its canvas measure and dy is multiplied by
    // width / height. With scalings of 0.5 and 0.25, a dy of 10 counts as 20.
    const double dx = (current.x - startLocation_.x) / base.scaling.width * scaler;
    const double dy = (current.y - startLocation_.y) / base.scaling.height * scaler;
    // Right and up make this negative, left and down positive. With equal scalings, 20 to the
    // right and 20 up give (-20 - 20) / 2 = -20, which raises a value of 0.5 to 0.55 at a factor
    // of 1, since the row modes subtract the change.
    const auto d = static_cast<float>((dy - dx) / 2);
    const float factor = base.getScalingFactor();

    if (mode_ == Mode::scroll) {
        const float s = limited(d / kScrollDivisor * factor, -1.0f, 1.0f);
        // Scrolling adds the change where the row modes subtract it, so dragging down moves on
        // through the list: from 0.2, a measure of 40 at a factor of 1 leads to 0.3.
        base.valueOffset = limited(valueOffset_ + s, 0.0, 1.0);
        listener->onZovParametricViewOption(1000, 0.0f);
    }
    const auto& parameters = controller->getParameters();
    // A row's index stands for the same parameter only while there is one touch area per
    // parameter. With differing counts an edit could reach the wrong parameter, so none is made.
    if (parameters.size() != base.dynamicHotspotSliderPaths.size()) {
        safeprint("ZovParametricView::ERROR: The parameter count does not fit the controls count.");
        return;
    }
    const std::size_t i = modeIndex_;
    if (mode_ == Mode::value && i < parameters.size() && i < base.values.size()) {
        const pa::AUParameter& parameter = *parameters[i];
        const bool isSwitch = parameter.unit() == pa::kAudioUnitParameterUnit_Boolean;
        float e = d / (isSwitch ? kSwitchDivisor : kValueDivisor) * factor;
        // For a read-only parameter the stored value stays as it is, so the knob does not follow
        // the finger, and the delegate is told of each move instead.
        if (!isWritable(parameter)) {
            listener->onZovParametricViewParameterReadOnly(static_cast<std::int64_t>(parameter.address()),
                                                           parameter.value());
        } else {
            e = limited(e, -1.0f, 1.0f);
            base.values[i] = limited(valueParameter_ - e, 0.0, 1.0);
            // The delegate may change the list: read it again.
            const auto& again = controller->getParameters();
            if (i >= again.size()) {
                safeprint("ZovParametricView::ERROR: The parameter index exceeds the available count.");
                return;
            }
            const pa::AUParameter& target = *again[i];
            listener->onZovParametricViewParameter(static_cast<std::int64_t>(target.address()),
                                                   realValueFor(target, base.values[i]));
            setNeedsDisplay();
            return;
        }
    } else if (mode_ == Mode::midi && i < parameters.size()) {
        const float e = limited(d / kMIDIDivisor * factor, -1.0f, 1.0f);
        const double v = limited(valueParameter_ - e, 0.0, 1.0);
        // The value goes back to the controller scale as a fraction, not rounded: from 64, a
        // change of 0.1 sends about 76.7. Adding 10000 marks the address as that of the
        // assignment, not of the parameter.
        listener->onZovParametricViewParameter(10000 + static_cast<std::int64_t>(parameters[i]->address()),
                                               static_cast<float>(v * 127));
        setNeedsDisplay();
        return;
    }
    setNeedsDisplay();
}

// Turns a normalized position into the parameter's own units, as the delegate expects them.
float ZovParametricView::realValueFor(const pa::AUParameter& parameter, double normal) {
    const float min = parameter.minValue();
    const float max = parameter.maxValue();
    switch (parameter.unit()) {
        case pa::kAudioUnitParameterUnit_Boolean:
            // The row shows a switch that is on for any value but 0; the unit
            // gets the same state, not a fraction it would read otherwise.
            return normal != 0.0 ? max : min;
        case pa::kAudioUnitParameterUnit_Indexed:
            // Only whole indices are sent: a position that maps to 2.7 gives 2, the same entry
            // indexedValueText would name for it.
            return std::trunc(normalValueToReal(static_cast<float>(normal), min, max));
        default:
            return normalValueToReal(static_cast<float>(normal), min, max);
    }
}

// Ends the edit without looking at the touches, so an empty set does no harm. The values set
// during the drag remain; only the mode, the highlights and the locks are taken back.
void ZovParametricView::touchesEnded(const UITouchSet& /*touches*/, const UIEvent* /*event*/) {
    const auto controller = checkedController();
    if (!controller) {
        return;
    }
    ZovParametricViewBase& base = baseClass_;
    isLocked_ = false;
    // Must come before mode_ is reset below, or the scrollbar would stay highlighted.
    if (mode_ == Mode::scroll) {
        base.isScrollbarActive = false;
    }
    std::fill(base.isParameterActive.begin(), base.isParameterActive.end(), false);
    std::fill(base.isMIDIActive.begin(), base.isMIDIActive.end(), false);
    mode_ = Mode::none;
    controller->touchesLocked = false;
    setNeedsDisplay();
}

// A cancelled touch ends like a lifted one: what was already sent to the delegate is not undone.
void ZovParametricView::touchesCancelled(const UITouchSet& touches, const UIEvent* event) {
    const auto controller = checkedController();
    if (!controller) {
        return;
    }
    isLocked_ = false;
    touchesEnded(touches, event);
    controller->touchesLocked = false;
}

// While an area is being edited, recognizers of other views may begin only if they are taps, so a
// pan cannot take over the drag. This view's own recognizers may begin at any time.
bool ZovParametricView::gestureRecognizerShouldBegin(const UIGestureRecognizer& recognizer) {
    if (recognizer.view().get() == this || mode_ == Mode::none) {
        return true;
    }
    return dynamic_cast<const UITapGestureRecognizer*>(&recognizer) != nullptr;
}

}  // namespace zov
