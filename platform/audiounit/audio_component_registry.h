#pragma once

#include "platform/audiounit/component_description.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::audiounit {

class AUAudioUnit;

// Makes a new unit of a component. Gets the component's registered
// description; may throw OSStatusError, which reaches whoever instantiates.
using AudioComponentFactory = std::function<std::shared_ptr<AUAudioUnit>(
    const AudioComponentDescription& componentDescription, AudioComponentInstantiationOptions options)>;

// One registered component. Its name reads "Manufacturer: Unit name".
struct AudioComponentEntry {
    AudioComponentDescription description;
    std::string name;
    std::uint32_t version = 0;
    AudioComponentFactory factory;
};

// A handle of a registered component; it stays valid after unregistering.
using AudioComponent = std::shared_ptr<const AudioComponentEntry>;

// The process's audio components: what can be found by description and
// instantiated. The system's own components are registered by the layers
// that make them (the audio engine registers the peak limiter); hosts find
// and instantiate the rest in the same way. Thread-safe; never used on the
// render thread.
class AudioComponentRegistry {
public:
    static AudioComponentRegistry& shared();

    AudioComponentRegistry() = default;
    AudioComponentRegistry(const AudioComponentRegistry&) = delete;
    AudioComponentRegistry& operator=(const AudioComponentRegistry&) = delete;

    // Adds a component after those already registered; the same description
    // may be registered more than once.
    AudioComponent registerComponent(const AudioComponentDescription& description, std::string name,
                                     std::uint32_t version, AudioComponentFactory factory);
    void unregisterComponent(const AudioComponent& component);
    // Whether `component` is registered here (and not unregistered since).
    bool isRegistered(const AudioComponent& component) const;

    // Every component that matches `key` (see matches()), in registration order.
    std::vector<AudioComponent> findComponents(const AudioComponentDescription& key) const;

    // The first component registered with exactly this type, subtype and
    // manufacturer; null when there is none.
    AudioComponent componentFor(const AudioComponentDescription& description) const;

    // Makes a unit of the first component that matches `key`. Throws
    // OSStatusError(invalidComponentID) when none matches, or whatever the
    // component's factory throws. The factory runs on the calling thread.
    std::shared_ptr<AUAudioUnit> instantiate(const AudioComponentDescription& key,
                                             AudioComponentInstantiationOptions options) const;
    std::shared_ptr<AUAudioUnit> instantiate(const AudioComponent& component,
                                             AudioComponentInstantiationOptions options) const;

private:
    mutable std::mutex mutex_;
    std::vector<AudioComponent> components_;
};

}  // namespace platform::audiounit
