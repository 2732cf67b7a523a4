// The row symbols: switch rows and slider rows with their switch and slider.

#include "editor/canvas_drawing.h"
#include "editor/zov_parametric_view_base.h"

namespace zov {

using namespace platform::ui;

namespace {

// The fixed positions in the two row symbols are measured in a space this wide; applyScaling fits
// that space to the frame a row is given.
constexpr double kRowWidth = 400.0;
constexpr double kFaintAlpha = 0.3;
constexpr const char* kRowFont = "HelveticaNeue";

UIFont nameFont() { return UIFont(kRowFont, 13); }
UIFont labelFont() { return UIFont(kRowFont, 11); }

// The small up and down arrows beside the MIDI label.
void drawArrow(CGContext& context, CGPoint apex, double baseY, const UIColor& color) {
    // The base corners lie 2.17 to either side of the apex, and baseY decides the direction. As y
    // grows downward, an apex at 73 with its base at 70 points down, and one at 63.5 with its base
    // at 66.5 points up.
    fillAndStroke(context, styled(triangle(apex, {apex.x + 2.17, baseY}, {apex.x - 2.17, baseY}), 2), color, color);
}
void drawLeftArrows(CGContext& context, const UIColor& color) {
    drawArrow(context, {291, 73}, 70, color);
    drawArrow(context, {291, 63.5}, 66.5, color);
}
void drawRightArrows(CGContext& context, const UIColor& color) {
    drawArrow(context, {375, 72}, 69, color);
    drawArrow(context, {375, 62.5}, 65.5, color);
}

}  // namespace

// Active wins over disabled: a touch marks a row active without asking whether it is writable, so
// a read-only row also takes the signal colour while a finger is on it.
void ZovParametricViewBase::drawRowOutline(CGContext& context, bool isActive, bool disabled) const {
    const UIColor& color = isActive ? colorSignal : disabled ? colorContrast : colorEmphasize;
    strokeOnly(context, styled(UIBezierPath::roundedRect({7, 5, 388, 80}, 5), 2), color);
}

// The text is right-aligned to x 368, so longer labels grow to the left and stay clear of the
// right arrows, whose edge is at 375 - 2.17 = 372.83.
void ZovParametricViewBase::drawMIDILabel(CGContext& context, const std::string& text, bool isMidiActive) const {
    drawText(context, text, {208, 63, 160, 11}, labelFont(), isMidiActive ? colorSignal : colorEmphasize,
             NSTextAlignment::right);
}

void ZovParametricViewBase::drawParameterSwitchSymbol(CGRect frame, ResizingBehavior /*resizing*/,
                                                      const SwitchRow& row) {
    const FittedCanvas fitted({kRowWidth, itemHeight}, applyScaling({0, 0, kRowWidth, itemHeight}, frame));
    CGContext* context = fitted.context();
    if (!context) {
        return;
    }
    drawRowOutline(*context, row.isActive, row.disabled);
    drawText(*context, row.valueLabelParameter, {33, 58, 254, 13}, nameFont(), colorEmphasize, NSTextAlignment::left);
    // Two conditions have to hold: useMIDI covers the whole panel, isMidiVisible this row alone,
    // which has it set only with a controller assigned.
    if (useMIDI && row.isMidiVisible) {
        const UIColor arrows = colorContrast.withAlphaComponent(kFaintAlpha);
        drawMIDILabel(*context, row.valueLabelMIDI, row.isMidiActive);
        drawLeftArrows(*context, arrows);
        drawRightArrows(*context, arrows);
    }
    // The switch symbol takes no context and draws into the current one, which this box has moved
    // to the switch's place. The box lasts to the end of the routine, so anything in row
    // coordinates must be drawn before it.
    const ChildCanvas box(*context, {168, 30, 66, 30});
    drawSwitchSymbol({0, 0, 66, 30}, ResizingBehavior::stretch, row.value);
}

// Differs from the switch row in its three texts above the slider, a name set 5 lower and arrows
// in the emphasized colour. The value text is handed in ready-made and is not derived from
// row.value, which only places the knob.
void ZovParametricViewBase::drawParameterSliderSymbol(CGRect frame, ResizingBehavior /*resizing*/,
                                                      const SliderRow& row) {
    const FittedCanvas fitted({kRowWidth, itemHeight}, applyScaling({0, 0, kRowWidth, itemHeight}, frame));
    CGContext* context = fitted.context();
    if (!context) {
        return;
    }
    drawRowOutline(*context, row.isActive, row.disabled);
    drawText(*context, row.valueLabelMin, {33, 18, 120, 11}, labelFont(), colorContrast, NSTextAlignment::left);
    drawText(*context, row.valueLabelMax, {248, 18, 120, 11}, labelFont(), colorContrast, NSTextAlignment::right);
    drawText(*context, row.valueLabelParameter, {33, 63, 254, 13}, nameFont(), colorEmphasize, NSTextAlignment::left);
    // The box runs from 101 to 301, so the value is centred on 201, the middle of the row outline
    // (7 + 388 / 2).
    drawText(*context, row.valueLabelValue, {101, 18, 200, 11}, labelFont(), colorEmphasize,
             NSTextAlignment::center);
    if (useMIDI && row.isMidiVisible) {
        const UIColor arrows = colorEmphasize.withAlphaComponent(kFaintAlpha);
        drawLeftArrows(*context, arrows);
        drawMIDILabel(*context, row.valueLabelMIDI, row.isMidiActive);
        drawRightArrows(*context, arrows);
    }
    // As in the switch row, the shifted box stays in force until the routine returns, so the
    // slider has to be drawn last.
    const ChildCanvas box(*context, {33, 30, 339, 30});
    drawSliderSymbol({0, 0, 339, 30}, ResizingBehavior::stretch, row.value);
}

void ZovParametricViewBase::drawSwitchSymbol(CGRect frame, ResizingBehavior /*resizing*/, bool isSwitchOn) {
    const FittedCanvas fitted({66, 30}, applyScaling({0, 0, 66, 30}, frame));
    CGContext* context = fitted.context();
    if (!context) {
        return;
    }
    // One accent serves the knob and the text, and its faint form the track, so the whole switch
    // changes colour with its state.
    const UIColor& accent = isSwitchOn ? colorEmphasize : colorContrast;
    const UIColor faint = accent.withAlphaComponent(kFaintAlpha);
    strokeOnly(*context, styled(UIBezierPath::roundedRect({6, 4, 56, 20}, 5), 2), faint);
    // Both knob positions stay inside the track, which runs from 6 to 62: on covers 42 to 61, off
    // covers 7 to 26.
    const CGRect knob = isSwitchOn ? CGRect{42, 4, 19, 20} : CGRect{7, 4, 19, 20};
    fillAndStroke(*context, styled(UIBezierPath::roundedRect(knob, 5), 2), accent, faint);
    // The text sits on the side the knob leaves free: "ON" ends at 40 before the knob at 42, "OFF"
    // starts at 32 after the knob's end at 26.
    drawText(*context, isSwitchOn ? "ON" : "OFF", isSwitchOn ? CGRect{16, 8, 24, 11} : CGRect{32, 8, 24, 11},
             UIFont::systemFont(11), accent, NSTextAlignment::left);
}

// Expects valueSlider between 0 and 1 and does not limit it; a value outside that range would put
// the knob beyond the track.
void ZovParametricViewBase::drawSliderSymbol(CGRect frame, ResizingBehavior /*resizing*/, double valueSlider) {
    const FittedCanvas fitted({339, 30}, applyScaling({0, 0, 339, 30}, frame));
    CGContext* context = fitted.context();
    if (!context) {
        return;
    }
    const UIColor faint = colorEmphasize.withAlphaComponent(kFaintAlpha);
    // The left edge of the knob: 0 gives 2, 0.5 gives 162.5 and 1 gives 323. With its width of 14
    // the knob then ends at 337, just at the end of the track.
    const double knobX = valueSlider * 321 + 2;
    strokeOnly(*context, styled(UIBezierPath::roundedRect({1, 10, 335, 8}, 4), 2), faint);
    fillAndStroke(*context, styled(UIBezierPath::roundedRect({knobX, 1, 14, 27}, 5), 2), colorEmphasize, faint);
    // The filled part starts at 1 and is knobX wide, so it ends one unit inside the knob: for 0.5
    // it ends at 163.5 with the knob's edge at 162.5. No gap shows between them.
    fillOnly(*context, UIBezierPath::roundedRect({1, 10, knobX, 8}, 4), faint);
}

}  // namespace zov
