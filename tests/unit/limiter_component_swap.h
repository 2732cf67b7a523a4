#pragma once

#include "platform/audioengine/peak_limiter_audio_unit.h"
#include "platform/audioengine/system_audio_units.h"
#include "platform/audiounit/audio_component_registry.h"

#include <functional>

namespace zov::test {

// Takes the system peak limiter out of the shared registry for the life of
// the object, optionally putting another factory in its place, and restores
// a real one afterwards.
class LimiterComponentSwap {
public:
    explicit LimiterComponentSwap(platform::audiounit::AudioComponentFactory replacement = nullptr) {
        using platform::audioengine::PeakLimiterAudioUnit;
        auto& registry = platform::audiounit::AudioComponentRegistry::shared();
        platform::audioengine::registerSystemAudioUnits();
        for (const auto& component : registry.findComponents(PeakLimiterAudioUnit::kComponentDescription)) {
            registry.unregisterComponent(component);
        }
        if (replacement) {
            replacement_ = registry.registerComponent(PeakLimiterAudioUnit::kComponentDescription,
                                                      "System: PeakLimiter", 1, std::move(replacement));
        }
    }
    ~LimiterComponentSwap() {
        auto& registry = platform::audiounit::AudioComponentRegistry::shared();
        if (replacement_) {
            registry.unregisterComponent(replacement_);
        }
        platform::audioengine::PeakLimiterAudioUnit::registerComponent(registry);
    }
    LimiterComponentSwap(const LimiterComponentSwap&) = delete;
    LimiterComponentSwap& operator=(const LimiterComponentSwap&) = delete;

private:
    platform::audiounit::AudioComponent replacement_;
};

}  // namespace zov::test
