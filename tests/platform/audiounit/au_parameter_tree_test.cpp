/*
 * Tests a tree of parameter groups, from its structure to the path a value takes through it. A set
 * goes to the implementor's observer first, then to the observers on the nodes above the
 * parameter, except the one whose token came with the set; a read asks the provider, or the
 * parameter itself where there is none. The hooks are set on the tree and serve nested parameters
 * too. The threaded tests pin down removal: once it returns on a thread other than the one running
 * the observer, no call of that observer is still running or will follow.
 */
#include "platform/audiounit/au_parameter_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace {

using namespace platform::audiounit;

constexpr AudioUnitParameterOptions kReadWrite =
    kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;

// The range 0 to 1 is what the clamping and threaded tests count on. Unless a test names them,
// parameters share the identifier "p", so they are told apart by address.
std::shared_ptr<AUParameter> parameter(AUParameterAddress address, std::string identifier = "p",
                                       AudioUnitParameterUnit unit = kAudioUnitParameterUnit_Generic,
                                       std::optional<std::vector<std::string>> valueStrings = {}) {
    return AUParameterTree::createParameter(identifier, identifier + " name", address, 0.0f, 1.0f, unit,
                                            std::nullopt, kReadWrite, std::move(valueStrings), std::nullopt);
}

// Keeps the order it is given, so a comparison checks the order of flattening as well as the
// contents.
std::vector<AUParameterAddress> addresses(const std::vector<std::shared_ptr<AUParameter>>& parameters) {
    std::vector<AUParameterAddress> out;
    for (const auto& p : parameters) {
        out.push_back(p->address());
    }
    return out;
}

struct Change {
    AUParameterAddress address;
    AUValue value;
    // Compares the floats exactly, which works because values are handed on without arithmetic. A
    // NaN equals nothing, so one that reached an observer would fail the comparison.
    bool operator==(const Change&) const = default;
};

// A tree with a group holding a parameter, a subgroup and another parameter,
// a second plain group, and one parameter directly under the tree.
struct Fixture {
    // Members are initialised in the order they are declared, so inner must stand before outer,
    // and the tree after the groups it takes.
    std::shared_ptr<AUParameterGroup> inner = AUParameterTree::createGroup("inner", "Inner", {parameter(2)});
    std::shared_ptr<AUParameterGroup> outer =
        AUParameterTree::createGroup("outer", "Outer", {parameter(1), inner, parameter(3)});
    std::shared_ptr<AUParameterGroup> other = AUParameterTree::createGroup("other", "Other", {parameter(10)});
    std::shared_ptr<AUParameterTree> tree = AUParameterTree::createTree({outer, other, parameter(20)});
};

TEST(AUParameterTreeTest, StructureLookupAndFlattening) {
    Fixture f;
    ASSERT_EQ(f.tree->children().size(), 3u);
    EXPECT_EQ(f.tree->children()[0]->asGroup(), f.outer);
    EXPECT_FALSE(f.tree->children()[2]->asGroup());
    EXPECT_EQ(addresses(f.outer->allParameters()), (std::vector<AUParameterAddress>{1, 2, 3}))
        << "a subgroup's parameters stand where the subgroup stands";
    EXPECT_EQ(addresses(f.tree->allParameters()), (std::vector<AUParameterAddress>{1, 2, 3, 10, 20}));
    EXPECT_EQ(f.inner->parentGroup(), f.outer);
    EXPECT_EQ(f.outer->parentGroup(), f.tree);
    // Stops the test here on null, since the next line follows the pointer.
    ASSERT_TRUE(f.tree->parameterWithAddress(2));
    EXPECT_EQ(f.tree->parameterWithAddress(2)->parentGroup(), f.inner);
    EXPECT_FALSE(f.tree->parameterWithAddress(4));
    EXPECT_TRUE(AUParameterTree::create()->children().empty());
}

