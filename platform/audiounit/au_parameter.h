#pragma once

#include "platform/audiounit/au_parameter_node.h"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace platform::audiounit {

// One parameter of an audio unit: its address, range, unit and option flags,
// and its current value.
//
// While no value provider is set, the parameter keeps its value itself, in
// an atomic that any thread may read without a lock. Once the tree's owner
// binds the tree with its hooks, every value set goes to the implementor
// value observer and every read asks the value provider.
//
// The parameter does not hold values to its range itself: the implementor
// behind the hooks decides what it keeps, and observers are told what it
// kept (a value held to the range, or the old one for a value refused).
class AUParameter final : public AUParameterNode {
public:
    AUParameterAddress address() const { return address_; }
    AUValue minValue() const { return minValue_; }
    AUValue maxValue() const { return maxValue_; }
    AudioUnitParameterUnit unit() const { return unit_; }
    const std::optional<std::string>& unitName() const { return unitName_; }
    AudioUnitParameterOptions flags() const { return flags_; }
    const std::optional<std::vector<std::string>>& valueStrings() const { return valueStrings_; }
    const std::optional<std::vector<AUParameterAddress>>& dependentParameters() const {
        return dependentParameters_;
    }

    // The current value: the value provider's answer when one is set, else
    // the value last set. Any thread; without a provider it is one atomic
    // load, with one it costs what the provider costs.
    AUValue value() const;

    // Stores `value`, hands it to the implementor value observer, then tells
    // every observer of this parameter and of its groups, except the one
    // named by `originator`, the value the parameter now holds (value()),
    // all synchronously on the calling thread. Never from the render
    // thread: observers may allocate and lock.
    void setValue(AUValue value, AUParameterObserverToken originator = {});
    // Stores `value` and tells the observers as setValue does, but does not
    // hand the value to the implementor value observer: for a value that the
    // implementor holds already, such as a parameter event its render thread
    // has applied. Never from the render thread.
    void setValueWithoutImplementor(AUValue value, AUParameterObserverToken originator = {});
    // The two halves of setValue, for an implementor that changes values
    // under a lock of its own: it stores the value without telling anyone,
    // lets go of its lock, then has the observers told the value the
    // parameter holds by then. Observers are host code that may take locks
    // of the host's; told under a lock of the implementor's, they could
    // wait on a host thread that waits on that lock.
    void setValueWithoutObservers(AUValue value);
    void announceValue(AUParameterObserverToken originator = {}) const;

    // Display text for `value`, or for the current value when `value` is
    // null: the implementor's callback when one is set, else the entry of
    // `valueStrings` for an indexed value, else the shortest decimal text.
    std::string stringFromValue(const AUValue* value = nullptr) const;

private:
    friend class AUParameterTree;

    AUParameter(std::string identifier, std::string displayName, AUParameterAddress address,
                AUValue minValue, AUValue maxValue, AudioUnitParameterUnit unit,
                std::optional<std::string> unitName, AudioUnitParameterOptions flags,
                std::optional<std::vector<std::string>> valueStrings,
                std::optional<std::vector<AUParameterAddress>> dependentParameters);

    void updateHooks(const std::function<void(Hooks&)>& change) override;

    AUParameterAddress address_;
    AUValue minValue_;
    AUValue maxValue_;
    AudioUnitParameterUnit unit_;
    std::optional<std::string> unitName_;
    AudioUnitParameterOptions flags_;
    std::optional<std::vector<std::string>> valueStrings_;
    std::optional<std::vector<AUParameterAddress>> dependentParameters_;

    std::atomic<AUValue> value_{0.0f};
    Hooks hooks_;
};

}  // namespace platform::audiounit
