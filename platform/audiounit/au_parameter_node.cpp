#include "platform/audiounit/au_parameter_node.h"

#include "platform/audiounit/au_parameter.h"
#include "platform/audiounit/au_parameter_group.h"

#include <algorithm>
#include <atomic>

namespace platform::audiounit {

namespace {

AUParameterObserverToken nextToken() {
    static std::atomic<std::uint64_t> counter{0};
    return AUParameterObserverToken(counter.fetch_add(1, std::memory_order_relaxed) + 1);
}

}  // namespace

AUParameterNode::AUParameterNode(std::string identifier, std::string displayName)
    : identifier_(std::move(identifier)), displayName_(std::move(displayName)) {}

AUParameterNode::~AUParameterNode() = default;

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
    auto shared = std::make_shared<const AUParameterObserver>(std::move(observer));
    std::lock_guard lock(observersMutex_);
    observers_.emplace_back(token, std::move(shared));
    return token;
}

void AUParameterNode::removeParameterObserver(AUParameterObserverToken token) {
    std::lock_guard lock(observersMutex_);
    std::erase_if(observers_, [token](const auto& entry) { return entry.first == token; });
}

void AUParameterNode::setImplementorValueObserver(AUImplementorValueObserver observer) {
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
    // Copied out first: an observer may add or remove observers.
    std::vector<std::shared_ptr<const AUParameterObserver>> calls;
    std::shared_ptr<const AUParameterNode> node = shared_from_this();
    while (node) {
        {
            std::lock_guard lock(node->observersMutex_);
            for (const auto& [token, observer] : node->observers_) {
                if (token != originator) {
                    calls.push_back(observer);
                }
            }
        }
        node = node->parent_.lock();
    }
    for (const auto& observer : calls) {
        (*observer)(address, value);
    }
}

}  // namespace platform::audiounit