TEST(AUParameterTreeTest, FirstParameterInTreeOrderWinsAnAddress) {
    auto first = parameter(7, "first");
    auto tree = AUParameterTree::createTree(
        {AUParameterTree::createGroup("g", "G", {first, parameter(7, "second")})});
    // Both parameters have address 7, so only comparing the pointers shows which one was found.
    EXPECT_EQ(tree->parameterWithAddress(7), first);
}

TEST(AUParameterTreeTest, ValuesSetBeforeBindingStayLocalAndReachNobody) {
    auto lone = parameter(5);
    lone->setValue(0.25f);
    EXPECT_EQ(lone->value(), 0.25f);

    std::vector<Change> seen;
    auto tree = AUParameterTree::createTree({AUParameterTree::createGroup("g", "G", {lone})});
    // Added after the value was set: a new observer is not told of values that were there before
    // it.
    tree->tokenByAddingParameterObserver([&](AUParameterAddress a, AUValue v) { seen.push_back({a, v}); });
    EXPECT_EQ(lone->value(), 0.25f) << "the value made before the tree survives";
    EXPECT_TRUE(seen.empty());
}

TEST(AUParameterTreeTest, BoundTreeSendsSetsToTheObserverAndReadsFromTheProvider) {
    Fixture f;
    std::vector<Change> stored;
    std::vector<std::string> order;
    // Indexed by address; 32 slots cover the fixture's highest, 20.
    float kernel[32] = {};
    f.tree->setImplementorValueObserver([&](const AUParameter& p, AUValue v) {
        kernel[p.address()] = v;
        stored.push_back({p.address(), v});
        order.push_back("implementor");
    });
    f.tree->setImplementorValueProvider([&](const AUParameter& p) { return kernel[p.address()]; });
    f.tree->tokenByAddingParameterObserver([&](AUParameterAddress, AUValue) { order.push_back("observer"); });

    auto nested = f.tree->parameterWithAddress(2);
    nested->setValue(0.3f);
    EXPECT_EQ(stored, (std::vector<Change>{{2, 0.3f}})) << "hooks set on the tree reach nested groups";
    EXPECT_EQ(order, (std::vector<std::string>{"implementor", "observer"}));
    // Written past the tree, so a value cached by the parameter would still read 0.3.
    kernel[2] = 0.75f;
    EXPECT_EQ(nested->value(), 0.75f) << "reads come from the provider, not a copy";
    EXPECT_EQ(f.tree->parameterWithAddress(20)->value(), 0.0f);
}

TEST(AUParameterTreeTest, ASetWithoutImplementorReachesOnlyTheObservers) {
    Fixture f;
    std::vector<Change> stored;
    std::vector<Change> seen;
    f.tree->setImplementorValueObserver([&](const AUParameter& p, AUValue v) { stored.push_back({p.address(), v}); });
    const auto token =
        f.tree->tokenByAddingParameterObserver([&](AUParameterAddress a, AUValue v) { seen.push_back({a, v}); });
    f.tree->parameterWithAddress(2)->setValueWithoutImplementor(0.4f);
    // The token names the only observer as the originator, so 0.9 is stored but nobody hears of
    // it, and the list below holds just the first set.
    f.tree->parameterWithAddress(3)->setValueWithoutImplementor(0.9f, token);
    EXPECT_TRUE(stored.empty());
    EXPECT_EQ(seen, (std::vector<Change>{{2, 0.4f}}));
    EXPECT_EQ(f.tree->parameterWithAddress(2)->value(), 0.4f) << "without a provider the value is kept";
}

