#pragma once

#include "platform/ui/view.h"

#include <functional>
#include <vector>

namespace platform::ui {

// The events a control reports to its targets.
enum class UIControlEvent {
    touchDown,
    touchUpInside,
    touchUpOutside,
    touchCancel,
    valueChanged,
    editingChanged,
};

// A view that reports what the user does to it as control events, each to
// the actions added for it, in the order they were added. The action gets
// the control as its sender.
class UIControl : public UIView {
public:
    using UIView::UIView;
    using Action = std::function<void(UIControl& sender)>;

    void addTarget(Action action, UIControlEvent event);
    void sendActions(UIControlEvent event);

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool isHighlighted() const { return highlighted_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);

    // Touch tracking: down highlights, lifting inside sends touchUpInside.
    void touchesBegan(const UITouchSet& touches, const UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, const UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, const UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, const UIEvent* event) override;
    // A touch on an enabled control is the control's: the gestures of the
    // views around it do not take it.
    bool gestureRecognizerShouldBegin(const UIGestureRecognizer& recognizer) override;

protected:
    bool touchIsInside(const UITouchSet& touches) const;

private:
    std::vector<std::pair<UIControlEvent, Action>> actions_;
    bool enabled_ = true;
    bool highlighted_ = false;
    bool selected_ = false;
};

}  // namespace platform::ui
