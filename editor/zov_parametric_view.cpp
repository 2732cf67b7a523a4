/*
 * Feeds parameter values reported by the audio unit into the rows of a panel that its drawing
 * core, baseClass_, paints. setParameter() finds the parameter's position in the controller's
 * list, normalises the value and stores it at the same position in the core's array, then asks for
 * a redraw, which reaches the core through draw(). The controller and the delegate are held weakly
 * and locked on each call, so either may go away between calls. The setters for colour, contrast
 * and caption likewise write straight into the core's fields.
 */
#include "editor/zov_parametric_view.h"

#include "common/log.h"
#include "common/ui/color_extensions.h"
#include "platform/line_sink.h"

#include <algorithm>
#include <cmath>

namespace zov {

using namespace platform::ui;

ZovParametricView::ZovParametricView(const CGRect& frame) : UIControl(frame) {
    const UIColor& emphasis = baseClass_.colorEmphasize;
    baseClass_.colorSignal = UIColor(1.0 - redValue(emphasis), 1.0 - greenValue(emphasis), 1.0 - blueValue(emphasis), 1.0);
}

void ZovParametricView::setViewController(const std::shared_ptr<ZovParametricViewOwner>& controller) {
    viewController_ = controller;
    baseClass_.viewController = controller;
}

void ZovParametricView::setContrast(double contrast) {
    baseClass_.colorContrast = UIColor::white(1.0 - contrast, 1.0);
    setNeedsDisplay();
}

void ZovParametricView::setCaption(const std::string& name) {
    baseClass_.valueLabelName = name;
    setNeedsDisplay();
}

void ZovParametricView::setColor(const UIColor& color) {
    baseClass_.colorEmphasize = color;
    setNeedsDisplay();
}

float ZovParametricView::realValueToNormal(float realVal, float minVal, float maxVal) {
    const float range = maxVal - minVal;
    // A value that is not a number has no place on a row: it shows as the
    // minimum, as an empty range does.
    if (range == 0.0f || std::isnan(realVal)) {
        return 0.0f;
    }
    const float normal = (realVal - minVal) / range;
    // Out-of-range values stop at the ends: in a range of 0 to 20, 5 gives 0.25, while 30 gives
    // 1.5 and is held at 1.
    return normal > 1.0f ? 1.0f : normal < 0.0f ? 0.0f : normal;
}

float ZovParametricView::normalValueToReal(float normalVal, float minVal, float maxVal) {
    const float range = maxVal - minVal;
    if (range == 0.0f) {
        return 0.0f;
    }
    const float real = normalVal * range + minVal;
    return real > maxVal ? maxVal : real < minVal ? minVal : real;
}

void ZovParametricView::setParameter(std::int64_t address, float value) {
    const auto controller = viewController_.lock();
    if (!controller) {
        platform::printLine("View controller is nil!");
        return;
    }
    const auto listener = delegate.lock();
    if (!listener) {
        platform::printLine("Delegate is nil!");
        return;
    }
    if (address == 0) {
        listener->onZovParametricViewOption(0, value);
    }
    if (isLocked_) {
        return;
    }
    const auto& parameters = controller->getParameters();
    if (parameters.empty()) {
        platform::printLine("Parameters are empty!");
        return;
    }
    if (address >= 10000) {
        return;
    }
    // The arrays are filled on the first value that gets this far, since the constructor has no
    // controller to ask for parameters.
    if (baseClass_.dynamicHotspotSliderPaths.empty()) {
        baseClass_.initializeArrays();
    }
    const auto found = std::find_if(parameters.begin(), parameters.end(), [address](const auto& parameter) {
        // The sign is tested before the cast because -1 would otherwise turn into the largest
        // unsigned address.
        return address >= 0 && parameter->address() == static_cast<std::uint64_t>(address);
    });
    if (found == parameters.end()) {
        safeprint("ZovParametricView::ERROR: Parameter address not found.");
        return;
    }
    // The arrays are filled only once, so a list that has since changed length would make the
    // index below point at another row or past the end.
    if (baseClass_.values.size() != parameters.size()) {
        safeprint("ZovParametricView::ERROR: There is a problem with the arrays count.");
        return;
    }
    const auto& parameter = **found;
    baseClass_.values[static_cast<std::size_t>(found - parameters.begin())] =
        realValueToNormal(value, parameter.minValue(), parameter.maxValue());
    setNeedsDisplay();
}

void ZovParametricView::draw(const CGRect& rect) {
    if (isHidden()) {
        return;
    }
    baseClass_.draw(rect, ResizingBehavior::fit);
}

}  // namespace zov