// The implementor decides what a parameter holds; observers hear that, not
// what was handed in. Its two halves let an implementor store under a lock
// of its own and have the observers told after letting go.
TEST(AUParameterTreeTest, ObserversHearWhatTheImplementorHolds) {
    Fixture f;
    float kernel[32] = {};
    f.tree->setImplementorValueObserver([&](const AUParameter& p, AUValue v) {
        // Comparisons with NaN are false, so std::clamp would hand it back and it would be stored.
        // Leaving it out keeps the value held before.
        if (!std::isnan(v)) {
            kernel[p.address()] = std::clamp(v, p.minValue(), p.maxValue());
        }
    });
    f.tree->setImplementorValueProvider([&](const AUParameter& p) { return kernel[p.address()]; });
    std::vector<Change> seen;
    f.tree->tokenByAddingParameterObserver([&](AUParameterAddress a, AUValue v) { seen.push_back({a, v}); });
    const auto p = f.tree->parameterWithAddress(2);

    p->setValue(3.0f);
    p->setValue(std::numeric_limits<float>::quiet_NaN());
    // 3.0 is clamped to 1.0 and announced as 1.0. The NaN changes nothing, yet that set is
    // announced too, again with the 1.0 still held.
    EXPECT_EQ(seen, (std::vector<Change>{{2, 1.0f}, {2, 1.0f}})) << "held, then kept";

    p->setValueWithoutObservers(0.25f);
    EXPECT_EQ(kernel[2], 0.25f);
    EXPECT_EQ(seen.size(), 2u) << "nobody told yet";
    kernel[2] = 0.5f;  // changed again before the word goes out
    // Reads the provider now, so observers get 0.5 and never hear of the 0.25 stored before it.
    p->announceValue();
    EXPECT_EQ(seen.back(), (Change{2, 0.5f})) << "told what it holds by then";
}

TEST(AUParameterTreeTest, ObserversSeeChangesBelowTheirNodeExceptTheOriginators) {
    Fixture f;
    std::vector<Change> onTree;
    std::vector<Change> onOuter;
    std::vector<Change> onOther;
    const auto treeToken =
        f.tree->tokenByAddingParameterObserver([&](AUParameterAddress a, AUValue v) { onTree.push_back({a, v}); });
    const auto outerToken =
        f.outer->tokenByAddingParameterObserver([&](AUParameterAddress a, AUValue v) { onOuter.push_back({a, v}); });
    f.other->tokenByAddingParameterObserver([&](AUParameterAddress a, AUValue v) { onOther.push_back({a, v}); });
    ASSERT_TRUE(treeToken);
    EXPECT_NE(treeToken, outerToken);

    f.tree->parameterWithAddress(2)->setValue(0.5f);
    // Address 10 is not below outer, so outer's observer would not hear this set in either case;
    // the token keeps it from neither the tree's nor other's observer.
    f.tree->parameterWithAddress(10)->setValue(0.6f, outerToken);
    // Address 1 is below outer, so here the token does make the difference: the tree hears 0.7 and
    // outer does not.
    f.tree->parameterWithAddress(1)->setValue(0.7f, outerToken);
    f.tree->removeParameterObserver(treeToken);
    // The tree's observer is gone by now, so 0.8 reaches only outer's.
    f.tree->parameterWithAddress(3)->setValue(0.8f);

    EXPECT_EQ(onTree, (std::vector<Change>{{2, 0.5f}, {10, 0.6f}, {1, 0.7f}}));
    EXPECT_EQ(onOuter, (std::vector<Change>{{2, 0.5f}, {3, 0.8f}})) << "the originator hears nothing of its own set";
    EXPECT_EQ(onOther, (std::vector<Change>{{10, 0.6f}}));
}

TEST(AUParameterTreeTest, ObserversRunOnTheSettingThread) {
    Fixture f;
    std::thread::id observedOn;
    f.tree->tokenByAddingParameterObserver([&](AUParameterAddress, AUValue) {
        observedOn = std::this_thread::get_id();
    });
    std::thread::id setter;
    std::thread([&] {
        setter = std::this_thread::get_id();
        f.tree->parameterWithAddress(1)->setValue(1.0f);
    }).join();
    // join() puts both writes before this read, so the ids need not be atomic.
    EXPECT_EQ(observedOn, setter);
}

