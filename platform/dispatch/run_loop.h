#pragma once

#include "platform/dispatch/wakeup.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace platform::dispatch {

class Timer;

// Something a run loop looks at on every pass, such as a real-time mailbox.
// perform() does the pending work and says how many items it handled.
// hasWork() says, cheaply and without waiting, whether perform() has
// something to do; a loop with nothing else to do sleeps only while every
// source says no. Whoever gives a source work (a render thread posting to
// its mailbox) then wakes the loop with RunLoop::signal().
class RunLoopSource {
public:
    virtual ~RunLoopSource() = default;
    virtual std::size_t perform() = 0;
    virtual bool hasWork() const = 0;
};

// An event loop bound to one thread: queued blocks, blocks due at a clock
// time, repeating timers and sources, all run on the owning thread.
//
// The main run loop belongs to the thread that first asked for it (the
// process's main thread in an executable, the test thread in a test). A host
// or a test drains it with runUntilIdle(), runs it for a stretch of clock
// time with run(seconds), or until stop() with run(). While it runs with
// nothing to do, it sleeps until something is queued, a timer or delayed
// block comes due, or a source's producer signals: an idle loop takes no
// time of its own.
class RunLoop {
public:
    static RunLoop& main();
    // The main run loop on the main thread; otherwise this thread's own loop.
    static RunLoop& current();
    static bool isMainThread();

    RunLoop();
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // Any thread: queues a block to run on this loop's next pass, in order.
    void perform(std::function<void()> block);
    // Any thread: runs the block once the clock reaches `deadlineNanos`.
    void performAt(std::int64_t deadlineNanos, std::function<void()> block);

    void add(const std::shared_ptr<Timer>& timer);

    // Sources are looked at on every pass until removed; the caller keeps
    // them alive while registered. Any thread but the render thread. No
    // lock is held while a source performs, so neither call waits on the
    // work of a source, not even one that runs host code that waits on the
    // caller: adding never waits, and removing waits only while the loop's
    // thread is inside that very source's perform() (the caller may free
    // the source once this returns). From the loop's own thread, the
    // source's own perform() included, removal returns at once, and the
    // source is not performed again.
    void addSource(RunLoopSource* source);
    void removeSource(RunLoopSource* source);

    // Any thread, the render thread included: wakes the loop if it sleeps,
    // so that it looks at its sources. Never allocates, locks or waits.
    void signal() noexcept { wakeup_.signal(); }

    // Runs queued blocks, due timers, due delayed blocks and sources until
    // nothing is left to do at the current clock time. What comes due is run
    // between blocks too. A repeating timer fires once per call, unless
    // work from other threads keeps the call going: then it keeps its rate.
    // Returns the number of items run.
    std::size_t runUntilIdle();

    // Runs for `seconds` of clock time. On the manual clock the clock is moved
    // from one deadline to the next, so every timer fires exactly as often as
    // its interval fits; on the real clock the thread sleeps in between.
    void run(double seconds);

    // Runs until `done` returns true or `timeoutSeconds` of real time pass;
    // for waiting on work that finishes on other threads. Returns `done()`.
    bool runUntil(const std::function<bool()>& done, double timeoutSeconds);

    // Runs until stop() is called (from any thread). A stop() given while
    // no run() runs (before it, or during run(seconds) or runUntil(), which
    // leave it alone) ends the next run() at once.
    void run();
    void stop();

    // Drops every queued block, delayed block and timer, and a stop() not
    // yet taken (tests start clean).
    void reset();

    bool hasPendingWork() const;
    // The timers scheduled on this loop that have not been invalidated.
    std::size_t timerCount() const;

private:
    struct Queued {
        std::function<void()> block;
        bool foreign;  // given by another thread than the loop's own
    };

    std::size_t runQueued(std::vector<Timer*>& firedThisCall);
    std::size_t runDue(std::int64_t now, std::vector<Timer*>& firedThisCall);
    std::size_t pollSources();
    // Whether a source has work (the loop's thread).
    bool sourcesHaveWork();
    std::int64_t nextDeadline() const;  // INT64_MAX when none
    // Sleeps until woken, or until the clock reaches `untilNanos` or the
    // next deadline of a timer or delayed block, unless there is work
    // already; a pending stop() counts as work when `endsOnStop`.
    void waitReal(std::int64_t untilNanos, bool endsOnStop);
    // True, once, after stop().
    bool takeStop();

    mutable std::mutex mutex_;
    Wakeup wakeup_;
    const std::thread::id owner_;  // the thread that made the loop, which runs it
    std::deque<Queued> queue_;
    std::multimap<std::pair<std::int64_t, std::uint64_t>, std::function<void()>> delayed_;
    std::vector<std::shared_ptr<Timer>> timers_;
    std::uint64_t order_ = 0;
    bool stopped_ = false;

    // A registered source and whether the loop's thread performs it now.
    struct SourceEntry {
        RunLoopSource* source = nullptr;
        bool removed = false;
        int performing = 0;  // nested calls on `performer`
        std::thread::id performer;
    };
    // Guards the entries only; never held while a source performs.
    std::mutex sourcesMutex_;
    std::condition_variable sourceDone_;
    std::vector<std::shared_ptr<SourceEntry>> sources_;
};

}  // namespace platform::dispatch
