#pragma once

#include "editor/zov_parametric_view_base.h"
#include "editor/zov_parametric_view_delegate.h"
#include "editor/zov_parametric_view_owner.h"
#include "platform/ui/control.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zov {

// The parameter panel of the plug-in editor: a control that owns the
// panel's state and drawing core, shows the audio unit's parameter values
// as normalised row values, and reports what the user edits through its
// delegate. The view controller that shows it is both its owner (the
// source of the parameters) and its delegate; the panel refers to both
// without owning them. Main thread only.
class ZovParametricView : public platform::ui::UIControl {
public:
    // The signal colour starts as the complement of the initial emphasis
    // colour and keeps it whatever setColor() does later.
    explicit ZovParametricView(const platform::ui::CGRect& frame = {});

    std::shared_ptr<ZovParametricViewOwner> viewController() const { return viewController_.lock(); }
    // Also hands the controller to the drawing state.
    void setViewController(const std::shared_ptr<ZovParametricViewOwner>& controller);

    std::weak_ptr<ZovParametricViewDelegate> delegate;

    ZovParametricViewBase& baseClass() { return baseClass_; }
    const ZovParametricViewBase& baseClass() const { return baseClass_; }

    // Lines and texts that follow the display contrast turn the grey
    // 1 - contrast (not limited), and the panel is redrawn.
    void setContrast(double contrast);
    // The caption at the right of the title; redraws.
    void setCaption(const std::string& name);
    // The emphasis colour; redraws.
    void setColor(const platform::ui::UIColor& color);

    // Takes a value the audio unit reports for the parameter at `address`.
    // Address 0 (display contrast) goes to the delegate as option 0 first,
    // even while a touch is down. Unless a touch is down, the row of a
    // parameter below address 10000 takes the value normalised by the
    // parameter's range and the panel is redrawn; assignments (10000 and
    // up) change nothing here. Without a controller it prints "View
    // controller is nil!", without a delegate "Delegate is nil!", and does
    // nothing else.
    void setParameter(std::int64_t address, float value);

    // Draws the panel fitted into `rect`; nothing while hidden.
    void draw(const platform::ui::CGRect& rect) override;

    // One finger edits the panel. The touch-down picks what the touch edits
    // from the touch areas of the panel as it stands, drawn yet or not (the
    // areas a drawing of its bounds leaves behind), tried in this order: the
    // expert button, the scrollbar, the list and in it a row's slider or
    // MIDI area; a touch that hits any of them keeps the controller's pan
    // gesture off the view until it ends. A drag then scrolls the list
    // (option 1000 to the delegate on every move), sets the row's value or
    // changes the MIDI controller assigned to the row's parameter (reported
    // as address + 10000), always measured from the touch-down point: 800
    // view points down or left take a value from 1 to 0 (20 for a switch,
    // 1600 for an assignment). Only the first touch of a set counts. Without
    // a controller or a delegate each entry prints "View controller is
    // nil!" or "Delegate is nil!" and ignores the touch.
    void touchesBegan(const platform::ui::UITouchSet& touches, const platform::ui::UIEvent* event) override;
    void touchesMoved(const platform::ui::UITouchSet& touches, const platform::ui::UIEvent* event) override;
    void touchesEnded(const platform::ui::UITouchSet& touches, const platform::ui::UIEvent* event) override;
    // Ends the touch as touchesEnded() does.
    void touchesCancelled(const platform::ui::UITouchSet& touches, const platform::ui::UIEvent* event) override;
    using UIControl::hitTest;
    // A touch that edits something (a row, the scrollbar, the list, the
    // expert button) stays the panel's: the editor's pan and long press do
    // not take it, taps still may. A touch beside every touch area is left
    // to the editor's gestures.
    bool gestureRecognizerShouldBegin(const platform::ui::UIGestureRecognizer& recognizer) override;

    // (real - min) / (max - min) held within 0 to 1; 0 for an empty range
    // and for a value that is not a number.
    static float realValueToNormal(float realVal, float minVal, float maxVal);
    // normal x (max - min) + min held within min to max; 0 for an empty range.
    static float normalValueToReal(float normalVal, float minVal, float maxVal);

    // True from a touch-down until the touch ends: the rows then follow the
    // finger, not the audio unit.
    bool isLocked() const { return isLocked_; }
    // What the current touch edits: "", "expert", "scroll", "view",
    // "value" or "midi" followed by the row index.
    std::string currentEditingMode() const;

    // Horizontal canvas-to-view factor, refreshed by every touch move.
    double scaler = 1.0;

private:
    enum class Mode { none, expert, scroll, view, value, midi };

    // The controller when both it and the delegate are set; else prints
    // which is missing and gives null.
    std::shared_ptr<ZovParametricViewOwner> checkedController() const;
    // The first touch's location in canvas units.
    platform::ui::CGPoint canvasLocation(const platform::ui::UITouchSet& touches) const;
    void setCurrentMode(platform::ui::CGPoint location);
    static bool hitTest(platform::ui::CGPoint location, const platform::ui::UIBezierPath& path);
    // What a row's normalised value means to the unit.
    static float realValueFor(const platform::audiounit::AUParameter& parameter, double normal);

    std::weak_ptr<ZovParametricViewOwner> viewController_;
    bool isLocked_ = false;
    Mode mode_ = Mode::none;
    std::size_t modeIndex_ = 0;  // the row of a "value" or "midi" mode
    ZovParametricViewBase baseClass_;
    platform::ui::CGPoint startLocation_;  // touch-down, canvas units
    double valueParameter_ = 0.0;          // the edited value at touch-down, normalised
    double valueOffset_ = 0.0;             // the scroll position at touch-down
};

}  // namespace zov
