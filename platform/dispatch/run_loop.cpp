#include "platform/dispatch/run_loop.h"

#include "platform/dispatch/clock.h"
#include "platform/dispatch/timer.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

namespace platform::dispatch {

namespace {

constexpr std::int64_t kNoDeadline = std::numeric_limits<std::int64_t>::max();
// How often a waiting loop looks at its polled sources, whose producers may
// not wake it (a real-time thread never signals a condition variable).
constexpr auto kSourcePollInterval = std::chrono::milliseconds(1);

std::thread::id& mainThreadId() {
    static std::thread::id id;
    return id;
}

}  // namespace

RunLoop& RunLoop::main() {
    // Never destroyed: blocks still queued at exit may hold objects whose
    // destructors must not run after other statics are gone.
    static RunLoop* const loop = [] {
        mainThreadId() = std::this_thread::get_id();
        return new RunLoop;
    }();
    return *loop;
}

bool RunLoop::isMainThread() {
    main();
    return std::this_thread::get_id() == mainThreadId();
}

RunLoop& RunLoop::current() {
    if (isMainThread()) {
        return main();
    }
    thread_local RunLoop loop;
    return loop;
}

RunLoop::RunLoop() : owner_(std::this_thread::get_id()) {}

RunLoop::~RunLoop() = default;

void RunLoop::perform(std::function<void()> block) {
    const bool foreign = std::this_thread::get_id() != owner_;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({std::move(block), foreign});
    }
    wake_.notify_all();
}

void RunLoop::performAt(std::int64_t deadlineNanos, std::function<void()> block) {
    {
        std::lock_guard lock(mutex_);
        delayed_.emplace(std::make_pair(deadlineNanos, order_++), std::move(block));
    }
    wake_.notify_all();
}

void RunLoop::add(const std::shared_ptr<Timer>& timer) {
    {
        std::lock_guard lock(mutex_);
        timer->nextFireNanos_ = Clock::nowNanos() + timer->intervalNanos_;
        timer->order_ = order_++;
        timers_.push_back(timer);
    }
    wake_.notify_all();
}

void RunLoop::addSource(RunLoopSource* source) {
    std::lock_guard lock(sourcesMutex_);
    sources_.push_back(source);
}

void RunLoop::removeSource(RunLoopSource* source) {
    std::lock_guard lock(sourcesMutex_);
    std::erase(sources_, source);
}

std::size_t RunLoop::runQueued(std::vector<Timer*>& firedThisCall) {
    std::deque<Queued> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(queue_);
    }
    std::size_t handled = 0;
    for (auto& queued : batch) {
        if (queued.foreign) {
            // Other threads keep this call going: the timers keep their rate.
            firedThisCall.clear();
        }
        queued.block();
        queued.block = nullptr;  // release what the block holds before the next one runs
        ++handled;
        // Between blocks, so a long run of blocks does not hold back what
        // came due meanwhile.
        handled += runDue(Clock::nowNanos(), firedThisCall);
    }
    return handled;
}

std::size_t RunLoop::pollSources() {
    std::lock_guard lock(sourcesMutex_);
    std::size_t handled = 0;
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        handled += sources_[i]->perform();
    }
    return handled;
}

std::size_t RunLoop::runDue(std::int64_t now, std::vector<Timer*>& firedThisCall) {
    std::size_t handled = 0;
    for (;;) {
        std::function<void()> delayedBlock;
        std::shared_ptr<Timer> timer;
        std::vector<Timer::Block> released;
        {
            std::lock_guard lock(mutex_);
            // Let go of invalidated timers; their blocks are destroyed below,
            // outside the lock, as they may own objects that use this loop.
            for (auto it = timers_.begin(); it != timers_.end();) {
                if (!(*it)->isValid()) {
                    released.push_back(std::move((*it)->block_));
                    it = timers_.erase(it);
                } else {
                    ++it;
                }
            }
            std::pair<std::int64_t, std::uint64_t> best{kNoDeadline, 0};
            for (const auto& candidate : timers_) {
                const bool alreadyFired = std::find(firedThisCall.begin(), firedThisCall.end(),
                                                    candidate.get()) != firedThisCall.end();
                const std::pair key{candidate->nextFireNanos_, candidate->order_};
                if (!alreadyFired && candidate->nextFireNanos_ <= now && key < best) {
                    best = key;
                    timer = candidate;
                }
            }
            if (!delayed_.empty() && delayed_.begin()->first.first <= now &&
                delayed_.begin()->first < best) {
                timer.reset();
                delayedBlock = std::move(delayed_.begin()->second);
                delayed_.erase(delayed_.begin());
            }
        }
        released.clear();
        if (delayedBlock) {
            delayedBlock();
            ++handled;
            continue;
        }
        if (!timer) {
            return handled;
        }
        firedThisCall.push_back(timer.get());
        timer->fire();
        ++handled;
        if (timer->repeats_) {
            // Measured after the handler: one that outlasts its interval
            // skips the ticks it covered, instead of being due again at
            // once and taking every gap between the blocks.
            const std::int64_t after = std::max(now, Clock::nowNanos());
            std::lock_guard lock(mutex_);
            timer->nextFireNanos_ += timer->intervalNanos_;
            if (timer->nextFireNanos_ <= after) {
                // Fell behind: skip the missed ticks, keep the phase.
                const std::int64_t behind = after - timer->nextFireNanos_;
                timer->nextFireNanos_ += (behind / timer->intervalNanos_ + 1) * timer->intervalNanos_;
            }
        }
    }
}

