#pragma once

#include "platform/audiounit/audio_component_registry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::audioengine {

// One audio component as a host finds it: its description, name and
// version.
class AVAudioUnitComponent {
public:
    explicit AVAudioUnitComponent(platform::audiounit::AudioComponent component)
        : component_(std::move(component)) {}

    // The component's own description, as registered (not the search key).
    const platform::audiounit::AudioComponentDescription& audioComponentDescription() const {
        return component_->description;
    }
    // "Manufacturer: Unit name".
    const std::string& name() const { return component_->name; }
    std::uint32_t version() const { return component_->version; }
    const platform::audiounit::AudioComponent& audioComponent() const { return component_; }

private:
    platform::audiounit::AudioComponent component_;
};

// Finds the audio components of the process: the system's own and the
// extensions installed in the components folder (see AudioComponentLoader),
// which are registered on the first search. Thread-safe; blocking on the
// first search.
class AVAudioUnitComponentManager {
public:
    static AVAudioUnitComponentManager& sharedAudioUnitComponentManager();

    // Every component that matches `description` (type, subtype and
    // manufacturer where given, flags under the mask), in the registry's
    // order.
    std::vector<std::shared_ptr<AVAudioUnitComponent>> componentsMatchingDescription(
        const platform::audiounit::AudioComponentDescription& description);
};

}  // namespace platform::audioengine
