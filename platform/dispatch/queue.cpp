#include "platform/dispatch/queue.h"

#include "platform/dispatch/clock.h"
#include "platform/dispatch/run_loop.h"
#include "platform/thread_start.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace platform::dispatch {

namespace {
thread_local const DispatchQueue* currentQueue = nullptr;
}

// Worker threads of a serial or concurrent queue, started on first use, and
// the delayed blocks given to the queue that are not yet due. Shared with
// the main run loop's timekeeping, which reaches it only through a weak
// reference, so a delayed block never outlives its way to the queue.
struct DispatchQueue::Worker {
    Worker(const DispatchQueue* owner, std::string who, std::size_t threadCount)
        : owner(owner), who(std::move(who)), threadCount(threadCount) {}

    ~Worker() { close(); }

    // The queue's end: the queued work is finished and the threads joined;
    // delayed blocks not yet due are dropped, and nothing is taken from
    // outside the queue from now on. Idempotent.
    void close() {
        std::vector<std::thread> ending;
        std::map<std::uint64_t, std::function<void()>> dropped;
        {
            std::lock_guard lock(mutex);
            closed = true;
            stopping = true;
            ending = std::move(threads);
            threads.clear();
            dropped.swap(delayed);
        }
        wake.notify_all();
        for (auto& thread : ending) {
            thread.join();
        }
        // `dropped` goes here, outside the lock: what its blocks hold may
        // itself give work to queues.
    }

    // Queues the block, starting a thread for it while the queue has fewer
    // than it may. False, with the system's reason, where none of the
    // queue's threads is there to run it and none can be started: the
    // block stays with the caller, and the queue is as it was, so that the
    // next block tries again.
    bool submit(std::function<void()>& block, std::error_code& why) {
        std::function<void()> dropped;  // goes after the lock is given up
        {
            std::lock_guard lock(mutex);
            // While a closing queue finishes its work, its own blocks may
            // still queue more; anyone else's block is dropped.
            if (closed && currentQueue != owner) {
                dropped = std::move(block);
                return true;
            }
            if (!startThreadIfMayLocked(why) && alive == 0) {
                return false;
            }
            queue.push_back(std::move(block));
        }
        wake.notify_one();
        return true;
    }

    // For sync(): queues the block as submit() does (true), or, where the
    // queue has no thread and none can be started, holds the idle queue for
    // the caller, who runs a block of its own in place and then gives the
    // queue back with release() (false). While it is held, the queue's
    // blocks wait, and so does another caller that would hold it.
    bool submitOrHold(std::function<void()>& block) {
        {
            std::unique_lock lock(mutex);
            for (;;) {
                if (closed && currentQueue != owner) {
                    return true;  // dropped, as submit() drops it
                }
                std::error_code why;
                if (startThreadIfMayLocked(why) || alive > 0) {
                    queue.push_back(std::move(block));
                    break;
                }
                if (!held) {
                    held = true;
                    return false;
                }
                released.wait(lock, [this] { return !held; });
            }
        }
        wake.notify_one();
        return true;
    }

    void release() {
        {
            std::lock_guard lock(mutex);
            held = false;
        }
        wake.notify_all();
        released.notify_all();
    }

    // Keeps a delayed block until it is due; the key hands it on.
    std::uint64_t hold(std::function<void()> block) {
        std::lock_guard lock(mutex);
        const std::uint64_t key = nextDelayed++;
        delayed.emplace(key, std::move(block));
        return key;
    }

    // The delayed block of `key` is due: queued, unless the queue closed
    // meanwhile and dropped it.
    void submitDelayed(std::uint64_t key) {
        std::function<void()> block;
        {
            std::lock_guard lock(mutex);
            const auto found = delayed.find(key);
            if (found == delayed.end()) {
                return;
            }
            block = std::move(found->second);
            delayed.erase(found);
        }
        if (std::error_code why; !submit(block, why)) {
            // Its time has come on the main run loop, which has no one to
            // hand the failure to: the block is dropped with the line.
            reportRefusedThread(who, why);
        }
    }

    void loop() {
        currentQueue = owner;
        for (;;) {
            std::function<void()> block;
            {
                std::unique_lock lock(mutex);
                // A caller that holds the queue (see submitOrHold()) runs
                // its block first.
                wake.wait(lock, [this] { return !held && (stopping || !queue.empty()); });
                if (queue.empty()) {
                    --alive;
                    return;  // stopping, and everything queued has run
                }
                block = std::move(queue.front());
                queue.pop_front();
                ++running;
            }
            block();
            block = nullptr;  // what it holds goes before the queue counts as idle
            {
                std::lock_guard lock(mutex);
                --running;
                if (running == 0 && queue.empty()) {
                    idle.notify_all();
                }
            }
        }
    }

