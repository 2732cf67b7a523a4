#include "platform/dispatch/mailbox.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/run_loop.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::dispatch::DispatchQueue;
using platform::dispatch::MailboxFolding;
using platform::dispatch::MainQueueMailbox;
using platform::dispatch::RealtimeMailbox;
using platform::dispatch::RunLoop;

struct Message {
    int sequence;
    float value;
    char text[32];
};

TEST(RealtimeMailbox, FullRingDropsAndCountsNewMessages) {
    RealtimeMailbox<int> box(3);
    EXPECT_EQ(box.capacity(), 4u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(box.post(i), i < 4);
    }
    EXPECT_EQ(box.dropped(), 2u);
    std::vector<int> got;
    EXPECT_EQ(box.drain([&](int v) { got.push_back(v); }), 4u);
    EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(box.post(9)) << "drained slots are free again";
}

TEST(MainQueueMailbox, HandsOverFromAnotherThreadWithoutAllocating) {
    RunLoop::main().reset();
    constexpr int kMessages = 5000;
    std::vector<int> received;
    received.reserve(kMessages);
    MainQueueMailbox<Message> mailbox(256, [&](const Message& m) {
        EXPECT_TRUE(RunLoop::isMainThread());
        received.push_back(m.sequence);
    });

    std::atomic<std::uint64_t> producerAllocations{~0ull};
    std::atomic<bool> finished{false};
    std::thread producer([&] {
        const zov::test::AllocationCounter counter;
        for (int i = 0; i < kMessages; ++i) {
            Message m{i, 0.5f, "line"};
            while (!mailbox.post(m)) {
                std::this_thread::yield();  // the test waits; a render thread would drop
            }
        }
        producerAllocations = counter.count();
        finished = true;
    });
    const bool done = RunLoop::main().runUntil(
        [&] { return finished.load() && received.size() == kMessages; }, 20.0);
    producer.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(producerAllocations.load(), 0u);
    for (int i = 0; i < kMessages; ++i) {
        ASSERT_EQ(received[static_cast<std::size_t>(i)], i);
    }
}

TEST(MainQueueMailbox, DeliversOnlyWhenTheMainLoopRuns) {
    RunLoop::main().reset();
    std::vector<int> received;
    MainQueueMailbox<Message> mailbox(8, [&](const Message& m) { received.push_back(m.sequence); });
    mailbox.post(Message{7, 0.0f, ""});
    EXPECT_TRUE(received.empty());
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(received, std::vector<int>{7});
}

TEST(MainQueueMailbox, DeliversPendingMessagesOnRequest) {
    RunLoop::main().reset();
    std::vector<int> received;
    MainQueueMailbox<Message> mailbox(8, [&](const Message& m) { received.push_back(m.sequence); });
    mailbox.post(Message{1, 0.0f, ""});
    mailbox.post(Message{2, 0.0f, ""});
    EXPECT_EQ(mailbox.deliverPending(), 2u);
    EXPECT_EQ(received, (std::vector<int>{1, 2}));
    EXPECT_EQ(RunLoop::main().runUntilIdle(), 0u);
}

// Drops are said after the messages that made it, each drop in one report
// only: a pass without new drops says nothing.
TEST(MainQueueMailbox, SaysEachDropOnceAfterTheMessagesDeliveredWithIt) {
    RunLoop::main().reset();
    std::vector<std::string> said;
    MainQueueMailbox<Message> mailbox(
        4, [&](const Message& m) { said.push_back(std::to_string(m.sequence)); },
        [&](std::uint64_t dropped) { said.push_back("dropped " + std::to_string(dropped)); });
    for (int i = 0; i < 7; ++i) {
        mailbox.post(Message{i, 0.0f, ""});
    }
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(said, (std::vector<std::string>{"0", "1", "2", "3", "dropped 3"}));
    said.clear();
    mailbox.post(Message{8, 0.0f, ""});
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(said, std::vector<std::string>{"8"});
    said.clear();
    for (int i = 10; i < 15; ++i) {
        mailbox.post(Message{i, 0.0f, ""});
    }
    EXPECT_EQ(mailbox.deliverPending(), 5u) << "four messages and the report";
    EXPECT_EQ(said, (std::vector<std::string>{"10", "11", "12", "13", "dropped 1"}));
}

