#pragma once

#include "platform/ui/control.h"

namespace platform::ui {

// A horizontal slider: a value between `minimumValue` and `maximumValue`,
// set by dragging the thumb along the track; every change the finger makes
// sends valueChanged.
class UISlider : public UIControl {
public:
    using UIControl::UIControl;

    float value() const { return value_; }
    // Clamped to the range; sends no event (as a program's change doesn't).
    void setValue(float value);
    float minimumValue = 0.0f;
    float maximumValue = 1.0f;
    UIColor minimumTrackTintColor = UIColor::systemBlue();
    UIColor maximumTrackTintColor = UIColor::lightGray();
    UIColor thumbTintColor = UIColor::whiteColor();

    void touchesBegan(const UITouchSet& touches, const UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, const UIEvent* event) override;
    void draw(const CGRect& rect) override;

    static constexpr double thumbRadius = 14.0;

private:
    void track(const UITouchSet& touches);
    float value_ = 0.5f;
};

}  // namespace platform::ui
