#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform::dispatch {

// A dispatch queue: the main queue (served by the main run loop), a private
// serial queue (one worker thread of its own, started on first use), or the
// global concurrent queue (a small pool of worker threads).
class DispatchQueue {
public:
    enum class Kind { main, serial, concurrent };

    static DispatchQueue& main();
    static DispatchQueue& global();

    // A private serial queue. Its destructor finishes the queued work first;
    // delayed blocks given to it that are not yet due are dropped. As it
    // waits for the queue's thread, it must not run on that thread: a block
    // of the queue hands what owns the queue to another queue to let go of.
    explicit DispatchQueue(std::string label);
    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    // Queues the block and returns at once; blocks run in submission order
    // on the main and serial queues. Where a serial or global queue has no
    // thread to run the block and the system starts none (see
    // platform/thread_start.h), the refusal is said in a line and counted,
    // the block is dropped, and std::system_error is thrown; the queue
    // stays as it was, and the next block tries again.
    void async(std::function<void()> block);

    // Runs the block on the queue and waits for it. Called from the queue
    // itself it runs the block in place instead of waiting for ever. A
    // serial queue that has no thread and can start none runs the block on
    // the caller's thread, as the queue's own: after what was queued before
    // it, and with no other block of the queue running meanwhile.
    void sync(const std::function<void()>& block);

    // Queues the block once `seconds` of clock time have passed (the main
    // run loop keeps the time, so it must run for the block to come due).
    void asyncAfter(double seconds, std::function<void()> block);

    const std::string& label() const { return label_; }
    Kind kind() const { return kind_; }

    // True on the thread currently running a block of this queue (for the
    // main queue: on the main thread).
    bool isCurrent() const;

    // Waits until the global queue has run every block it was given, also
    // those given while it waits, then lets its threads end and joins them
    // (a later block starts new ones). An application calls it before the
    // process ends, so that none of its work still runs while the process
    // is taken down. Not from a block of the global queue.
    static void finishGlobalWork();

private:
    struct Worker;
    DispatchQueue(Kind kind, std::string label);

    Kind kind_;
    std::string label_;
    std::shared_ptr<Worker> worker_;
};

}  // namespace platform::dispatch
