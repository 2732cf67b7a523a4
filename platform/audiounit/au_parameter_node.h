#pragma once

#include "platform/audiounit/au_parameter_types.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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
    // value observer, with no lock of the tree's held. The token removes it
    // again: once removal returns, the observer is never called again, so
    // whatever it refers to may go. A call running on another thread just
    // then is waited for; one running on the removing thread (removal from
    // inside the observer, or from code it calls) is not.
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

    // One registered observer and the threads calling it just now.
    struct ObserverEntry {
        AUParameterObserverToken token;
        AUParameterObserver observer;
        bool removed = false;
        std::vector<std::thread::id> callers;
    };
    // Calls the observer of `entry` unless it was removed; removal waits
    // for the call to end.
    void callObserver(const std::shared_ptr<ObserverEntry>& entry, AUParameterAddress address, AUValue value) const;

    // Guards the list and its entries' state; never held while an observer
    // runs.
    mutable std::mutex observersMutex_;
    mutable std::condition_variable observerDone_;
    std::vector<std::shared_ptr<ObserverEntry>> observers_;
    // Removed entries whose calls still run, so that a second removal of
    // the same observer waits for them as the first does.
    mutable std::vector<std::shared_ptr<ObserverEntry>> removing_;
};

}  // namespace platform::audiounit
