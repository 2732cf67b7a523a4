/*
 * Supplies the parts of the panel core that do not draw: the palette, the set-up of the
 * per-parameter arrays, the lookup of MIDI assignments, number formatting and the fitting of a
 * canvas into a target. The set-up and the lookup both go through the weakly held controller and
 * log when it is gone.
 */
#include "editor/zov_parametric_view_base.h"

#include "common/log.h"
#include "platform/c_locale.h"

#include <cmath>
#include <limits>

namespace zov {

using platform::ui::CGRect;
using platform::ui::UIBezierPath;
using platform::ui::UIColor;

const UIColor& ZovParametricViewBase::green() {
    static const UIColor color{0.489, 0.791, 0.152, 1.0};
    return color;
}

const UIColor& ZovParametricViewBase::blue() {
    static const UIColor color{0.108, 0.592, 0.778, 1.0};
    return color;
}

const UIColor& ZovParametricViewBase::orange() {
    static const UIColor color{0.846, 0.385, 0.134, 1.0};
    return color;
}

const UIColor& ZovParametricViewBase::pink() {
    static const UIColor color{0.777, 0.206, 0.553, 1.0};
    return color;
}

const UIColor& ZovParametricViewBase::yellow() {
    static const UIColor color{0.831, 0.663, 0.217, 1.0};
    return color;
}

void ZovParametricViewBase::initializeArrays() {
    const auto controller = viewController.lock();
    if (!controller) {
        safeprint("initializeArrays() : ERROR: View controller is nil.");
        return;
    }
    // Without this return a second call would append another set of entries, and the arrays would
    // no longer match the parameter list.
    if (!dynamicHotspotSliderPaths.empty()) {
        return;
    }
    for (std::size_t i = 0; i < controller->getParameters().size(); ++i) {
        dynamicHotspotSliderPaths.emplace_back();
        dynamicHotspotMIDIPaths.emplace_back();
        values.push_back(0.0);
        isMIDIActive.push_back(false);
        isParameterActive.push_back(false);
    }
}

std::uint8_t ZovParametricViewBase::findControllerFor(std::uint64_t address) {
    constexpr std::uint8_t none = 255;
    const auto controller = viewController.lock();
    if (!controller) {
        safeprint("findController() : ERROR: View controller is nil.");
        return none;
    }
    const auto tree = controller->getParameterTree();
    constexpr std::uint64_t offset = 10000;
    // A wrapped sum would find an unrelated parameter: 2^64 - 10000 plus the offset comes out as
    // address 0.
    if (!tree || address > std::numeric_limits<std::uint64_t>::max() - offset) {
        return none;
    }
    const auto assignment = tree->parameterWithAddress(address + offset);
    if (!assignment) {
        return none;
    }
    // The tree holds assignments within 0 to 255; anything that does not
    // truncate into that range names no controller.
    const float value = assignment->value();
    // Written as a negated range test so that a NaN, which fails both comparisons, is rejected
    // too. The cast below is undefined outside this range; within it -0.5 gives 0, and 255.9 gives
    // 255, the same number as none.
    if (!(value > -1.0f && value < 256.0f)) {
        return none;
    }
    return static_cast<std::uint8_t>(value);
}

std::string ZovParametricViewBase::formatDigits(std::int64_t value) {
    const std::string digits = std::to_string(value);
    if (value < 10) {
        return "00" + digits;
    }
    if (value >= 100) {
        return digits;
    }
    return "0" + digits;
}

std::string ZovParametricViewBase::formatFloat3(double value) {
    return platform::fixedPoint(value, 3);
}

CGRect ZovParametricViewBase::applyScaling(const CGRect& rect, const CGRect& target, ResizingBehavior scale) const {
    return applyResizing(scale, rect, target);
}

CGRect ZovParametricViewBase::applyScalingGlobal(const CGRect& rect, const CGRect& target, ResizingBehavior scale) {
    // Only this variant writes `scaling`. Nested symbols use applyScaling(), so the factors of the
    // whole panel survive their drawing.
    return applyResizing(scale, rect, target, &scaling);
}

}  // namespace zov
