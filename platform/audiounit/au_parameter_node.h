#pragma once

#include "platform/audiounit/au_parameter_types.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace platform::audiounit {

class AUParameterGroup;

// A node of a parameter tree: a parameter or a group of nodes. Nodes are made
// by the factories of AUParameterTree and shared; a group owns its children,
// a child refers back to its group without owning it.
//
// Observers may be added and removed on any thread at any time. The three
// implementor hooks are set by the tree's owner while it sets the tree up,
// before the tree reaches a host or another thread, and are not replaced
// while other threads use the tree.
class AUParameterNode : public std::enable_shared_from_this<AUParameterNode> {
public:
    virtual ~AUParameterNode();
    AUParameterNode(const AUParameterNode&) = delete;
    AUParameterNode& operator=(const AUParameterNode&) = delete;

    const std::string& identifier() const { return identifier_; }
    const std::string& displayName() const { return displayName_; }

    // The node as a group or as a parameter; null when it is the other kind.
    std::shared_ptr<AUParameterGroup> asGroup();
    std::shared_ptr<const AUParameterGroup> asGroup() const;
    std::shared_ptr<AUParameter> asParameter();
    std::shared_ptr<const AUParameter> asParameter() const;

    // The group that holds this node; null for a tree or a lone node.
    std::shared_ptr<AUParameterGroup> parentGroup() const { return parent_.lock(); }

    // Adds an observer for every parameter at or below this node. It runs
    // synchronously on the thread that sets a value, after the implementor
    // value observer. The token removes it again.
    AUParameterObserverToken tokenByAddingParameterObserver(AUParameterObserver observer);
    void removeParameterObserver(AUParameterObserverToken token);

    // Hooks for every parameter at or below this node, replacing those that
    // were set before on any of them.
    void setImplementorValueObserver(AUImplementorValueObserver observer);
    void setImplementorValueProvider(AUImplementorValueProvider provider);
    void setImplementorStringFromValueCallback(AUImplementorStringFromValueCallback callback);

protected:
    AUParameterNode(std::string identifier, std::string displayName);

    struct Hooks {
        std::shared_ptr<const AUImplementorValueObserver> valueObserver;
        std::shared_ptr<const AUImplementorValueProvider> valueProvider;
        std::shared_ptr<const AUImplementorStringFromValueCallback> stringFromValue;
    };
    // Applies `change` to the hooks of every parameter at or below this node.
    virtual void updateHooks(const std::function<void(Hooks&)>& change) = 0;

    // Calls every observer of this node and of its groups up to the root,
    // except `originator`.
    void notifyObservers(AUParameterAddress address, AUValue value,
                         AUParameterObserverToken originator) const;

private:
    friend class AUParameterGroup;
    friend class AUParameterTree;

    std::string identifier_;
    std::string displayName_;
    std::weak_ptr<AUParameterGroup> parent_;

    mutable std::mutex observersMutex_;
    std::vector<std::pair<AUParameterObserverToken, std::shared_ptr<const AUParameterObserver>>>
        observers_;
};

}  // namespace platform::audiounit
