/*
 * Steps through a list of animators by index from a single timer. Each tick picks the current
 * animator, announces it, then either advances it by a frame or starts it on its own timer, and
 * moves the index by _direction. Reaching the end raises onFinished and then resets timer and
 * index, while the list is kept for another start().
 */
#include "common/animation/animator_chain.h"

#include "common/animation/raise_callback.h"
#include "platform/line_sink.h"

#include <algorithm>

namespace zov {

std::shared_ptr<AnimatorChain> AnimatorChain::create() { return std::make_shared<AnimatorChain>(); }

void AnimatorChain::add(std::shared_ptr<Animator> item) {
    if (item) {
        _animators.push_back(std::move(item));
    }
}

void AnimatorChain::remove(const std::shared_ptr<Animator>& item) {
    if (!item) {
        return;
    }
    const auto found = std::find(_animators.begin(), _animators.end(), item);
    if (found != _animators.end()) {
        _animators.erase(found);
    }
}

void AnimatorChain::removeAll() {
    // Stopping first also returns the index to 0, so no old position is left over for a list
    // filled later.
    stop();
    _animators.clear();
}

std::int64_t AnimatorChain::getCount() const {
    return static_cast<std::int64_t>(_animators.size());
}

std::int64_t AnimatorChain::getCurrentIndex() const { return _currentIndex; }

std::shared_ptr<Animator> AnimatorChain::getCurrentItem() const {
    // Inside onFinished of a forward run the index equals the count, so this returns null there.
    if (_currentIndex < 0 || _currentIndex >= getCount()) {
        return nullptr;
    }
    return _animators[static_cast<std::size_t>(_currentIndex)];
}

void AnimatorChain::start() {
    _timer.start(static_cast<double>(interval), *this, &AnimatorChain::animate);
}

void AnimatorChain::stop() { reset(); }

void AnimatorChain::reset() {
    _timer.stop();
    _currentIndex = 0;
}

void AnimatorChain::setBackwards(bool direction) { _direction = direction ? -1 : 1; }

void AnimatorChain::animate() {
    if (_animators.empty()) {
        platform::printLine("WARNUNG: Es sind keine Animator Objekte definiert.");
        return;
    }
    const auto keepAlive = weak_from_this().lock();
    const std::int64_t last = getCount() - 1;
    if (_currentIndex < 0 || _currentIndex > last) {
        // Entries removed earlier can leave the index beyond the list; the chain then goes on with
        // the last one.
        _currentIndex = last;
    }
    // A copy of the pointer, because the callback may remove this entry and the animator is still
    // used below.
    const auto animator = _animators[static_cast<std::size_t>(_currentIndex)];
    raiseCallback(onAnimation, *this, animator);
    if (async) {
        animator->start();
        _currentIndex += _direction;
    } else {
        animator->animate();
        // An animator that was already finished ignores the tick and is passed over, costing the
        // chain one tick.
        if (animator->isFinished()) {
            _currentIndex += _direction;
        }
    }
    // Backwards from index 2, the chain plays 2 and 1 and ends on stepping to 0.
    const bool pastTheEnd = _direction > 0 ? _currentIndex >= getCount() : _currentIndex <= 0;
    if (pastTheEnd) {
        raiseCallback(onFinished, *this);
        // Runs after the callback, so a start() made inside onFinished is cancelled here.
        stop();
    }
}

}  // namespace zov
