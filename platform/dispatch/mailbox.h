#pragma once

#include "platform/dispatch/run_loop.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace platform::dispatch {

// A bounded single-producer, single-consumer ring of fixed-size messages.
// The producer side (post) is wait-free: it copies into a slot allocated at
// construction and never allocates, locks or waits, so a real-time thread can
// use it. A full ring drops the new message and counts it.
template <typename Message>
class RealtimeMailbox {
    static_assert(std::is_trivially_copyable_v<Message>,
                  "mailbox messages are copied byte for byte on the render thread");

public:
    // `capacity` is rounded up to a power of two (at least 2).
    explicit RealtimeMailbox(std::size_t capacity)
        : capacity_(roundUp(capacity)), mask_(capacity_ - 1),
          slots_(std::make_unique<Message[]>(capacity_)) {}

    RealtimeMailbox(const RealtimeMailbox&) = delete;
    RealtimeMailbox& operator=(const RealtimeMailbox&) = delete;

    // Producer thread only. Returns false when the ring is full, and counts
    // the message as dropped.
    bool post(const Message& message) noexcept {
        if (tryPost(message)) {
            return true;
        }
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }

    // post() without counting a drop: false, and nothing else, when full.
    bool tryPost(const Message& message) noexcept {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) >= capacity_) {
            return false;
        }
        slots_[head & mask_] = message;
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    // How many messages were ever posted, and how many taken; the message
    // at position p is the one that made the count of posted p + 1.
    std::size_t posted() const noexcept { return head_.load(std::memory_order_acquire); }
    std::size_t taken() const noexcept { return tail_.load(std::memory_order_acquire); }

    // Consumer thread only: hands every waiting message, oldest first, to
    // `consume`. Returns the number handed over.
    template <typename Consume>
    std::size_t drain(Consume&& consume) {
        std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t head = head_.load(std::memory_order_acquire);
        const std::size_t count = head - tail;
        for (; tail != head; ++tail) {
            const Message message = slots_[tail & mask_];
            tail_.store(tail + 1, std::memory_order_release);  // free the slot first
            consume(message);
        }
        return count;
    }

    // Consumer thread only: takes the oldest waiting message; false when
    // there is none. Never allocates, locks or waits.
    bool take(Message& message) noexcept {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail == head_.load(std::memory_order_acquire)) {
            return false;
        }
        message = slots_[tail & mask_];
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    bool empty() const noexcept {
        return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
    }
    std::size_t capacity() const noexcept { return capacity_; }
    std::uint64_t dropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }

private:
    static std::size_t roundUp(std::size_t n) {
        std::size_t size = 2;
        while (size < n) {
            size <<= 1;
        }
        return size;
    }

    const std::size_t capacity_;
    const std::size_t mask_;
    std::unique_ptr<Message[]> slots_;
    alignas(64) std::atomic<std::size_t> head_{0};  // written by the producer
    alignas(64) std::atomic<std::size_t> tail_{0};  // written by the consumer
    std::atomic<std::uint64_t> dropped_{0};
};

// How a main-queue mailbox keeps the newest value of a kind of message when
// its ring is full. `keyOf` names the key of a message whose newer messages
// of the same key replace it (the value of one parameter, say), or none for
// a message that is simply dropped then. Called on the producer thread,
// only while the ring is full; it must not allocate, lock or wait.
template <typename Message>
struct MailboxFolding {
    std::size_t keys = 0;
    std::function<std::optional<std::size_t>(const Message&)> keyOf;
};

// A real-time mailbox whose messages are delivered on the main queue: the
// main run loop looks at it on every pass and calls `deliver` for each
// message, in posting order. post() wakes the loop if it sleeps.
//
// A full ring drops new messages, except those `folding` gives a key: of
// those the newest of each key is kept beside the ring (older ones of that
// key that were not delivered yet are dropped), and it is delivered in its
// place among the messages of the ring, after every message posted before
// it and before every message posted after it. So the newest value of a key
// is never lost, however far the main queue falls behind.
//
// Messages dropped are handed to `dropped`, when given, as a count after the
// messages delivered with them: each drop is counted in exactly one call.
// Construct and destroy it on any thread but the producer's; the main
// thread delivers.
template <typename Message>
class MainQueueMailbox : private RunLoopSource {
public:
    MainQueueMailbox(std::size_t capacity, std::function<void(const Message&)> deliver,
                     std::function<void(std::uint64_t)> dropped = {}, MailboxFolding<Message> folding = {})
        : box_(capacity), deliver_(std::move(deliver)), dropped_(std::move(dropped)),
          keyOf_(std::move(folding.keyOf)), keys_(keyOf_ ? folding.keys : 0),
          slots_(std::make_unique<FoldSlot[]>(keys_)), loop_(RunLoop::main()) {
        loop_.addSource(this);
    }
    ~MainQueueMailbox() override { loop_.removeSource(this); }

    MainQueueMailbox(const MainQueueMailbox&) = delete;
    MainQueueMailbox& operator=(const MainQueueMailbox&) = delete;

    // Producer thread (the render thread): never allocates, locks or waits.
    // False when the message was dropped.
    bool post(const Message& message) noexcept {
        bool kept = box_.tryPost(message);
        if (!kept) {
            const std::optional<std::size_t> key = keyOf_ ? keyOf_(message) : std::nullopt;
            if (key && *key < keys_) {
                fold(slots_[*key], message);
                kept = true;
            } else {
                kept = box_.post(message);  // counts the drop
            }
        }
        loop_.signal();
        return kept;
    }

