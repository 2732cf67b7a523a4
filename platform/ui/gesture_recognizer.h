#pragma once

#include "platform/ui/geometry.h"
#include "platform/ui/touch.h"

#include <functional>
#include <memory>
#include <vector>

namespace platform::ui {

class UIView;

enum class UIGestureRecognizerState { possible, began, changed, ended, cancelled, failed };

// Turns the touches on a view into a gesture and calls its actions as the
// gesture's state changes: continuous gestures (pan, pinch, long press) at
// began, changed, ended and cancelled; discrete ones (tap) once, at ended.
// A recogniser that must wait for another to fail (require(toFail:)) holds
// its recognition until that one fails, and fails when that one succeeds.
// A recogniser takes the touch only if the view under the finger and the
// views up to its own agree (UIView::gestureRecognizerShouldBegin); the
// window then makes the other recognisers of the touch fail, so a touch is
// one gesture. Main thread only.
class UIGestureRecognizer : public std::enable_shared_from_this<UIGestureRecognizer> {
public:
    using Action = std::function<void(UIGestureRecognizer&)>;

    UIGestureRecognizer() = default;
    explicit UIGestureRecognizer(Action action) { addTarget(std::move(action)); }
    virtual ~UIGestureRecognizer() = default;
    UIGestureRecognizer(const UIGestureRecognizer&) = delete;
    UIGestureRecognizer& operator=(const UIGestureRecognizer&) = delete;

    void addTarget(Action action) { actions_.push_back(std::move(action)); }

    UIGestureRecognizerState state() const { return state_; }
    std::shared_ptr<UIView> view() const { return view_.lock(); }
    // The centroid of the gesture's touches in `view`'s coordinates.
    virtual CGPoint location(const UIView* in) const;

    bool isEnabled = true;
    // When the gesture is recognised the view stops getting the touches
    // (it gets touchesCancelled instead).
    bool cancelsTouchesInView = true;

    void require(const std::shared_ptr<UIGestureRecognizer>& toFail);

    // Called by the window for the touches of the recogniser's view.
    virtual void touchesBegan(const UITouchSet& touches, const UIEvent* event);
    virtual void touchesMoved(const UITouchSet& touches, const UIEvent* event);
    virtual void touchesEnded(const UITouchSet& touches, const UIEvent* event);
    virtual void touchesCancelled(const UITouchSet& touches, const UIEvent* event);
    // Back to possible once a gesture is over; subclasses clear their state.
    virtual void reset();
    // True while the recogniser still takes part in the touch sequence.
    bool isTracking() const;
    // True for tap-like recognisers that outlive one touch sequence.
    virtual bool waitsBetweenTouches() const { return false; }

    // Used by the view that holds the recogniser.
    void setView(std::weak_ptr<UIView> view) { view_ = std::move(view); }
    // Used by the window: called when this recogniser takes the touch it
    // follows, before its actions run.
    using RecognitionHandler = std::function<void(UIGestureRecognizer&)>;
    void setRecognitionHandler(RecognitionHandler handler) { onRecognition_ = std::move(handler); }
    // Used by the window: another recogniser took the touch, so a gesture
    // still possible here fails.
    void failForOther();

protected:
    // Moves to `state` and calls the actions when the state calls for it.
    void setState(UIGestureRecognizerState state);
    CGPoint lastLocationInWindow_;

private:
    void dependencyResolved(bool failed);
    void sendActions();

    // False when a view between the finger and this recogniser's view keeps
    // the touch.
    bool viewsAllowRecognition() const;

    std::vector<Action> actions_;
    UIGestureRecognizerState state_ = UIGestureRecognizerState::possible;
    std::weak_ptr<UIView> view_;
    std::weak_ptr<UIView> touchedView_;  // the view the current touch went down in
    RecognitionHandler onRecognition_;
    std::vector<std::weak_ptr<UIGestureRecognizer>> mustFail_;
    std::vector<std::weak_ptr<UIGestureRecognizer>> waitingOnMe_;
    bool pending_ = false;
    UIGestureRecognizerState pendingState_ = UIGestureRecognizerState::possible;
};

}  // namespace platform::ui
