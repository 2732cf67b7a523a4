// The parameter list: one row per parameter below address 10000, with its
// texts, and the fixed touch areas of the panel.

#include "editor/canvas_drawing.h"
#include "editor/zov_parametric_view_base.h"

#include "common/text_extensions.h"

#include <cmath>

namespace zov {

using namespace platform::ui;
namespace pa = platform::audiounit;

namespace {

// An entry's value, or 0 when the arrays are shorter than the list.
template <typename T>
T entry(const std::vector<T>& array, std::size_t index) {
    // The operator[] of std::vector checks no range, so the test must come first. Rows past the
    // end of a state array then draw as inactive, or with the slider at its low end.
    return index < array.size() ? array[index] : T{};
}

// The value with the entry of `valueStrings` it names, "2.0 (third)";
// without such an entry the value and the unit name.
std::string indexedValueText(const pa::AUParameter& parameter, const std::string& unitName) {
    const float value = parameter.value();
    const std::string text = describe(value);
    const auto& strings = parameter.valueStrings();
    if (strings && std::isfinite(value)) {
        // Truncation goes toward zero: 2.7 names entry 2, and -0.5 becomes -0.0, which passes the
        // test below and names entry 0. The text in front of the brackets still shows the
        // untruncated value.
        const double index = std::trunc(static_cast<double>(value));
        // The range is tested as a double because casting a negative or oversized value to
        // std::size_t is undefined. With three strings 2.0 finds the last one, and 3.0 falls
        // through to the unit name.
        if (index >= 0.0 && index < static_cast<double>(strings->size())) {
            return text + " (" + (*strings)[static_cast<std::size_t>(index)] + ")";
        }
    }
    return text + " " + unitName;
}

}  // namespace

void ZovParametricViewBase::drawParametersCanvasSymbol(CGRect frame, ResizingBehavior /*resizing*/) {
    const FittedCanvas fitted({kListWidth, scrollviewContentHeight},
                              applyScaling({0, 0, kListWidth, scrollviewContentHeight}, frame));
    CGContext* context = fitted.context();
    // The locked pointer keeps the controller alive for the whole loop, which holds a reference
    // into the controller's own list.
    const auto controller = viewController.lock();
    if (!context || !controller) {
        return;
    }
    const auto& parameters = controller->getParameters();
    double rowTop = 0.0;
    // The index i serves the parameter list and the state arrays alike. The list is sorted by
    // ascending address, so the entries skipped below come last and a row's index is also its
    // position on the canvas.
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const pa::AUParameter& parameter = *parameters[i];
        const pa::AUParameterAddress address = parameter.address();
        if (address >= 10000) {
            continue;
        }
        // A missing writable flag only changes the outline colour here; the touch code tests the
        // same flag again before it changes a value.
        const bool disabled = (parameter.flags() & pa::kAudioUnitParameterFlag_IsWritable) == 0;
        const std::uint8_t controllerNumber = findControllerFor(address);
        const std::string unitName = parameter.unitName().value_or("");
        const std::string name = std::to_string(address) + " : " + parameter.displayName();
        const std::string midi = "MIDI : CC " + formatDigits(controllerNumber);
        // The MIDI text is built even without an assigned controller; this flag is what keeps the
        // row from showing it.
        const bool midiVisible = controllerNumber != kNoController;

        // Each row gets its own canvas, shifted down by rowTop, so the row symbols can draw from
        // 0, 0. It ends with the iteration, before the next row is placed.
        const ChildCanvas row(*context, {0, rowTop, kListWidth, itemHeight});
        const CGRect rowFrame{0, 0, kListWidth, itemHeight};
        // Booleans become switches that are on for any value but 0. A stored 0.1 in the middle of
        // a drag therefore shows as on, which agrees with realValueFor sending the maximum for it.
        if (parameter.unit() == pa::kAudioUnitParameterUnit_Boolean) {
            drawParameterSwitchSymbol(rowFrame, ResizingBehavior::stretch,
                                      {.valueLabelParameter = name,
                                       .valueLabelMIDI = midi,
                                       .isActive = entry(isParameterActive, i),
                                       .isMidiVisible = midiVisible,
                                       .isMidiActive = entry(isMIDIActive, i),
                                       .value = entry(values, i) != 0.0,
                                       .disabled = disabled});
        } else {
            // The text comes from the parameter itself in its own units, while the knob position
            // comes from the normalized entry in values. Both must be kept up to date for a row to
            // agree with itself.
            const std::string value = parameter.unit() == pa::kAudioUnitParameterUnit_Indexed
                                          ? indexedValueText(parameter, unitName)
                                          : formatFloat3(parameter.value()) + " " + unitName;
            drawParameterSliderSymbol(rowFrame, ResizingBehavior::stretch,
                                      {.valueLabelMin = "(min) " + describe(parameter.minValue()) + " " + unitName,
                                       .valueLabelMax = describe(parameter.maxValue()) + " " + unitName + " (max)",
                                       .valueLabelValue = value,
                                       .valueLabelParameter = name,
                                       .valueLabelMIDI = midi,
                                       .isActive = entry(isParameterActive, i),
                                       .isMidiVisible = midiVisible,
                                       .isMidiActive = entry(isMIDIActive, i),
                                       .value = entry(values, i),
                                       .disabled = disabled});
        }
        rowTop += itemHeight;
    }
}

// Sets the fixed areas that setCurrentMode tests. They are in the same canvas units that
// canvasLocation converts a touch to, so they need no scaling here.
void ZovParametricViewBase::drawSymbolHotspots(CGRect frame, ResizingBehavior /*resizing*/) {
    // The areas are canvas rectangles whatever the mapping; the mapping is
    // kept only so the context is left as every routine leaves it.
    const CGRect canvas{0, 0, 512, mainViewHeight};
    const FittedCanvas fitted({512, mainViewHeight}, applyScaling(canvas, frame));
    if (isExpertButtonVisible) {
        hotspotExpertPath = UIBezierPath::rect({207, 22, 84, 24});
    }
    // The scrollbar can be touched only when the list is taller than its window: 400 of 800 gives
    // 0.5 and an area, 400 of 400 gives 1.0 and none.
    if (scrollviewHeight / scrollviewContentHeight < 1.0) {
        hotspotScrollbarPath = UIBezierPath::rect({429, topOffset, 50, scrollviewHeight});
    }
    // This area ends at x 440 and the scrollbar's begins at 429. In the shared strip the scrollbar
    // wins because setCurrentMode tests it first.
    hotspotScrollviewPath = UIBezierPath::rect({40, topOffset, 400, scrollviewHeight});
}

}  // namespace zov