    // Messages dropped so far: refused by a full ring, or replaced by a
    // newer message of their key before the main queue took them.
    std::uint64_t dropped() const noexcept {
        return box_.dropped() + replaced_.load(std::memory_order_relaxed);
    }

    // Main thread: delivers every waiting message now, without waiting for
    // the run loop's next pass (an owner about to let go of the mailbox
    // hands over what is left). Returns the number delivered.
    std::size_t deliverPending() { return perform(); }

private:
    static constexpr std::size_t kWords = (sizeof(Message) + 7) / 8;

    // The newest message of one key that the ring could not hold. The
    // producer writes it under a sequence count (odd while it writes), every
    // word an atomic, so the main thread reads it whole or tries again.
    struct FoldSlot {
        std::atomic<std::uint64_t> version{0};
        std::atomic<std::uint64_t> position{0};  // the ring's count of posted messages then
        std::atomic<std::uint64_t> order{0};     // among the folds of one position
        std::array<std::atomic<std::uint64_t>, kWords> words{};
        std::uint64_t collected = 0;  // main thread: the version last taken
    };
    // A fold taken from its slot, waiting for its place among the ring's.
    struct Folded {
        std::uint64_t position;
        std::uint64_t order;
        Message message{};
    };

    void fold(FoldSlot& slot, const Message& message) noexcept {
        std::uint64_t words[kWords]{};
        std::memcpy(words, &message, sizeof(Message));
        const std::uint64_t version = slot.version.load(std::memory_order_relaxed);
        slot.version.store(version + 1, std::memory_order_relaxed);
        // Release stores, read with acquire: a reader that sees any new word
        // also sees the odd count stored before it, and tries again.
        slot.position.store(box_.posted(), std::memory_order_release);
        slot.order.store(++foldOrder_, std::memory_order_release);
        for (std::size_t i = 0; i < kWords; ++i) {
            slot.words[i].store(words[i], std::memory_order_release);
        }
        slot.version.store(version + 2, std::memory_order_release);
        folds_.fetch_add(1, std::memory_order_release);
    }

    // Main thread: takes the folds whose place lies within the first `end`
    // messages of the ring. One that is being written just now, or whose
    // place lies further on, is left for a later pass, and so is every fold
    // made after the look began: a slot met in the middle of its writing may
    // hold an older fold than a slot looked at after it, which must not go
    // first.
    void collect(std::size_t end) {
        // Folds are numbered in the order they are made; those up to this
        // count are whole now, and none made later is taken on this pass.
        const std::uint64_t whole = folds_.load(std::memory_order_acquire);
        if (whole == collectedFolds_) {
            return;
        }
        bool added = false;
        for (std::size_t key = 0; key < keys_; ++key) {
            FoldSlot& slot = slots_[key];
            const std::uint64_t version = slot.version.load(std::memory_order_acquire);
            if (version == slot.collected || (version & 1) != 0) {
                continue;
            }
            Folded folded{slot.position.load(std::memory_order_acquire), slot.order.load(std::memory_order_acquire),
                          {}};
            std::uint64_t words[kWords];
            for (std::size_t i = 0; i < kWords; ++i) {
                words[i] = slot.words[i].load(std::memory_order_acquire);
            }
            if (slot.version.load(std::memory_order_relaxed) != version || folded.position > end ||
                folded.order > whole) {
                continue;
            }
            std::memcpy(&folded.message, words, sizeof(Message));
            const std::uint64_t taken = (version - slot.collected) / 2;
            slot.collected = version;
            collectedFolds_ += taken;
            replaced_.fetch_add(taken - 1, std::memory_order_relaxed);
            ready_.push_back(folded);
            added = true;
        }
        if (added) {
            std::stable_sort(ready_.begin(), ready_.end(), [](const Folded& a, const Folded& b) {
                return a.position != b.position ? a.position < b.position : a.order < b.order;
            });
        }
    }

    std::size_t perform() override {
        const std::size_t end = box_.posted();
        collect(end);
        std::size_t handled = 0;
        Message message{};
        for (;;) {
            if (!ready_.empty() && ready_.front().position <= box_.taken()) {
                message = ready_.front().message;
                ready_.pop_front();
            } else if (box_.taken() >= end || !box_.take(message)) {
                // Past `end` when a delivery ran the loop, whose pass took
                // later messages: the folds made meanwhile are not collected
                // yet, and what follows them waits for a pass that is.
                break;
            }
            ++handled;
            deliver_(message);
        }
        // Read after the delivery: the drops that came before the messages
        // just delivered are said with them, later ones on a later pass.
        const std::uint64_t dropped = this->dropped();
        if (dropped_ && dropped > reported_) {
            dropped_(dropped - reported_);
            reported_ = dropped;
            ++handled;
        }
        return handled;
    }

    bool hasWork() const override {
        return !box_.empty() || !ready_.empty() || folds_.load(std::memory_order_acquire) != collectedFolds_ ||
               (dropped_ && dropped() > reported_);
    }

    RealtimeMailbox<Message> box_;
    std::function<void(const Message&)> deliver_;
    std::function<void(std::uint64_t)> dropped_;
    std::function<std::optional<std::size_t>(const Message&)> keyOf_;
    const std::size_t keys_;
    std::unique_ptr<FoldSlot[]> slots_;
    std::uint64_t foldOrder_ = 0;             // producer
    std::atomic<std::uint64_t> folds_{0};     // written by the producer
    std::atomic<std::uint64_t> replaced_{0};  // written by the main thread
    std::uint64_t collectedFolds_ = 0;        // main thread
    std::deque<Folded> ready_;                // main thread
    std::uint64_t reported_ = 0;              // main thread
    RunLoop& loop_;
};

}  // namespace platform::dispatch