TEST(AUParameterTreeTest, AnotherThreadReadsValuesWhileTheyAreSet) {
    Fixture f;
    auto p = f.tree->parameterWithAddress(1);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            const AUValue v = p->value();
            EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
        }
    });
    for (int i = 0; i <= 1000; ++i) {
        // Runs from 0/1000 to 1000/1000, so every value lies within 0 and 1, and the reader can
        // take one outside as a broken read.
        p->setValue(static_cast<float>(i) / 1000.0f);
    }
    done = true;
    reader.join();
    EXPECT_EQ(p->value(), 1.0f);
}

// A host removes its view's observer and frees the view while another
// thread keeps setting values: once removal returns the observer is never
// called again, so the view may go at once (AddressSanitizer sees a late
// call into it). A call already running on the other thread ends before
// removal returns.
TEST(AUParameterTreeTest, ARemovedObserverIsNeverCalledAgain) {
    Fixture f;
    const auto p = f.tree->parameterWithAddress(2);
    std::atomic<bool> done{false};
    std::thread setter([&] {
        for (int i = 0; !done.load(); ++i) {
            p->setValue(static_cast<float>(i % 100) / 100.0f);
        }
    });
    // Raised only between removal and deletion, gone lets a late call be counted if it comes
    // before the memory is freed.
    struct View {
        std::atomic<bool> gone{false};
        std::atomic<int> calls{0};
    };
    std::atomic<int> late{0};
    for (int round = 0; round < 300; ++round) {
        auto* view = new View;
        // Parameter 2 lies below both nodes, so the setter's values reach the observer whether it
        // sits on the tree or on the outer group.
        const std::shared_ptr<AUParameterGroup> node = round % 2 == 0 ? f.tree : f.outer;
        const auto token = node->tokenByAddingParameterObserver([view, &late](AUParameterAddress, AUValue) {
            std::this_thread::yield();  // a call that lasts a while
            if (view->gone.load()) {
                ++late;
            }
            ++view->calls;
        });
        // Now and then while a call runs, now and then before the first.
        while (round % 3 != 0 && view->calls.load() == 0) {
            std::this_thread::yield();
        }
        node->removeParameterObserver(token);
        view->gone = true;
        // Freed with no further waiting: that removal has returned is all that keeps the observer
        // from using a dead view.
        delete view;
    }
    done = true;
    setter.join();
    EXPECT_EQ(late.load(), 0);
}

// An observer may remove itself, or one that would be told after it, while
// it is told: neither waits for the call that is running, and neither is
// told again.
TEST(AUParameterTreeTest, AnObserverRemovedWhileTheTreeTellsItsObserversIsNotToldAgain) {
    Fixture f;
    int selfCalls = 0;
    int laterCalls = 0;
    // Declared ahead of the observers because the first one captures both by reference; they get
    // their values before the first set can call it.
    AUParameterObserverToken self{};
    AUParameterObserverToken later{};
    self = f.tree->tokenByAddingParameterObserver([&](AUParameterAddress, AUValue) {
        ++selfCalls;
        // This runs inside the observer's own call, so a removal that waited for that call would
        // never return.
        f.tree->removeParameterObserver(self);
        f.tree->removeParameterObserver(later);
    });
    later = f.tree->tokenByAddingParameterObserver([&](AUParameterAddress, AUValue) { ++laterCalls; });
    f.tree->parameterWithAddress(1)->setValue(0.5f);
    f.tree->parameterWithAddress(1)->setValue(0.25f);
    EXPECT_EQ(selfCalls, 1);
    // The first set already had both observers to tell, yet the later one is skipped once removed;
    // the second set finds neither.
    EXPECT_EQ(laterCalls, 0);
}

