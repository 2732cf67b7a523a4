#pragma once

#include <utility>

namespace zov {

// Raises an optional callback field of an animation object. It runs from a
// copy, so a callback that assigns the field it was called through (or
// makes its owner clear it) still finishes safely.
template <class Callback, class... Args>
void raiseCallback(const Callback& callback, Args&&... args) {
    if (callback) {
        Callback running = callback;
        running(std::forward<Args>(args)...);
    }
}

}  // namespace zov
