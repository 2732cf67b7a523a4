#pragma once

#include "platform/ui/gesture_recognizer.h"

namespace platform::dispatch {
class Timer;
}

namespace platform::ui {

// Recognises a number of quick taps in one place: each tap lifts within
// 10 points of where it went down, and the next one goes down within
// 0.35 s, or the gesture fails (on the current run loop's clock).
class UITapGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    ~UITapGestureRecognizer() override;

    int numberOfTapsRequired = 1;

    static constexpr double maximumTapInterval = 0.35;  // seconds between lift and next touch
    static constexpr double allowableMovement = 10.0;   // points

    void touchesBegan(const UITouchSet& touches, const UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, const UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, const UIEvent* event) override;
    void reset() override;
    bool waitsBetweenTouches() const override { return true; }

private:
    void stopTimer();

    int taps_ = 0;
    CGPoint start_;
    std::shared_ptr<dispatch::Timer> timer_;
};

}  // namespace platform::ui