// Two host threads remove the same observer while a call of it runs on a
// third (a view's teardown and the host's own clean-up, say), or one removes
// it from inside the call while another thread removes it too. Each removal
// returns only once the call has ended, whichever of them took the observer
// out of the list: the observer watches for either to return while it still
// runs.
TEST(AUParameterTreeTest, EveryRemovalOfAnObserverWaitsForItsCallOnAnotherThread) {
    for (const bool fromInside : {false, true}) {
        SCOPED_TRACE(fromInside ? "removed from inside the call and from another thread"
                                : "removed from two other threads");
        for (int round = 0; round < 20; ++round) {
            Fixture f;
            std::atomic<bool> inCall{false};
            std::atomic<bool> returned{false};
            std::atomic<bool> late{false};
            AUParameterObserverToken token{};
            token = f.tree->tokenByAddingParameterObserver([&](AUParameterAddress, AUValue) {
                if (fromInside) {
                    // Comes before inCall is set, so the other thread removes a token that is
                    // already off the list and must still wait for this call.
                    f.tree->removeParameterObserver(token);
                }
                inCall = true;
                // The call lasts until a removal on another thread returns,
                // or a while: no removal may return before it ends.
                for (int i = 0; i < 20000 && !returned.load(); ++i) {
                    std::this_thread::yield();
                }
                late = returned.load();
            });
            const auto remove = [&] {
                // Holds the removal back until the observer is running, so that there is a call to
                // wait for.
                while (!inCall.load()) {
                    std::this_thread::yield();
                }
                f.tree->removeParameterObserver(token);
                returned = true;
            };
            std::thread setter([&] { f.tree->parameterWithAddress(2)->setValue(0.5f); });
            std::thread first(remove);
            std::thread second;
            if (!fromInside) {
                second = std::thread(remove);
            }
            setter.join();
            first.join();
            // When the observer removes itself no second thread was started, and joining an empty
            // one would throw.
            if (second.joinable()) {
                second.join();
            }
            // Checked after the joins, since leaving the test with a thread still joinable would
            // end the program.
            ASSERT_FALSE(late.load()) << "round " << round << ": a removal returned while the observer ran";
        }
    }
}

TEST(AUParameterTreeTest, StringFromValue) {
    auto mode = parameter(1, "mode", kAudioUnitParameterUnit_Indexed,
                          std::vector<std::string>{"Off", "Slow", "Fast"});
    auto level = parameter(2, "level");
    auto tree = AUParameterTree::createTree({AUParameterTree::createGroup("g", "G", {mode, level})});
    mode->setValue(1.0f);
    EXPECT_EQ(mode->stringFromValue(), "Slow");
    // The strings have indices 0 to 2, so 3 is the first value without one.
    const AUValue outside = 3.0f;
    EXPECT_EQ(mode->stringFromValue(&outside), "3") << "no entry for 3: the number";
    const AUValue half = 0.5f;
    EXPECT_EQ(level->stringFromValue(&half), "0.5");

    // Once set, the callback replaces both the string list and the plain number. It gets null when
    // the caller named no value, and so can tell "current" from "given".
    tree->setImplementorStringFromValueCallback([](const AUParameter& p, const AUValue* v) {
        return std::to_string(p.address()) + (v != nullptr ? ":given" : ":current");
    });
    EXPECT_EQ(level->stringFromValue(&half), "2:given");
    EXPECT_EQ(mode->stringFromValue(), "1:current");
}

TEST(AUParameterTreeTest, FlagValuesAreThePlatforms) {
    // Bits 30 and 31 together: 1073741824 + 2147483648. The sum does not fit a signed 32-bit
    // integer.
    EXPECT_EQ(kReadWrite, 3221225472u);
    EXPECT_EQ(kAudioUnitParameterFlag_DisplayMask, 0x470000u);
    // Cubed shares its bits with the two others, so testing for the Squared bit alone would match
    // it too.
    EXPECT_EQ(kAudioUnitParameterFlag_DisplayCubed,
              kAudioUnitParameterFlag_DisplaySquareRoot | kAudioUnitParameterFlag_DisplaySquared);
    EXPECT_EQ(kAudioUnitParameterFlag_MeterReadOnly, 1u << 15);
}

}  // namespace