std::size_t RunLoop::runUntilIdle() {
    // The repeating timers fired since work last came from another thread.
    // Such a timer waits for the next call, so a call ends even when the
    // timers' own work keeps them due; while other threads keep handing
    // over work, the call goes on and so do the timers.
    std::vector<Timer*> firedThisCall;
    std::size_t total = 0;
    for (;;) {
        std::size_t handled = runQueued(firedThisCall);
        if (const std::size_t polled = pollSources(); polled > 0) {
            firedThisCall.clear();  // the sources' producers are other threads
            handled += polled;
        }
        handled += runDue(Clock::nowNanos(), firedThisCall);
        if (handled == 0) {
            return total;
        }
        total += handled;
    }
}

std::int64_t RunLoop::nextDeadline() const {
    std::lock_guard lock(mutex_);
    std::int64_t next = kNoDeadline;
    for (const auto& timer : timers_) {
        if (timer->isValid()) {
            next = std::min(next, timer->nextFireNanos_);
        }
    }
    if (!delayed_.empty()) {
        next = std::min(next, delayed_.begin()->first.first);
    }
    return next;
}

bool RunLoop::hasPendingWork() const {
    std::lock_guard lock(mutex_);
    return !queue_.empty();
}

void RunLoop::waitReal(std::int64_t untilNanos) {
    bool polling = false;
    {
        std::lock_guard lock(sourcesMutex_);
        polling = !sources_.empty();
    }
    std::unique_lock lock(mutex_);
    if (!queue_.empty() || stopped_) {
        return;
    }
    auto wait = std::chrono::nanoseconds(std::max<std::int64_t>(0, untilNanos - Clock::nowNanos()));
    if (polling) {
        wait = std::min<std::chrono::nanoseconds>(wait, kSourcePollInterval);
    }
    wake_.wait_for(lock, wait, [this] { return !queue_.empty() || stopped_; });
}

void RunLoop::run(double seconds) {
    const std::int64_t end = Clock::nowNanos() + Clock::toNanos(seconds);
    if (Clock::isManual()) {
        for (;;) {
            runUntilIdle();
            const std::int64_t next = nextDeadline();
            if (next > end) {
                break;
            }
            Clock::setManualNanos(std::max(next, Clock::nowNanos()));
        }
        Clock::setManualNanos(end);
        runUntilIdle();
        return;
    }
    for (;;) {
        runUntilIdle();
        if (Clock::nowNanos() >= end) {
            return;
        }
        waitReal(std::min(end, nextDeadline()));
    }
}

bool RunLoop::runUntil(const std::function<bool()>& done, double timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::nanoseconds(Clock::toNanos(timeoutSeconds));
    for (;;) {
        runUntilIdle();
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, kSourcePollInterval, [this] { return !queue_.empty(); });
    }
}

bool RunLoop::takeStop() {
    std::lock_guard lock(mutex_);
    return std::exchange(stopped_, false);
}

void RunLoop::run() {
    // A stop given before this run began ends it before its first pass.
    while (!takeStop()) {
        runUntilIdle();
        const std::int64_t next = nextDeadline();
        waitReal(Clock::isManual() ? Clock::nowNanos() + 1'000'000
                                   : std::min(next, Clock::nowNanos() + 100'000'000));
    }
}

void RunLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    wake_.notify_all();
}

void RunLoop::reset() {
    std::deque<Queued> queue;
    std::multimap<std::pair<std::int64_t, std::uint64_t>, std::function<void()>> delayed;
    std::vector<std::shared_ptr<Timer>> timers;
    {
        std::lock_guard lock(mutex_);
        queue.swap(queue_);
        delayed.swap(delayed_);
        timers.swap(timers_);
        stopped_ = false;
    }
    for (auto& timer : timers) {
        timer->invalidate();
        timer->block_ = nullptr;
    }
}

}  // namespace platform::dispatch