// A value of one of a few keys, or (key -1) a message that only says
// something.
struct Value {
    int key;
    int value;
};

MailboxFolding<Value> byKey(std::size_t keys) {
    return {keys, [](const Value& v) -> std::optional<std::size_t> {
                if (v.key < 0) {
                    return std::nullopt;
                }
                return static_cast<std::size_t>(v.key);
            }};
}

// A full ring keeps the newest value of each key, in its place after what
// the ring holds, and says what it dropped: the older value of its key, the
// message without one and the one whose key has no place.
TEST(MainQueueMailbox, AFullRingKeepsTheNewestValueOfEachKeyAndSaysWhatItDropped) {
    RunLoop::main().reset();
    std::vector<std::string> said;
    MainQueueMailbox<Value> mailbox(
        4, [&](const Value& v) { said.push_back(std::to_string(v.key) + "=" + std::to_string(v.value)); },
        [&](std::uint64_t dropped) { said.push_back("dropped " + std::to_string(dropped)); }, byKey(2));
    for (const Value v : {Value{0, 1}, Value{1, 1}, Value{-1, 0}, Value{0, 2}}) {
        EXPECT_TRUE(mailbox.post(v));
    }
    EXPECT_TRUE(mailbox.post(Value{0, 3})) << "kept beside the ring";
    EXPECT_TRUE(mailbox.post(Value{1, 2}));
    EXPECT_FALSE(mailbox.post(Value{-1, 1})) << "no key: dropped";
    EXPECT_FALSE(mailbox.post(Value{2, 1})) << "a key past the last: dropped";
    EXPECT_TRUE(mailbox.post(Value{0, 4})) << "replaces 0=3";
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(said, (std::vector<std::string>{"0=1", "1=1", "-1=0", "0=2", "1=2", "0=4", "dropped 3"}));
    EXPECT_EQ(mailbox.dropped(), 3u);

    said.clear();
    mailbox.post(Value{1, 3});
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(said, std::vector<std::string>{"1=3"}) << "the ring has room again";
}

