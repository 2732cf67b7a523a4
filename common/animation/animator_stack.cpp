/*
 * Ticks a group of animators together by calling their animate() directly. Finished ones leave the
 * list, and a tick that advances none ends the stack, which also empties it. A new round therefore
 * needs add() again before start().
 */
#include "common/animation/animator_stack.h"

#include "common/animation/raise_callback.h"

#include <algorithm>

namespace zov {

std::shared_ptr<AnimatorStack> AnimatorStack::create() { return std::make_shared<AnimatorStack>(); }

void AnimatorStack::add(std::shared_ptr<Animator> item) {
    if (item) {
        _animators.push_back(std::move(item));
    }
}

std::int64_t AnimatorStack::getCount() const {
    return static_cast<std::int64_t>(_animators.size());
}

// Returns a copy, so the caller can walk it while ticks change the list.
std::vector<std::shared_ptr<Animator>> AnimatorStack::getItems() const { return _animators; }

void AnimatorStack::start() {
    _timer.start(static_cast<double>(interval), *this, &AnimatorStack::animate);
}

void AnimatorStack::stop() { reset(); }

void AnimatorStack::reset() {
    _timer.stop();
    _animators.clear();
}

void AnimatorStack::animate() {
    const auto keepAlive = weak_from_this().lock();
    // Callbacks may change the list; this tick visits the animators it began with.
    const auto snapshot = _animators;
    bool advanced = false;
    for (const auto& animator : snapshot) {
        // Also covers an animator added twice: once its first visit ends it, the second visit is
        // skipped.
        if (animator->isFinished()) {
            continue;
        }
        raiseCallback(onAnimation, *this, animator);
        animator->animate();
        // Set even when this tick ends the animator, so onFinished comes one tick later. A lone
        // animator of 2 frames is advanced on ticks 1 to 3, and tick 4 ends the stack.
        advanced = true;
        if (animator->isFinished()) {
            // A callback may already have taken it out; then there is nothing to drop.
            const auto found = std::find(_animators.begin(), _animators.end(), animator);
            if (found != _animators.end()) {
                _animators.erase(found);
                raiseCallback(onRemovedItem, *this, animator);
            }
        }
    }
    if (!advanced) {
        raiseCallback(onFinished, *this);
        // Clears the list after the callback, so animators added inside onFinished are dropped
        // too.
        stop();
    }
}

}  // namespace zov
