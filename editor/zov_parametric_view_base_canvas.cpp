// The panel canvas: outline, list window, scrollbar, expert button,
// caption and title, and the touch areas left behind.

#include "editor/canvas_drawing.h"
#include "editor/zov_parametric_view_base.h"

#include "common/log.h"

#include <algorithm>

namespace zov {

using namespace platform::ui;

namespace {

constexpr double kCanvasWidth = 512.0;
constexpr double kScrollbarWidth = 32.0;
// How far the scrollbar symbol travels: the window less its arrows.
constexpr double kScrollbarTravel = 340.0;
constexpr const char* kTitleFont = "HelveticaNeue-CondensedBold";

}  // namespace

CGRect ZovParametricViewBase::layoutTouchAreas(CGRect frame) {
    const CGRect canvas{0, 0, kCanvasWidth, mainViewHeight};
    // The factors stored here and the origin below belong together, as both are needed to take a
    // touch back to canvas units. A 1024 by 768 frame at the origin gives a factor of 1.5 and a
    // canvas starting at x 128.
    const CGRect placed = applyScalingGlobal(canvas, frame);
    canvasOrigin = placed.origin;
    if (const auto controller = viewController.lock()) {
        const auto& parameters = controller->getParameters();
        const auto rows = std::count_if(parameters.begin(), parameters.end(),
                                        [](const auto& parameter) { return parameter->address() < 10000; });
        // Nineteen rows make 1710 units. With no rows the window height stands in, which keeps the
        // divisions by this height valid and the scroll offset at 0.
        scrollviewContentHeight = rows > 0 ? static_cast<double>(rows) * itemHeight : scrollviewHeight;
        // Has to follow the height calculation, because the row areas are shifted by listOffset(),
        // which reads the new height.
        updateDynamicHotspots(parameters);
    }
    // The areas are built at canvas size, not view size, since touches are converted to canvas
    // units before being tested.
    drawSymbolHotspots(canvas, ResizingBehavior::stretch);
    return placed;
}

void ZovParametricViewBase::draw(CGRect frame, ResizingBehavior /*resizing*/) {
    // Done before the context is checked, so the touch areas and the scale are renewed even when
    // there is nothing to draw into.
    const CGRect placed = layoutTouchAreas(frame);
    const FittedCanvas fitted({kCanvasWidth, mainViewHeight}, placed);
    CGContext* context = fitted.context();
    if (!context) {
        return;
    }
    if (!viewController.lock()) {
        safeprint("WrappedViewBase::ERROR: View controller is nil.");
    }
    // The thumb shrinks as the list grows: 1710 units give a ratio of about 0.234 and a thumb of
    // about 81 units out of 346.
    const double ratio = scrollviewHeight / scrollviewContentHeight;
    const double thumbHeight = scrollbarInternalHeight * ratio;
    // The thumb's own length is taken off the travel so that it ends at the bottom of the track.
    // For the 81-unit thumb the symbol's top runs from 71 at scroll position 0 to about 330 at 1.
    const double scrollbarTop = topOffset + kScrollbarTravel * valueOffset - thumbHeight * valueOffset;

    strokeOnly(*context, styled(UIBezierPath::roundedRect({31.5, 58, 448, frameHeight}, 5), 2), colorContrast);
    {
        const ChildCanvas window(*context, {40, topOffset, kListWidth, scrollviewHeight});
        drawScrollviewSymbol({0, 0, kListWidth, scrollviewHeight}, ResizingBehavior::stretch);
    }
    {
        const ChildCanvas bar(*context, {440, scrollbarTop, kScrollbarWidth, scrollviewHeight});
        // A list shorter than its window has nothing to scroll, so its bar keeps the contrast
        // colour even while it is being dragged.
        drawScrollbarSymbol({0, 0, kScrollbarWidth, scrollviewHeight}, ResizingBehavior::stretch,
                            ratio > 1.0 ? false : isScrollbarActive);
    }
    if (isExpertButtonVisible) {
        const CGRect button{208.25, 22.75, 82, 22};
        strokeOnly(*context, styled(UIBezierPath::roundedRect(button, 3), 0.5), colorEmphasize);
        drawText(*context, "EXPERT EDIT", button, UIFont(kTitleFont, 9), colorEmphasize, NSTextAlignment::center);
    }
    drawText(*context, valueLabelName, {294, 20, 186, 25}, UIFont(kTitleFont, 16), colorEmphasize,
             NSTextAlignment::right, VerticalPlacement::bottom);
    drawText(*context, "ZOV BRIVANCE : ", {31, 27, 164, 18}, UIFont(kTitleFont, 16), colorContrast,
             NSTextAlignment::left, VerticalPlacement::bottom);
}

void ZovParametricViewBase::drawScrollviewSymbol(CGRect frame, ResizingBehavior /*resizing*/) {
    const CGRect canvas{0, 0, kListWidth, scrollviewHeight};
    const FittedCanvas fitted({kListWidth, scrollviewHeight}, applyScaling(canvas, frame));
    CGContext* context = fitted.context();
    if (!context) {
        return;
    }
    // Scrolling moves the whole list upwards behind the window: at 1710 units and scroll position
    // 1 it starts at -1310, which leaves its last 400 units in view.
    const ChildCanvas list(*context, {0, listOffset(), kListWidth, scrollviewContentHeight});
    drawParametersCanvasSymbol({0, 0, kListWidth, scrollviewContentHeight}, ResizingBehavior::stretch);
}

void ZovParametricViewBase::drawScrollbarSymbol(CGRect frame, ResizingBehavior /*resizing*/, bool isActive) {
    const CGRect canvas{0, 0, kScrollbarWidth, scrollviewHeight};
    const FittedCanvas fitted({kScrollbarWidth, scrollviewHeight}, applyScaling(canvas, frame));
    CGContext* context = fitted.context();
    if (!context) {
        return;
    }
    const UIColor& color = isActive ? colorEmphasize : colorContrast;
    // Capped at 1 so that the thumb of a list that fits stays at its full length instead of
    // outgrowing the bar.
    const double thumbHeight = scrollbarInternalHeight * std::min(scrollviewHeight / scrollviewContentHeight, 1.0);

    context->saveGState();
    // The lower arrow travels with the thumb's end. The thumb starts at y 28, so this centre lies
    // 12 units below its bottom edge. The saved state is restored afterwards, or the thumb and the
    // upper arrow would be shifted as well.
    context->translateBy(16, thumbHeight + 40);
    fillAndStroke(*context, styled(triangle({0, 7}, {6.93, -3.5}, {-6.93, -3.5}), 2), color, color);
    context->restoreGState();

    fillAndStroke(*context,
                  styled(UIBezierPath::roundedRect({12, 28, 8, thumbHeight}, 2), 2, CGLineCap::butt), color,
                  color);

    context->saveGState();
    // The upper arrow is fixed, 11 units above the thumb's top edge; its tip has a negative y and
    // therefore points up.
    context->translateBy(16, 17);
    fillAndStroke(*context, styled(triangle({0, -7}, {6.93, 3.5}, {-6.93, 3.5}), 2), color, color);
    context->restoreGState();
}

void ZovParametricViewBase::updateDynamicHotspots(
    const std::vector<std::shared_ptr<platform::audiounit::AUParameter>>& parameters) {
    const double offset = listOffset();
    // Only entries the arrays hold are replaced: they never grow here.
    const std::size_t count =
        std::min({parameters.size(), dynamicHotspotSliderPaths.size(), dynamicHotspotMIDIPaths.size()});
    for (std::size_t i = 0; i < count; ++i) {
        // The entry index doubles as the row number because addresses ascend, which puts the rows
        // below 10000 first; later entries get areas beneath the last row. With 19 rows scrolled
        // to the bottom, row 18 starts at 71 + 1620 - 1310 = 381 and ends at 471, the window's
        // lower edge.
        const double rowTop = topOffset + static_cast<double>(i) * itemHeight + offset;
        // These x values are on the panel canvas, where the list begins at 40, so 72 is 32 units
        // into the row. The slider area ends 3 units above the MIDI area, so the two never
        // overlap.
        dynamicHotspotSliderPaths[i] = UIBezierPath::rect({72, rowTop + 18, 339, 41});
        dynamicHotspotMIDIPaths[i] = UIBezierPath::rect({330, rowTop + 62, 81, 17});
    }
}

}  // namespace zov
