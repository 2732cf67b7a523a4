/*
 * Plays animators along one frame count. The timer calls tick(), which advances the count and runs
 * animate(); that adds the animators now due from the sorted `_animators` to `_animatedItems`,
 * advances those running and drops the finished. The two lists are separate, so an animator taken
 * off the timeline while running still plays on. animate() ends the run by comparing the count
 * with `_maxFrames`.
 */
#include "common/animation/animation_sequencer.h"

#include "common/animation/frame_math.h"
#include "common/animation/raise_callback.h"
#include "platform/line_sink.h"

#include <algorithm>

namespace zov {

std::shared_ptr<AnimationSequencer> AnimationSequencer::create() {
    return std::make_shared<AnimationSequencer>();
}

void AnimationSequencer::add(std::shared_ptr<Animator> item, std::int64_t frame) {
    if (!item) {
        platform::printLine("FEHLER: Das Animator Objekt ist ungültig.");
        return;
    }
    item->setStartFrame(frame);
    _animators.push_back(std::move(item));
    // findAnimators() and seek() use `_currentIndex` as a position in start order, so the list
    // must be sorted after each addition, with the new start frame already set.
    std::stable_sort(_animators.begin(), _animators.end(), [](const auto& a, const auto& b) {
        return a->getStartFrame() < b->getStartFrame();
    });
    calculateFrames();
}

void AnimationSequencer::remove(const std::shared_ptr<Animator>& item) {
    if (item) {
        const auto found = std::find(_animators.begin(), _animators.end(), item);
        if (found != _animators.end()) {
            _animators.erase(found);
        }
    }
    calculateFrames();
}

void AnimationSequencer::removeAll() {
    _animators.clear();
    // calculateFrames() can only raise the end frame, so it is cleared here.
    _maxFrames = 0;
}

std::int64_t AnimationSequencer::getCount() const {
    return static_cast<std::int64_t>(_animators.size());
}

std::int64_t AnimationSequencer::getCurrentCount() const {
    return static_cast<std::int64_t>(_animatedItems.size());
}

std::int64_t AnimationSequencer::getCurrentFrame() const { return _currentFrame; }

std::int64_t AnimationSequencer::getCurrentIndex() const { return _currentIndex; }

void AnimationSequencer::start() {
    _timer.start(static_cast<double>(interval), *this, &AnimationSequencer::tick);
}

void AnimationSequencer::tick() {
    _currentFrame = addFrames(_currentFrame, 1);
    animate();
}

void AnimationSequencer::stop() { reset(); }

void AnimationSequencer::reset() {
    _timer.stop();
    _currentIndex = 0;
    _currentFrame = 0;
}

void AnimationSequencer::pause() { _suspended = true; }

void AnimationSequencer::continue_() { _suspended = false; }

void AnimationSequencer::rewind() {
    for (const auto& animator : _animators) {
        animator->rewind();
    }
}

void AnimationSequencer::seek(std::int64_t frame) {
    _currentFrame = frame;
    _currentIndex = 0;
    if (frame > _maxFrames) {
        stop();
        return;
    }
    // In a sorted list the number of animators stopped is also the index of the first one rewound:
    // with starts 1, 5 and 9, seek(5) stops one and leaves the index at 1.
    for (const auto& animator : _animators) {
        if (animator->getStartFrame() < frame) {
            animator->stop();
            _currentIndex += 1;
        } else {
            animator->rewind();
        }
    }
}

void AnimationSequencer::animate() {
    if (_suspended) {
        return;
    }
    if (_animators.empty()) {
        platform::printLine("WARNUNG: Es sind keine Animator Objekte definiert.");
        return;
    }
    // A callback may release the last outside owner; this reference keeps the sequencer valid
    // until the call returns.
    const auto keepAlive = weak_from_this().lock();
    findAnimators();
    // Every animator running as the tick begins is visited once, whatever
    // the callbacks do to the list.
    const auto snapshot = _animatedItems;
    for (const auto& animator : snapshot) {
        raiseCallback(onAnimation, *this, animator);
        animator->animate();
        if (animator->isFinished()) {
            const auto found = std::find(_animatedItems.begin(), _animatedItems.end(), animator);
            if (found != _animatedItems.end()) {
                _animatedItems.erase(found);
            }
        }
    }
    // The callback runs before stop() zeroes the frame count, so it can still read the frame the
    // run ended on.
    if (_currentFrame >= _maxFrames) {
        raiseCallback(onFinished, *this);
        stop();
    }
}

void AnimationSequencer::findAnimators() {
    // The scan starts where the last one scheduled something; a position that
    // removals left beyond the end finds nothing.
    for (std::int64_t i = std::max<std::int64_t>(_currentIndex, 0); i < getCount(); ++i) {
        const auto& animator = _animators[static_cast<std::size_t>(i)];
        // Comparing with >= also picks up animators whose start frame went by during a pause. The
        // index stays on the last one found, so the next scan meets it again and scheduleItem()
        // ignores the repeat.
        if (_currentFrame >= animator->getStartFrame() && !animator->isFinished()) {
            _currentIndex = i;
            scheduleItem(animator);
        }
    }
}

void AnimationSequencer::scheduleItem(const std::shared_ptr<Animator>& item) {
    if (std::find(_animatedItems.begin(), _animatedItems.end(), item) == _animatedItems.end()) {
        _animatedItems.push_back(item);
    }
}

void AnimationSequencer::calculateFrames() {
    for (const auto& animator : _animators) {
        // 20 frames placed at 10 end at 30; an end frame already at 50 stays 50.
        const std::int64_t end = addFrames(animator->getStartFrame(), animator->getFrames());
        if (end > _maxFrames) {
            _maxFrames = end;
        }
    }
}

}  // namespace zov
