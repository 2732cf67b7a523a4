/*
 * Manages observers and hands hooks down, for parameters and groups alike. Announcing a value
 * first lists the observers of the node and of its parents, taking one node's mutex at a time, and
 * then calls them with no lock held. Each call is entered in its observer's list of calling
 * threads and struck out when it ends; removal waits on that list through the node's condition
 * variable.
 */
#include "platform/audiounit/au_parameter_node.h"

#include "platform/audiounit/au_parameter.h"
#include "platform/audiounit/au_parameter_group.h"

#include <algorithm>
#include <atomic>

namespace platform::audiounit {

namespace {

AUParameterObserverToken nextToken() {
    static std::atomic<std::uint64_t> counter{0};
    // Adding 1 makes the first token 1, since 0 is the null token. One counter serves all nodes,
    // so an originator matches one observer at most, wherever on the way to the root it was added.
    return AUParameterObserverToken(counter.fetch_add(1, std::memory_order_relaxed) + 1);
}

}  // namespace

AUParameterNode::AUParameterNode(std::string identifier, std::string displayName)
    : identifier_(std::move(identifier)), displayName_(std::move(displayName)) {}

AUParameterNode::~AUParameterNode() = default;

// The node must already be owned by a shared_ptr, else shared_from_this throws std::bad_weak_ptr.
// The result shares that ownership.
std::shared_ptr<AUParameterGroup> AUParameterNode::asGroup() {
    return std::dynamic_pointer_cast<AUParameterGroup>(shared_from_this());
}

std::shared_ptr<const AUParameterGroup> AUParameterNode::asGroup() const {
    return std::dynamic_pointer_cast<const AUParameterGroup>(shared_from_this());
}

std::shared_ptr<AUParameter> AUParameterNode::asParameter() {
    return std::dynamic_pointer_cast<AUParameter>(shared_from_this());
}

std::shared_ptr<const AUParameter> AUParameterNode::asParameter() const {
    return std::dynamic_pointer_cast<const AUParameter>(shared_from_this());
}

AUParameterObserverToken AUParameterNode::tokenByAddingParameterObserver(AUParameterObserver observer) {
    const AUParameterObserverToken token = nextToken();
    auto entry = std::make_shared<ObserverEntry>();
    entry->token = token;
    entry->observer = std::move(observer);
    std::lock_guard lock(observersMutex_);
    observers_.push_back(std::move(entry));
    return token;
}

void AUParameterNode::removeParameterObserver(AUParameterObserverToken token) {
    std::shared_ptr<ObserverEntry> entry;
    std::unique_lock lock(observersMutex_);
    const auto matches = [token](const auto& candidate) { return candidate->token == token; };
    if (const auto found = std::find_if(observers_.begin(), observers_.end(), matches); found != observers_.end()) {
        entry = *found;
        observers_.erase(found);
        // Set under the mutex that callObserver holds to check it: a call either sees the flag and
        // does not start, or already stands in callers and can be waited for.
        entry->removed = true;
        if (!entry->callers.empty()) {
            removing_.push_back(entry);  // until its last call ends
        }
    } else if (const auto leaving = std::find_if(removing_.begin(), removing_.end(), matches);
               leaving != removing_.end()) {
        // Taken out already by another removal, but a call still runs: this
        // removal, too, returns only once it is over.
        entry = *leaving;
    } else {
        // The null token, an unknown one, or one whose removal and calls are over: there is
        // nothing to wait for.
        return;
    }
    const auto self = std::this_thread::get_id();
    // A call on this thread cannot end before this function returns, so waiting for it would hang.
    // With callers A and B and removal on A, the wait ends once B has left; with no callers it
    // ends at once.
    observerDone_.wait(lock, [&entry, self] {
        return std::all_of(entry->callers.begin(), entry->callers.end(),
                           [self](std::thread::id caller) { return caller == self; });
    });
    lock.unlock();
    // The observer, and what it holds, goes here, outside the lock, unless
    // a call on this thread still runs it: that call's copy of the entry
    // keeps it until the call ends.
}

void AUParameterNode::setImplementorValueObserver(AUImplementorValueObserver observer) {
    // All parameters below share this one function object, and so any state it captures. An empty
    // function becomes null, which clears the hook.
    auto shared = observer ? std::make_shared<const AUImplementorValueObserver>(std::move(observer))
                           : nullptr;
    updateHooks([&shared](Hooks& hooks) { hooks.valueObserver = shared; });
}

void AUParameterNode::setImplementorValueProvider(AUImplementorValueProvider provider) {
    auto shared = provider ? std::make_shared<const AUImplementorValueProvider>(std::move(provider))
                           : nullptr;
    updateHooks([&shared](Hooks& hooks) { hooks.valueProvider = shared; });
}

void AUParameterNode::setImplementorStringFromValueCallback(
    AUImplementorStringFromValueCallback callback) {
    auto shared = callback
                      ? std::make_shared<const AUImplementorStringFromValueCallback>(std::move(callback))
                      : nullptr;
    updateHooks([&shared](Hooks& hooks) { hooks.stringFromValue = shared; });
}

void AUParameterNode::notifyObservers(AUParameterAddress address, AUValue value,
                                      AUParameterObserverToken originator) const {
    // Listed first, with the node each belongs to: an observer may add or
    // remove observers.
    std::vector<std::pair<std::shared_ptr<const AUParameterNode>, std::shared_ptr<ObserverEntry>>> calls;
    std::shared_ptr<const AUParameterNode> node = shared_from_this();
    while (node) {
        {
            std::lock_guard lock(node->observersMutex_);
            for (const auto& entry : node->observers_) {
                // A null originator skips nobody, since no observer has the null token.
                if (entry->token != originator) {
                    calls.emplace_back(node, entry);
                }
            }
        }
        node = node->parent_.lock();
    }
    // The node's own observers come first, in the order they were added, then those of each group
    // up to the root. An observer added during these calls is not told of this value.
    for (const auto& [owner, entry] : calls) {
        owner->callObserver(entry, address, value);
    }
}

void AUParameterNode::callObserver(const std::shared_ptr<ObserverEntry>& entry, AUParameterAddress address,
                                   AUValue value) const {
    const auto self = std::this_thread::get_id();
    {
        std::lock_guard lock(observersMutex_);
        if (entry->removed) {
            return;  // removed since the list was made, perhaps by an earlier observer
        }
        entry->callers.push_back(self);
    }
    // Counted out however the observer ends: it may throw.
    struct Done {
        const AUParameterNode& node;
        ObserverEntry& entry;
        std::thread::id self;
        ~Done() {
            bool waited = false;
            {
                std::lock_guard lock(node.observersMutex_);
                // Strikes out one mention only: a thread whose observer sets a value again can
                // stand here twice, once for each nested call.
                entry.callers.erase(std::find(entry.callers.begin(), entry.callers.end(), self));
                waited = entry.removed;
                if (waited && entry.callers.empty()) {
                    // The list in notifyObservers still holds the entry, so it is not destroyed
                    // here, under the lock.
                    std::erase_if(node.removing_, [&ended = entry](const auto& leaving) { return leaving.get() == &ended; });
                }
            }
            // Signalled after every call that ends on a removed observer, not just the last: a
            // removal made inside its own call waits only for the others, so callers never becomes
            // empty for it. All waiters are woken because the node's removals share one condition
            // variable.
            if (waited) {
                node.observerDone_.notify_all();
            }
        }
    } done{*this, *entry, self};
    entry->observer(address, value);
}

}  // namespace platform::audiounit