// Host code called by a delivery runs the main loop itself (a host pumping
// its events while it is told of a value) and the producer goes on posting
// meanwhile: the pass that was interrupted takes no message past those it
// began with, so a value kept beside the full ring still arrives after the
// messages posted before it and before those posted after it.
TEST(MainQueueMailbox, ADeliveryThatRunsTheLoopItselfKeepsThePostingOrder) {
    RunLoop::main().reset();
    std::vector<int> arrived;
    MainQueueMailbox<Value>* self = nullptr;
    MainQueueMailbox<Value> mailbox(
        4,
        [&](const Value& v) {
            arrived.push_back(v.value);
            if (v.value == 0) {
                self->post(Value{-1, 1});
                self->post(Value{-1, 2});
                RunLoop::main().runUntilIdle();  // delivers 1 and 2
                for (int value = 3; value <= 6; ++value) {
                    self->post(Value{-1, value});  // fills the ring
                }
                self->post(Value{0, 7});  // kept beside it
            } else if (v.value == 3) {
                self->post(Value{-1, 8});  // in the room 3 left
            }
        },
        {}, byKey(1));
    self = &mailbox;
    mailbox.post(Value{-1, 0});
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(arrived, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

// A producer posts far faster than the main thread takes: whatever is
// dropped, each key's values arrive oldest first and its last value always
// arrives, and every message is either delivered or counted as dropped.
TEST(MainQueueMailbox, TheNewestValueOfEveryKeyArrivesInOrderHoweverFarTheMainQueueFallsBehind) {
    RunLoop::main().reset();
    constexpr int kKeys = 3;
    constexpr int kPosts = 20000;
    std::map<int, std::vector<int>> received;
    std::uint64_t delivered = 0;
    MainQueueMailbox<Value> mailbox(
        64,
        [&](const Value& v) {
            ++delivered;
            received[v.key].push_back(v.value);
        },
        {}, byKey(kKeys));
    std::atomic<bool> finished{false};
    std::thread producer([&] {
        for (int i = 0; i < kPosts; ++i) {
            mailbox.post(i % 4 == 3 ? Value{-1, i} : Value{i % 4, i});
        }
        finished = true;
    });
    const bool done = RunLoop::main().runUntil([&] { return finished.load(); }, 600.0);
    producer.join();
    RunLoop::main().runUntilIdle();
    ASSERT_TRUE(done);
    EXPECT_EQ(delivered + mailbox.dropped(), static_cast<std::uint64_t>(kPosts));
    for (int key = 0; key < kKeys; ++key) {
        const std::vector<int>& values = received[key];
        ASSERT_FALSE(values.empty()) << "key " << key;
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << "key " << key;
        EXPECT_EQ(std::adjacent_find(values.begin(), values.end()), values.end()) << "each once, key " << key;
        EXPECT_EQ(values.back(), kPosts - 4 + key) << "the last value of key " << key;
    }
}

}  // namespace

namespace {

// A message of many words, each the number it was posted as, so that one
// read half replaced holds two numbers.
struct Wide {
    std::int64_t key;  // -1: a message without a key
    std::uint64_t words[24];
};

}  // namespace

// A producer posts messages of a dozen keys in turn, with a few without a
// key, to a ring of two, far faster than the main thread takes them: the
// main thread meets slots in the middle of their writing all the time.
// Whatever is dropped, what arrives is whole, arrives in the order it was
// posted (a key's newest message never goes before an older message of
// another key, which would leave a parameter at the older value), and the
// last message of every key arrives.
TEST(MainQueueMailbox, KeptMessagesArriveWholeAndInTheOrderPostedWhileTheyAreWritten) {
    constexpr std::uint64_t kPosts = 100000;
    constexpr std::uint64_t kKeys = 12;
    constexpr std::uint64_t kTurn = 16;  // keys 0 to 11, then four without one
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        RunLoop::main().reset();
        std::vector<std::uint64_t> arrived;
        std::map<std::int64_t, std::uint64_t> last;
        std::uint64_t torn = 0;
        MainQueueMailbox<Wide> mailbox(
            2,
            [&](const Wide& w) {
                torn += std::all_of(std::begin(w.words), std::end(w.words),
                                    [&w](std::uint64_t word) { return word == w.words[0]; })
                            ? 0
                            : 1;
                arrived.push_back(w.words[0]);
                last[w.key] = w.words[0];
            },
            {},
            {kKeys, [](const Wide& w) -> std::optional<std::size_t> {
                 if (w.key < 0) {
                     return std::nullopt;
                 }
                 return static_cast<std::size_t>(w.key);
             }});
        std::atomic<bool> finished{false};
        std::thread producer([&] {
            for (std::uint64_t i = 0; i < kPosts; ++i) {
                Wide w{};
                w.key = i % kTurn < kKeys ? static_cast<std::int64_t>(i % kTurn) : -1;
                std::fill(std::begin(w.words), std::end(w.words), i);
                mailbox.post(w);
            }
            finished = true;
        });
        const bool done = RunLoop::main().runUntil([&] { return finished.load(); }, 600.0);
        producer.join();
        RunLoop::main().runUntilIdle();
        ASSERT_TRUE(done);
        EXPECT_EQ(torn, 0u);
        EXPECT_EQ(arrived.size() + mailbox.dropped(), kPosts);
        const auto outOfOrder = std::adjacent_find(arrived.begin(), arrived.end(), std::greater_equal<>());
        EXPECT_EQ(outOfOrder, arrived.end()) << *outOfOrder << " arrived before " << *std::next(outOfOrder);
        for (std::uint64_t key = 0; key < kKeys; ++key) {
            EXPECT_EQ(last[static_cast<std::int64_t>(key)], kPosts - kTurn + key) << "key " << key;
        }
    }
}
