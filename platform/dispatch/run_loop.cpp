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
// How long a loop naps while a source says it has work that its last pass
// could not do (a writer in the middle of its message), and how often
// runUntil() asks its question, whose answer no one signals.
constexpr std::int64_t kNapNanos = 1'000'000;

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
    wakeup_.signal();
}

void RunLoop::performAt(std::int64_t deadlineNanos, std::function<void()> block) {
    {
        std::lock_guard lock(mutex_);
        delayed_.emplace(std::make_pair(deadlineNanos, order_++), std::move(block));
    }
    wakeup_.signal();
}

void RunLoop::add(const std::shared_ptr<Timer>& timer) {
    {
        std::lock_guard lock(mutex_);
        timer->nextFireNanos_ = Clock::nowNanos() + timer->intervalNanos_;
        timer->order_ = order_++;
        timers_.push_back(timer);
    }
    wakeup_.signal();
}

void RunLoop::addSource(RunLoopSource* source) {
    auto entry = std::make_shared<SourceEntry>();
    entry->source = source;
    {
        std::lock_guard lock(sourcesMutex_);
        sources_.push_back(std::move(entry));
    }
    wakeup_.signal();  // it may hold work already
}

void RunLoop::removeSource(RunLoopSource* source) {
    std::unique_lock lock(sourcesMutex_);
    const auto found = std::find_if(sources_.begin(), sources_.end(),
                                    [source](const auto& entry) { return entry->source == source; });
    if (found == sources_.end()) {
        return;
    }
    const std::shared_ptr<SourceEntry> entry = *found;
    sources_.erase(found);
    entry->removed = true;
    // Only a call of this very source on the loop's thread is waited for,
    // and never by that thread itself.
    const auto self = std::this_thread::get_id();
    sourceDone_.wait(lock, [&entry, self] { return entry->performing == 0 || entry->performer == self; });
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
    std::vector<std::shared_ptr<SourceEntry>> entries;
    {
        std::lock_guard lock(sourcesMutex_);
        entries = sources_;
    }
    const auto self = std::this_thread::get_id();
    std::size_t handled = 0;
    for (const auto& entry : entries) {
        {
            std::lock_guard lock(sourcesMutex_);
            if (entry->removed) {
                continue;  // removed by an earlier source's work in this pass
            }
            ++entry->performing;
            entry->performer = self;
        }
        // Counted out however perform() ends: a host's observer may throw.
        struct Done {
            RunLoop& loop;
            SourceEntry& entry;
            ~Done() {
                bool waited = false;
                {
                    std::lock_guard lock(loop.sourcesMutex_);
                    waited = --entry.performing == 0 && entry.removed;
                }
                if (waited) {
                    loop.sourceDone_.notify_all();
                }
            }
        } done{*this, *entry};
        handled += entry->source->perform();
    }
    return handled;
}

bool RunLoop::sourcesHaveWork() {
    std::lock_guard lock(sourcesMutex_);
    return std::any_of(sources_.begin(), sources_.end(), [](const auto& entry) { return entry->source->hasWork(); });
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

std::size_t RunLoop::timerCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(timers_.begin(), timers_.end(), [](const auto& timer) { return timer->isValid(); }));
}

void RunLoop::waitReal(std::int64_t untilNanos, bool endsOnStop) {
    // Counted in as a sleeper before looking: whatever is queued, posted or
    // scheduled from here on wakes the sleep below, whatever was before is
    // seen here. The next deadline is one of the things looked at: a timer
    // or a delayed block given by another thread just before this sleep
    // ends it in time.
    const std::uint32_t seen = wakeup_.prepare();
    bool work = false;
    {
        std::lock_guard lock(mutex_);
        // A stop is work only for run(), which takes it; any other run
        // leaves it for the next run() and sleeps as before.
        work = !queue_.empty() || (endsOnStop && stopped_);
    }
    if (work) {
        wakeup_.cancel();
        return;
    }
    const std::int64_t until = std::min(untilNanos, nextDeadline());
    const bool sourceWork = sourcesHaveWork();
    if (until == kNoDeadline && !sourceWork) {
        // Nothing is due: only new work ends the sleep.
        wakeup_.sleep(seen);
        return;
    }
    std::int64_t nanos = std::max<std::int64_t>(0, until - Clock::nowNanos());
    if (nanos > 0 && sourceWork) {
        // Work that the pass just made could not do (a render thread in the
        // middle of writing its message) or that came since: a short nap
        // that any new work ends, not a spin.
        nanos = std::min(nanos, kNapNanos);
    }
    wakeup_.sleep(seen, nanos);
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
        waitReal(end, false);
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
        // `done` may turn on work that no one signals: asked again soon.
        waitReal(Clock::nowNanos() + kNapNanos, false);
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
        // On the real clock it sleeps until something is queued, comes due
        // or is signalled; the manual clock moves without a signal.
        waitReal(Clock::isManual() ? Clock::nowNanos() + 1'000'000 : kNoDeadline, true);
    }
}

void RunLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    wakeup_.signal();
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
