#pragma once

#include "common/animation/animation_timer.h"
#include "common/animation/animator.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zov {

// A frame timeline for animators. Each animator is placed at a start frame;
// every timer tick adds one to the frame counter, picks up the animators whose
// start frame has been reached, advances every running animator by one frame,
// drops those that have finished, and ends the run (`onFinished`, then stop)
// once the counter reaches the end frame of the timeline.
//
// An animator of F frames placed at frame s >= 1 plays on the ticks of frames
// s to s + F, its end frame. One placed at frame 0 plays from the tick of
// frame 1, so when it ends last the run ends on the tick of frame F, before
// its finishing tick. The end frame only grows as animators are added or
// removed; removeAll() returns it to 0.
//
// Main thread (the thread that called start()) only; hold sequencers in a
// std::shared_ptr (create()).
class AnimationSequencer : public std::enable_shared_from_this<AnimationSequencer> {
public:
    using AnimatorCallback = std::function<void(AnimationSequencer& sequencer,
                                                const std::shared_ptr<Animator>& animator)>;
    using SequencerCallback = std::function<void(AnimationSequencer& sequencer)>;

    static constexpr float kDefaultInterval = 0.005f;

    static std::shared_ptr<AnimationSequencer> create();

    AnimationSequencer() = default;
    virtual ~AnimationSequencer() = default;
    AnimationSequencer(const AnimationSequencer&) = delete;
    AnimationSequencer& operator=(const AnimationSequencer&) = delete;

    // Places the animator at `frame` (it is the animator's start frame from
    // now on) and keeps the timeline sorted by start frame; animators with
    // equal start frames keep the order of addition. Null prints
    // "FEHLER: Das Animator Objekt ist ungültig." and adds nothing.
    virtual void add(std::shared_ptr<Animator> item, std::int64_t frame);
    // Takes the first entry that is this same animator off the timeline (an
    // animator not on it changes nothing) and recomputes the end frame.
    // Running animators keep running.
    virtual void remove(const std::shared_ptr<Animator>& item);
    // Empties the timeline and sets the end frame to 0; the timer, the
    // running animators, the frame counter and the index stay as they are.
    virtual void removeAll();

    virtual std::int64_t getCount() const;         // animators on the timeline
    virtual std::int64_t getCurrentCount() const;  // running animators
    virtual std::int64_t getCurrentFrame() const;
    virtual std::int64_t getCurrentIndex() const;
    std::int64_t getMaxFrames() const { return _maxFrames; }

    // Starts ticking every `interval` seconds on the calling thread's run
    // loop from the frame where the sequencer stands (0 after every stop),
    // replacing a timer that is already running.
    virtual void start();
    // Stops the timer and returns the frame counter and the index to 0. The
    // pause flag, the timeline and the running animators survive.
    virtual void stop();
    // While paused the timer keeps counting frames but nothing plays.
    virtual void pause();
    // Ends a pause (`continue` is a C++ keyword).
    virtual void continue_();
    // Rewinds every animator of the timeline so that each can play again.
    virtual void rewind();
    // Positions the timeline at `frame`: animators that start before it are
    // stopped, the others rewound; a frame beyond the end frame stops the
    // sequencer instead.
    virtual void seek(std::int64_t frame);
    // One tick at the current frame; the timer advances the frame before it
    // calls this.
    virtual void animate();
    // Raises the end frame to the furthest start frame plus frame count.
    virtual void calculateFrames();

    bool isTimerRunning() const { return _timer.isRunning(); }
    bool isSuspended() const { return _suspended; }

    float interval = kDefaultInterval;  // seconds, read by start()
    AnimatorCallback onAnimation;       // before each running animator is advanced
    SequencerCallback onFinished;       // the tick that reaches the end frame

private:
    void tick();
    void findAnimators();
    void scheduleItem(const std::shared_ptr<Animator>& item);
    void reset();

    AnimationTimer _timer;
    std::int64_t _currentFrame = 0;
    std::int64_t _maxFrames = 0;
    std::vector<std::shared_ptr<Animator>> _animators;
    std::vector<std::shared_ptr<Animator>> _animatedItems;
    std::int64_t _currentIndex = 0;
    bool _suspended = false;
};

}  // namespace zov
