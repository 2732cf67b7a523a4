/*
 * Keeps a mutex-guarded list of components in registration order and makes units from them. Each
 * entry is built once as a const object and handed out by shared pointer, and that pointer is the
 * component's identity for removal and membership tests. Lookups copy pointers out under the lock,
 * so callers go on using an entry after the lock is released. Instantiation by key takes the first
 * match and passes it to the overload that runs the factory.
 */
#include "platform/audiounit/audio_component_registry.h"

#include "platform/audiounit/os_status_error.h"

#include <algorithm>

namespace platform::audiounit {

AudioComponentRegistry& AudioComponentRegistry::shared() {
    static AudioComponentRegistry registry;
    return registry;
}

AudioComponent AudioComponentRegistry::registerComponent(const AudioComponentDescription& description,
                                                         std::string name, std::uint32_t version,
                                                         AudioComponentFactory factory) {
    auto component = std::make_shared<const AudioComponentEntry>(
        AudioComponentEntry{description, std::move(name), version, std::move(factory)});
    const std::lock_guard lock(mutex_);
    // Duplicates are not rejected: registering one description twice yields two entries, and
    // componentFor returns the earlier until it is unregistered.
    components_.push_back(component);
    return component;
}

void AudioComponentRegistry::unregisterComponent(const AudioComponent& component) {
    const std::lock_guard lock(mutex_);
    // Compares pointers, not descriptions, so a twin entry stays. An unknown component changes
    // nothing, and holders of a removed one can still instantiate it.
    std::erase(components_, component);
}

bool AudioComponentRegistry::isRegistered(const AudioComponent& component) const {
    const std::lock_guard lock(mutex_);
    return std::find(components_.begin(), components_.end(), component) != components_.end();
}

std::vector<AudioComponent> AudioComponentRegistry::findComponents(const AudioComponentDescription& key) const {
    std::vector<AudioComponent> found;
    const std::lock_guard lock(mutex_);
    std::copy_if(components_.begin(), components_.end(), std::back_inserter(found),
                 [&](const AudioComponent& c) { return matches(key, c->description); });
    return found;
}

AudioComponent AudioComponentRegistry::componentFor(const AudioComponentDescription& description) const {
    const std::lock_guard lock(mutex_);
    // Compares type, subtype and manufacturer exactly, without the matches() test that
    // findComponents uses; other description fields play no part.
    const auto it = std::find_if(components_.begin(), components_.end(), [&](const AudioComponent& c) {
        return c->description.componentType == description.componentType &&
               c->description.componentSubType == description.componentSubType &&
               c->description.componentManufacturer == description.componentManufacturer;
    });
    return it == components_.end() ? nullptr : *it;
}

std::shared_ptr<AUAudioUnit> AudioComponentRegistry::instantiate(const AudioComponentDescription& key,
                                                                 AudioComponentInstantiationOptions options) const {
    // The returned vector shares ownership, so the chosen entry survives a concurrent
    // unregistration.
    const std::vector<AudioComponent> found = findComponents(key);
    if (found.empty()) {
        throw OSStatusError(invalidComponentID);
    }
    return instantiate(found.front(), options);
}

std::shared_ptr<AUAudioUnit> AudioComponentRegistry::instantiate(const AudioComponent& component,
                                                                 AudioComponentInstantiationOptions options) const {
    // No lock here: the factory constructs a unit, which looks itself up.
    if (!component || !component->factory) {
        throw OSStatusError(invalidComponentID);
    }
    auto unit = component->factory(component->description, options);
    // A null result becomes an exception, so callers never receive a null unit.
    if (!unit) {
        throw OSStatusError(kAudioUnitErr_FailedInitialization);
    }
    return unit;
}

}  // namespace platform::audiounit
