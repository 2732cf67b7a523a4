#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform::dispatch {

class RunLoop;

// A repeating or one-shot timer that fires on the run loop it was scheduled
// on. The run loop keeps the timer, and with it everything its block holds,
// alive until the timer is invalidated (a one-shot timer invalidates itself
// after firing).
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Block = std::function<void(Timer&)>;

    // Schedules on the run loop of the calling thread. Intervals below 0.1 ms
    // are raised to 0.1 ms, as a zero interval would spin.
    static std::shared_ptr<Timer> scheduledTimer(double interval, bool repeats, Block block);
    static std::shared_ptr<Timer> scheduledTimer(RunLoop& loop, double interval, bool repeats,
                                                 Block block);

    // Stops the timer for good; callable from inside its own block. The run
    // loop lets go of the block on its next pass.
    void invalidate();
    bool isValid() const;

    double timeInterval() const { return static_cast<double>(intervalNanos_) * 1e-9; }
    bool repeats() const { return repeats_; }

    // Runs the block now, outside the schedule; a one-shot timer is then done.
    void fire();

    Timer(std::int64_t intervalNanos, bool repeats, Block block);

private:
    friend class RunLoop;

    std::int64_t intervalNanos_;
    bool repeats_;
    Block block_;
    std::int64_t nextFireNanos_ = 0;
    std::uint64_t order_ = 0;
    std::atomic<bool> valid_{true};
};

}  // namespace platform::dispatch
