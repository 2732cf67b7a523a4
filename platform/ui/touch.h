#pragma once

#include "platform/ui/geometry.h"

#include <memory>
#include <vector>

namespace platform::ui {

class UIView;
class UIWindow;

enum class UITouchPhase { began, moved, stationary, ended, cancelled };

// One finger on the screen, as the window delivers it: where it is in the
// window, the view it went down in, and how many quick taps led up to it.
class UITouch {
public:
    UITouchPhase phase = UITouchPhase::began;
    CGPoint locationInWindow;
    CGPoint previousLocationInWindow;
    int tapCount = 1;
    double timestamp = 0.0;
    std::weak_ptr<UIView> view;
    std::weak_ptr<UIWindow> window;

    // The location in `view`'s coordinates (in the window's when null).
    CGPoint location(const UIView* in) const;
    CGPoint previousLocation(const UIView* in) const;
};

using UITouchSet = std::vector<std::shared_ptr<UITouch>>;

// The event that carries a set of touches.
struct UIEvent {
    double timestamp = 0.0;
    UITouchSet allTouches;
};

// Something that takes touches: views and view controllers. A touch a
// responder does not take goes on to its next responder.
class UIResponder {
public:
    virtual ~UIResponder() = default;

    virtual UIResponder* nextResponder() const { return nullptr; }

    virtual void touchesBegan(const UITouchSet& touches, const UIEvent* event);
    virtual void touchesMoved(const UITouchSet& touches, const UIEvent* event);
    virtual void touchesEnded(const UITouchSet& touches, const UIEvent* event);
    virtual void touchesCancelled(const UITouchSet& touches, const UIEvent* event);
};

}  // namespace platform::ui