    // Runs everything queued, also what that queues, then ends the threads.
    void finish() {
        std::unique_lock lock(mutex);
        idle.wait(lock, [this] { return queue.empty() && running == 0; });
        stopping = true;
        std::vector<std::thread> ending = std::move(threads);
        threads.clear();
        lock.unlock();
        wake.notify_all();
        for (auto& thread : ending) {
            thread.join();
        }
        lock.lock();
        stopping = false;
    }

    // Starts another thread while the queue has fewer than it may (the
    // caller holds `mutex`): true when one was started.
    bool startThreadIfMayLocked(std::error_code& why) {
        if (alive >= threadCount || closed) {
            return false;
        }
        threads.reserve(threads.size() + 1);  // so that a thread once started is kept
        auto thread = tryStartThread([this] { loop(); }, why);
        if (!thread) {
            return false;
        }
        threads.push_back(std::move(*thread));
        ++alive;
        return true;
    }

    const DispatchQueue* owner;  // compared only; the threads end before it goes
    std::string who;             // how its lines name it
    std::size_t threadCount;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::condition_variable released;  // a held queue is given back
    std::deque<std::function<void()>> queue;
    std::vector<std::thread> threads;
    std::map<std::uint64_t, std::function<void()>> delayed;
    std::uint64_t nextDelayed = 0;
    std::size_t running = 0;  // blocks being run
    std::size_t alive = 0;    // threads not yet ended
    bool stopping = false;
    bool closed = false;
    bool held = false;  // by a caller of sync() that runs its block in place
};

DispatchQueue::DispatchQueue(Kind kind, std::string label) : kind_(kind), label_(std::move(label)) {
    const std::string who = "DispatchQueue '" + label_ + "'";
    if (kind_ == Kind::serial) {
        worker_ = std::make_shared<Worker>(this, who, 1);
    } else if (kind_ == Kind::concurrent) {
        const std::size_t threads = std::max(2u, std::thread::hardware_concurrency());
        worker_ = std::make_shared<Worker>(this, who, threads);
    }
}

DispatchQueue::DispatchQueue(std::string label) : DispatchQueue(Kind::serial, std::move(label)) {}

DispatchQueue::~DispatchQueue() {
    if (worker_) {
        // Now, not when the last delayed block lets go of the worker: the
        // queue's work ends with the queue.
        worker_->close();
    }
}

DispatchQueue& DispatchQueue::main() {
    static DispatchQueue* const queue = new DispatchQueue(Kind::main, "com.apple.main-thread");
    return *queue;
}

DispatchQueue& DispatchQueue::global() {
    // Never destroyed, so a block that still runs as the process ends has
    // its queue; applications end their work with finishGlobalWork() first.
    static DispatchQueue* const queue = new DispatchQueue(Kind::concurrent, "global");
    return *queue;
}

void DispatchQueue::finishGlobalWork() { global().worker_->finish(); }

bool DispatchQueue::isCurrent() const {
    if (kind_ == Kind::main) {
        return RunLoop::isMainThread();
    }
    return currentQueue == this;
}

void DispatchQueue::async(std::function<void()> block) {
    if (kind_ == Kind::main) {
        RunLoop::main().perform(std::move(block));
        return;
    }
    if (std::error_code why; !worker_->submit(block, why)) {
        reportRefusedThread(worker_->who, why);
        throw std::system_error(why, "a thread cannot be started");
    }
}

void DispatchQueue::sync(const std::function<void()>& block) {
    if (isCurrent() || kind_ == Kind::concurrent) {
        block();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    std::function<void()> queued = [&block, &done] {
        try {
            block();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    };
    if (kind_ == Kind::main) {
        async(std::move(queued));
    } else if (!worker_->submitOrHold(queued)) {
        // No thread to wait for: the caller's own runs the block as the
        // queue's, which is idle and held until it returns, so that the
        // queue's order and its one block at a time still hold.
        struct Held {
            Worker& worker;
            const DispatchQueue* outer = currentQueue;
            ~Held() {
                currentQueue = outer;
                worker.release();
            }
        } held{*worker_};
        currentQueue = this;
        block();
        return;
    }
    finished.get();
}

void DispatchQueue::asyncAfter(double seconds, std::function<void()> block) {
    const std::int64_t deadline = Clock::nowNanos() + Clock::toNanos(seconds);
    if (kind_ == Kind::main) {
        RunLoop::main().performAt(deadline, std::move(block));
        return;
    }
    // Other queues: the main run loop keeps the time, and at the deadline
    // hands the block on if the queue is still there. The queue keeps the
    // block meanwhile, so a queue destroyed first lets go of it at once.
    const std::uint64_t key = worker_->hold(std::move(block));
    RunLoop::main().performAt(deadline, [worker = std::weak_ptr<Worker>(worker_), key] {
        if (const auto alive = worker.lock()) {
            alive->submitDelayed(key);
        }
    });
}

}  // namespace platform::dispatch
