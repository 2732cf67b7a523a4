#pragma once

namespace zov::test {

// An engine that a test can start at settled wet and dry levels, as they
// stand once their 64-sample glide is over, without rendering those
// samples (which would move the line, the LFO and any glide of the delay).
template <class Engine>
struct settled_levels : Engine {
    using Engine::Engine;

    void settle_levels() noexcept {
        this->wet_smoother.step_many(64);
        this->dry_smoother.step_many(64);
    }
};

}  // namespace zov::test
