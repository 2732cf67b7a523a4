/*
 * Stores one parameter's value and routes each read and change of it. A full set stores the value,
 * passes it to the implementor's hook, and then has the node base class tell observers what a
 * fresh read returns; the other setters leave out one of these steps. Reads and display text go to
 * a hook where one is set, and otherwise fall back on the stored value and the value strings.
 */
#include "platform/audiounit/au_parameter.h"

#include <charconv>
#include <cmath>

namespace platform::audiounit {

AUParameter::AUParameter(std::string identifier, std::string displayName, AUParameterAddress address,
                         AUValue minValue, AUValue maxValue, AudioUnitParameterUnit unit,
                         std::optional<std::string> unitName, AudioUnitParameterOptions flags,
                         std::optional<std::vector<std::string>> valueStrings,
                         std::optional<std::vector<AUParameterAddress>> dependentParameters)
    : AUParameterNode(std::move(identifier), std::move(displayName)),
      address_(address),
      minValue_(minValue),
      maxValue_(maxValue),
      unit_(unit),
      unitName_(std::move(unitName)),
      flags_(flags),
      valueStrings_(std::move(valueStrings)),
      dependentParameters_(std::move(dependentParameters)) {}

AUValue AUParameter::value() const {
    if (hooks_.valueProvider) {
        // The answer is not stored: value_ keeps the value last set, and serves reads again if the
        // provider is cleared.
        return (*hooks_.valueProvider)(*this);
    }
    return value_.load(std::memory_order_relaxed);
}

void AUParameter::setValue(AUValue value, AUParameterObserverToken originator) {
    setValueWithoutObservers(value);
    announceValue(originator);
}

void AUParameter::setValueWithoutImplementor(AUValue value, AUParameterObserverToken originator) {
    value_.store(value, std::memory_order_relaxed);
    announceValue(originator);
}

void AUParameter::setValueWithoutObservers(AUValue value) {
    // Stored before the hook runs, so that a hook reading value() with no provider set gets the
    // new value.
    value_.store(value, std::memory_order_relaxed);
    if (hooks_.valueObserver) {
        (*hooks_.valueObserver)(*this, value);
    }
}

// What the implementor holds, not what was handed to it: a host that
// records automation from its observers must never record a value the unit
// refused or held to the range.
void AUParameter::announceValue(AUParameterObserverToken originator) const {
    notifyObservers(address_, value(), originator);
}

std::string AUParameter::stringFromValue(const AUValue* value) const {
    if (hooks_.stringFromValue) {
        return (*hooks_.stringFromValue)(*this, value);
    }
    const AUValue shown = value != nullptr ? *value : this->value();
    if (unit_ == kAudioUnitParameterUnit_Indexed && valueStrings_ && std::isfinite(shown)) {
        // With three strings, 1.9 picks entry 1 and -0.5 truncates to -0, which passes as entry 0;
        // 3.0 is past the end and is shown as a number.
        const float index = std::trunc(shown);
        if (index >= 0.0f && index < static_cast<float>(valueStrings_->size())) {
            return (*valueStrings_)[static_cast<std::size_t>(index)];
        }
    }
    // The shortest text of a float fits well within 32 characters. to_chars writes no terminating
    // null, so the end comes from result.ptr.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, shown);
    return std::string(text, result.ptr);
}

void AUParameter::updateHooks(const std::function<void(Hooks&)>& change) { change(hooks_); }

}  // namespace platform::audiounit
